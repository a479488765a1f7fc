// Where the engines meet, driven as compiled code drives them: INTERVAL
// values written by one statement kind and read back by another, records
// of direct-access files written and read back in and out of record order,
// internal files written and read again, and errors between statements.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formatted_files.h"
#include "input_handler.h"
#include "internal_file.h"
#include "internal_formatted.h"
#include "io.h"
#include "list_read_fixture.h"
#include "namelist.h"
#include "namelist_builder.h"
#include "per_descriptor.h"
#include "unit.h"

namespace {

using namespace formatted_files;

// The position given to the statement control blocks built in these tests; OPEN and CLOSE pass
// open_at instead.
const source_location seam_at = {20, 5, "s.f90"};

// Random finite bounds lo <= hi over a wide range of magnitudes, with
// either sign, and now and then a point interval.
template <class T>
std::vector<std::pair<T, T>> random_intervals(size_t n, uint32_t seed) {
  // A fixed seed makes a build draw the same intervals on every run, so a failing case comes back
  // when the test is repeated.
  std::mt19937_64 g(seed);
  // Keeps the products below the largest finite value: for float top is 38 - 2 = 36, and a
  // mantissa under 10 gives magnitudes under 10 to the 37; for double the exponent stays within
  // 306.
  const int top = std::numeric_limits<T>::max_exponent10 - 2;
  std::uniform_real_distribution<double> mant(-10, 10);
  std::uniform_int_distribution<int> expo(-top, top);
  std::vector<std::pair<T, T>> v;
  while (v.size() < n) {
    T a = static_cast<T>(mant(g) * std::pow(10.0, expo(g)));
    // One draw in five, on average, repeats a, giving an interval of zero width, where a bound
    // rounded inwards by a single unit already loses the value.
    T b = (g() % 5 == 0) ? a : static_cast<T>(mant(g) * std::pow(10.0, expo(g)));
    // The loop counts accepted pairs, not draws, so a rejected pair is drawn again and the result
    // still holds n intervals.
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    // The containment checks compare the lower bound with lo and the upper with hi, so they need
    // the bounds in this order.
    if (b < a) std::swap(a, b);
    v.emplace_back(a, b);
  }
  return v;
}

template <class T>
std::string shown(T lo, T hi) {
  // Hexadecimal floating point shows the bounds exactly, so a difference in the last bit is
  // visible in a message. Widening a float to double is exact too, and two such numbers take far
  // less than 128 characters.
  char t[128];
  snprintf(t, sizeof t, "[%a,%a]", static_cast<double>(lo), static_cast<double>(hi));
  return t;
}

// WRITE (c, *) x into a CHARACTER(len) variable.
template <class T>
std::string list_written(const T* x, u32 flags, size_t len = 100) {
  // The variable begins full of '#', so any character the WRITE leaves unset shows up in the
  // returned text.
  std::string buf(len, '#');
  internal_file::stmt<0> b{};
  b.s = {SF_ERR_RETURN | flags, &seam_at, static_cast<i32>(len), 0, buf.data(), nullptr, nullptr, nullptr};
  i32 rc = __f90_silw(&b.s);
  // Both branches are compiled for either T, though only one is called, hence the casts. The item
  // is the address of the lower bound, with the upper bound directly after it.
  if (rc == 0) rc = sizeof(T) == 4 ? __f90_ilw_ia8(&b.s, reinterpret_cast<const float*>(x))
                                   : __f90_ilw_ia16(&b.s, reinterpret_cast<const double*>(x));
  if (rc == 0) rc = __f90_eilw(&b.s);
  // A failure comes back as text such as "rc=1080" in place of the buffer, so a caller that prints
  // the text also prints the error.
  return rc ? "rc=" + std::to_string(rc) : buf;
}

// READ (c, *) x from a CHARACTER variable holding text.
template <class T>
i32 list_read_back(std::string text, T* x, u32 flags) {
  // The text is taken by value because the block wants a writable address. The whole string is one
  // record: reclen is its size, and the zeroed fields describe no further elements.
  list_internal_read_stmt s{};
  s.flags = SF_ERR_RETURN | flags;
  s.loc = &seam_at;
  s.reclen = static_cast<i32>(text.size());
  s.storage = text.data();
  i32 rc = __f90_silr(&s);
  // The two entries share one signature and take an untyped address, so the choice is made between
  // functions and x needs no cast.
  if (rc == 0) rc = (sizeof(T) == 4 ? __f90_ilr_ia8 : __f90_ilr_ia16)(&s, x);
  if (rc == 0) rc = __f90_eilr(&s);
  return rc;
}

// WRITE (c, fmt) x, then READ (c, fmt) x of the same variable.
template <class T>
std::string formatted_written(const T* x, const std::string& format, size_t len) {
  // The variable must be at least as wide as the format's field; the callers' widest field,
  // VF70.10, fits in the 80 characters they pass.
  internal_formatted::file f(static_cast<i32>(len));
  f.format(format);
  i32 rc = __f90_sifw(&f.s);
  if (rc == 0) rc = sizeof(T) == 4 ? __f90_ifw_ia8(&f.s, reinterpret_cast<const float*>(x))
                                   : __f90_ifw_ia16(&f.s, reinterpret_cast<const double*>(x));
  if (rc == 0) rc = __f90_eifw(&f.s);
  return rc ? "rc=" + std::to_string(rc) : f.storage();
}
template <class T>
i32 formatted_read_back(const std::string& text, T* x, const std::string& format) {
  // The variable is made exactly as long as the text, so the READ sees the record with the blanks
  // the WRITE left in it and no others.
  internal_formatted::read_file f(static_cast<i32>(text.size()));
  f.put(0, text);
  f.format(format);
  i32 rc = __f90_sifr(&f.s);
  if (rc == 0) rc = (sizeof(T) == 4 ? __f90_ifr_ia8 : __f90_ifr_ia16)(&f.s, x);
  if (rc == 0) rc = __f90_eifr(&f.s);
  return rc;
}

// Every interval written is contained in the one read back from its text,
// through list-directed and formatted statements on internal files, with
// either decimal symbol.
template <class T>
void round_trips(uint32_t seed) {
  const auto values = random_intervals<T>(3000, seed);
  const bool single = sizeof(T) == 4;
  // The formats range from enough digits to tell neighbouring values apart down to two or three,
  // where containment holds only if the lower bound is rounded down and the upper one up. The
  // double formats mostly ask for three exponent digits, since the magnitudes drawn reach 10 to
  // the 306.
  const std::vector<std::string> formats =
      single ? std::vector<std::string>{"(VE40.9)", "(VES40.8E2)", "(VG40.9)", "(Y20.8)", "(VEN44.9)",
                                        "(VE24.3)", "(Y12.2)"}
             : std::vector<std::string>{"(VE64.17E3)", "(VES64.16E3)", "(VG64.17E3)", "(Y30.16E3)",
                                        "(VE30.5E3)", "(Y20.3E3)", "(VF70.10)"};
  int failures = 0;
  for (const auto& [lo, hi] : values) {
    const T x[2] = {lo, hi};
    // List-directed statements get the decimal symbol as a flag in the block; formatted ones get
    // it as a DC descriptor in the format.
    for (const u32 comma : {0u, u32{SF_DECIMAL_COMMA}}) {
      const std::string text = list_written(x, comma);
      // An impossible interval, lower bound above upper: if the READ stores nothing, 1 <= lo and
      // -1 >= hi cannot both hold for lo <= hi, so the check fails.
      T y[2] = {1, -1};
      const i32 rc = list_read_back(text, y, comma);
      // Equality is not required: decimal text may widen an interval, but it must not cut off
      // either end.
      if (rc != 0 || !(y[0] <= lo && y[1] >= hi)) {
        // Only the first nine failures are described; later ones are just counted, and the count
        // is what fails the test at the end.
        if (++failures < 10)
          ADD_FAILURE() << "list " << shown(lo, hi) << " as '" << text << "' read rc=" << rc << " "
                        << shown(y[0], y[1]);
      }
      for (const std::string& f : formats) {
        // Puts DC behind the opening parenthesis: "(VE40.9)" becomes "(DC,VE40.9)".
        const std::string format = comma ? "(DC," + f.substr(1) : f;
        const std::string field = formatted_written(x, format, 80);
        // A value too large for its field is written as asterisks and has nothing to read back;
        // VF70.10 has no exponent, so 10 to the 300 cannot fit. The text of a failed WRITE holds
        // no asterisk and is not skipped here.
        if (field.find('*') != std::string::npos) continue;
        T z[2] = {1, -1};
        const i32 frc = formatted_read_back(field, z, format);
        if (frc != 0 || !(z[0] <= lo && z[1] >= hi)) {
          if (++failures < 10)
            ADD_FAILURE() << format << " " << shown(lo, hi) << " as '" << field << "' read rc=" << frc << " "
                          << shown(z[0], z[1]);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(EngineSeams, IntervalRoundTripsSingle) { round_trips<float>(11); }
TEST(EngineSeams, IntervalRoundTripsDouble) { round_trips<double>(12); }

// Direct access: records of RECL bytes written by parsed and per-descriptor
// WRITE statements, read back by both kinds of READ.

constexpr u32 OPEN_RECL = 0x4, OPEN_DIRECT = 0x10;
// The first argument of the __f95_ entries, which serve several kinds of statement. It has to
// agree with the begin and end calls around them: DFW goes with __f90_sdfw and __f90_edfw, DFR
// with __f90_sdfr and __f90_edfr.
constexpr i32 DFR = IO_DIRECT_READ, DFW = IO_DIRECT_WRITE;
constexpr u32 F77_READ = SF_F77_READ, F77_WRITE = SF_F77_WRITE;

// Setup failures end the process at once with a code of their own: 96 for an OPEN, 95 for a format
// that does not parse, 93 for a REWIND. Since _exit does not flush stdio, buffered output is lost
// and the comparison of the output fails as well.
void open_direct(i64 unit, const char* name, i64 recl, u32 status = OPEN_OLD) {
  if (__f90_open(OPEN_FILE | OPEN_RECL | status | OPEN_DIRECT | OPEN_FORMATTED, unit, name,
                 static_cast<i64>(strlen(name)), recl, &open_at, 0))
    _exit(96);
}

// The blocks of WRITE and READ (unit, format, REC=rec) over a format
// parsed from text, which the library owns; the per-descriptor path for
// none.
fmt_direct_stmt write_block(i64 unit, i64 rec, u32 flags, const std::string& format) {
  // The block serves one statement; each helper builds a fresh one. SF_ERR_RETURN makes errors
  // come back as return codes, which the callers put into the text they compare.
  fmt_direct_stmt w{.unit_number = unit, .rec = rec, .flags = SF_ERR_RETURN | flags, .loc = &seam_at,
                    .fmt = {}, .unit = nullptr, .edit = {}};
  // An empty format stands for the per-descriptor path, so these helpers cannot be used to test a
  // format of no characters.
  if (format.empty()) {
    w.flags |= FMT_PER_DESCRIPTOR;
  } else {
    w.flags |= FMT_OWNED_FORMAT;
    if (__f90_parse_format(&w.fmt.format, &w.fmt.counters, 1, &seam_at, format.data(),
                           static_cast<i32>(format.size()), 0))
      _exit(95);
  }
  return w;
}
fmt_read_stmt read_block(i64 unit, i64 rec, u32 flags, const std::string& format) {
  // Zeroed first, because the begin, edit and end calls share this block and only a few of its
  // fields are set here.
  fmt_read_stmt s{};
  s.unit = unit;
  s.rec = rec;
  s.loc = &seam_at;
  s.flags = SF_ERR_RETURN | flags;
  if (format.empty()) {
    s.flags |= FMT_PER_DESCRIPTOR;
  } else {
    s.flags |= FMT_OWNED_FORMAT;
    if (__f90_parse_format(&s.fmt.format, &s.fmt.counters, 1, &seam_at, format.data(),
                           static_cast<i32>(format.size()), 0))
      _exit(95);
  }
  return s;
}

// WRITE (unit, '(I<recl>)', REC=rec) v, parsed or per descriptor.
i32 write_record(i64 unit, i64 rec, i32 v, i64 recl, bool per_descriptor, u32 flags = 0) {
  // The field fills the record: for RECL 7 the parsed format is "(I7)", and the per-descriptor
  // call below passes the same width.
  fmt_direct_stmt w = write_block(unit, rec, flags, per_descriptor ? "" : "(I" + std::to_string(recl) + ")");
  i32 rc = __f90_sdfw(&w);
  if (per_descriptor) {
    if (rc == 0) rc = __f95_Iwm(DFW, &w, static_cast<i32>(recl), 1, item_type::integer4, &v, 4);
    if (rc == 0) rc = __f95_Endfmt(DFW, &w, 0);
    if (rc == 0) rc = __f90_edfw(&w);
  } else {
    if (rc == 0) rc = __f90_dfw_i4(&w, v);
    if (rc == 0) rc = __f90_edfw(&w);
  }
  return rc;
}

// READ (unit, '(I<recl>)', REC=rec) v: the value, or "rc=N".
std::string read_record(i64 unit, i64 rec, i64 recl, bool per_descriptor, u32 flags = 0) {
  fmt_read_stmt s = read_block(unit, rec, flags, per_descriptor ? "" : "(I" + std::to_string(recl) + ")");
  // A value none of the tests expects from this helper, so a READ that reports success without
  // storing an item is noticed.
  i32 v = -7;
  i32 rc = __f90_sdfr(&s);
  if (per_descriptor) {
    if (rc == 0) rc = __f95_Iwm(DFR, &s, static_cast<i32>(recl), 1, item_type::integer4, &v, 4);
    if (rc == 0) rc = __f95_Endfmt(DFR, &s, 0);
  } else if (rc == 0) {
    rc = __f90_dfr_i4(&s, &v);
  }
  if (rc == 0) rc = __f90_edfr(&s);
  // Value and error share one string, so a single comparison checks both that the READ succeeded
  // and what it delivered.
  return rc ? "rc=" + std::to_string(rc) : std::to_string(v);
}

// Five thousand records of RECL 7 (a span of records read ahead ends inside
// the file, and 7 divides no power of two), written and read through both
// paths; records rewritten behind, inside and beyond what was read ahead;
// reads in record order, in random order, and after CLOSE and OPEN.
TEST(EngineSeams, DirectRecordsThroughBothPaths) {
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    constexpr i64 n = 5000, recl = 7;
    // One element more than there are records, so that record numbers, which start at 1, index it
    // directly.
    std::vector<i32> expect(n + 1);
    open_direct(10, "d.dat", recl, OPEN_REPLACE);
    for (i64 rec = 1; rec <= n; ++rec) {
      // Runs from -99962 in record 1 to 85001 in record 5000, so each value differs from its
      // neighbours, both signs occur, and the longest takes six of the seven columns.
      expect[rec] = static_cast<i32>(rec * 37 - 99999);
      // Every third record goes through the per-descriptor calls, so the two paths write
      // neighbouring records of the same file.
      if (i32 rc = write_record(10, rec, expect[rec], recl, rec % 3 == 0)) {
        printf("write %lld rc=%d\n", static_cast<long long>(rec), rc);
        return;
      }
    }
    int bad = 0;
    // Expectations live in expect, which every rewrite below updates too, so one check serves all
    // the passes. The first seven mismatches are printed; bad counts them all.
    auto check = [&](i64 rec, bool per_descriptor, const char* what) {
      const std::string got = read_record(10, rec, recl, per_descriptor);
      if (got != std::to_string(expect[rec]) && ++bad < 8)
        printf("%s: record %lld read %s, expected %d\n", what, static_cast<long long>(rec), got.c_str(),
               expect[rec]);
    };
    for (i64 rec = 1; rec <= n; ++rec) {
      check(rec, rec % 2 == 0, "in order");
      // Rewrites of a record already read, of one held ahead, and of one
      // past the records held, then the run goes on where it was.
      if (rec == 100 || rec == 4000) {
        // At record 100 these are records 50, 110 and 4800; at record 4000 they are 3950, 4010 and
        // 8700, the last of which lies past the file and is skipped. The reading loop later meets
        // 110, 4010 and 4800 and must find the new values, not older bytes held in memory.
        for (i64 w : {rec - 50, rec + 10, rec + 4700}) {
          if (w > n) continue;
          expect[w] = static_cast<i32>(-w);
          if (i32 rc = write_record(10, w, expect[w], recl, w % 2 == 0)) printf("rewrite rc=%d\n", rc);
        }
      }
      // Steps back to a record already passed, after which the loop goes on with 201: a jump
      // backwards must not disturb the run.
      if (rec == 200) check(150, false, "behind");
    }
    std::mt19937 g(5);
    for (int k = 0; k < 3000; ++k) {
      // The remainder lies in 0 to n - 1, so the record number lies in 1 to n and each READ finds
      // an existing record.
      const i64 rec = 1 + static_cast<i64>(g() % n);
      check(rec, k % 2 == 0, "random");
      // Six times, at k = 0, 500 and so on to 2500, the record just read is rewritten. The return
      // code is not looked at here; a WRITE that failed would show as a mismatch in the pass after
      // the reopening.
      if (k % 500 == 0) {
        expect[rec] = k;
        write_record(10, rec, k, recl, false);
      }
    }
    // Closing and opening again makes the last pass check what reached the file, including all the
    // rewrites above.
    __f90_close(0, 10, &open_at);
    open_direct(10, "d.dat", recl);
    for (i64 rec = 1; rec <= n; ++rec) check(rec, rec % 5 == 0, "reopened");
    // Reads one record past the end twice. Plain flags give error 1066; with FR_END_RETURN and
    // SF_F77_READ the same position is reported as end of file, -1.
    printf("%s %s bad=%d\n", read_record(10, n + 1, recl, false).c_str(),
           read_record(10, n + 1, recl, true, FR_END_RETURN | SF_F77_READ).c_str(), bad);
  });
  EXPECT_EQ(r.out, "rc=1066 rc=-1 bad=0\n") << r.err;
}

// Errors between statements of a run in record order: a bad field in a
// record read ahead, returned under ERR=, then the next records; the same
// with the unit's input-error handler correcting the record (action 1) or
// the file too (action 2), the run going on past it each time.
char correction_action = 1;
// Gathers the offsets the handler was given. It is filled inside the child run, so each action
// starts with it empty, as the expected strings require.
std::string offsets;
// Records where the bad character stands, counted from zero in the file, then supplies '0' for it.
// The field "  x 2" becomes "  0 2", which reads as 2 because the blank inside the number is
// ignored.
void correcting(i64*, char*, i64*, char*, i64* offset, char*, i64*, char* replacement, i32* action, i64, i64,
                i64) {
  offsets += " @" + std::to_string(*offset);
  *replacement = '0';
  *action = correction_action;
}

TEST(EngineSeams, DirectErrorsInARunReadAhead) {
  // Six records of five bytes without separators. The bad ones are record 2, with x at offset 5 +
  // 2 = 7, and record 5, with y at offset 20 + 2 = 22.
  const std::string file = "    1  x 2    3    4  y 5    6";
  // -1 stands for no handler: the errors then come back as return codes.
  for (int action : {-1, 1, 2}) {
    scratch d;
    d.put("d.dat", file);
    ChildResult r = d.run([action] {
      __f90_initio_a(nullptr);
      open_direct(10, "d.dat", 5);
      if (action > 0) {
        varn::handler::install(peek_unit(10), correcting);
        correction_action = static_cast<char>(action);
      }
      std::string t;
      // Even records use the per-descriptor path, so the bad field of record 2 is met there and
      // that of record 5 on the parsed path. Record 7 is past the end and gives 1066.
      for (i64 rec = 1; rec <= 7; ++rec) t += read_record(10, rec, 5, rec % 2 == 0) + " ";
      // Record 2 once more, now on the other path. With action 1 the file still holds the x, so
      // the handler is called again and logs a second @7; with action 2 the file was corrected and
      // no call follows.
      t += "| " + read_record(10, 2, 5, false);
      t += " " + read_record(10, 3, 5, true) + offsets;
      printf("%s\n", t.c_str());
    });
    const char* expected = action < 0   ? "1 rc=1080 3 4 rc=1080 6 rc=1066 | rc=1080 3\n"
                           : action == 1 ? "1 2 3 4 5 6 rc=1066 | 2 3 @7 @22 @7\n"
                                         : "1 2 3 4 5 6 rc=1066 | 2 3 @7 @22\n";
    EXPECT_EQ(r.out, expected) << action << r.err;
    // Only action 2 may change the file, and then just the two bad bytes; a correction under
    // action 1 has to stay out of it.
    EXPECT_EQ(d.file("d.dat"), action == 2 ? "    1  0 2    3    4  0 5    6" : file);
  }
}

// Sequential statements on one unit, each through the parsed format or the
// per-descriptor entries, non-advancing ones continuing a record another
// path began: every mix writes the bytes the parsed path alone writes, and
// reads the values it reads.
constexpr i32 SFR = IO_SEQUENTIAL_READ, SFW = IO_SEQUENTIAL_WRITE;

// The same steps describe both directions. In a reading statement the text of an A step supplies
// only the length of the receiving item, an S step is passed over, and value is not used.
struct step {
  char kind;  // S string, I integer item, A character item, T/L/R/X positions, / a new record
  i32 n = 0;
  std::string text = {};  // S: the string; A: the item written
  i32 value = 0;          // I: the item written
};
struct seq_statement {
  bool non_advancing;
  std::vector<step> steps;
};

std::string format_of(const seq_statement& st) {
  std::string f = "(";
  for (const step& d : st.steps) {
    if (f.size() > 1) f += ",";
    switch (d.kind) {
      case 'S': f += "'" + d.text + "'"; break;
      case 'I': f += "I" + std::to_string(d.n); break;
      case 'A': f += "A" + std::to_string(d.n); break;
      case 'T': f += "T" + std::to_string(d.n); break;
      case 'L': f += "TL" + std::to_string(d.n); break;
      case 'R': f += "TR" + std::to_string(d.n); break;
      case 'X': f += std::to_string(d.n) + "X"; break;
      case '/': f += "/"; break;
    }
  }
  return f + ")";
}

// A template because each kind of statement has its own block type. Only the per-descriptor path
// comes here; on the parsed path the positions are part of the format text. A kind that is no
// position gives -99, which the callers report as a failed call.
template <class Block>
i32 position(i32 io, Block* s, const step& d) {
  switch (d.kind) {
    case 'T': return __f95_Tn(io, s, d.n);
    case 'L': return __f95_TLn(io, s, d.n);
    case 'R': return __f95_TRn(io, s, d.n);
    case 'X': return __f95_Xn(io, s, d.n);
    case '/': return __f95_Slash(io, s);
  }
  return -99;
}

i32 write_statement(i64 unit, const seq_statement& st, bool per_descriptor) {
  fmt_stmt s = per_descriptor ? fmt_stmt{.unit = unit, .flags = u32{SF_ERR_RETURN} | FMT_PER_DESCRIPTOR,
                                         .loc = &seam_at, .fmt = {0, nullptr, nullptr}, .unit_ptr = nullptr,
                                         .edit = {}}
                              : statement(unit, format_of(st));
  i32 rc = __f90_ssfw(&s);
  // ADVANCE='NO' is set after the begin call and before the first item, on either path.
  if (rc == 0 && st.non_advancing) rc = __f90_sfw_advance(&s, "NO", 2);
  for (const step& d : st.steps) {
    if (rc) break;
    // A local copy, because the per-descriptor entry takes the address of a writable item; it is
    // the same entry that stores into the item on a READ.
    i32 v = d.value;
    if (d.kind == 'I') {
      rc = per_descriptor ? __f95_Iwm(SFW, &s, d.n, 1, item_type::integer4, &v, 4) : __f90_sfw_i4(&s, v);
    } else if (d.kind == 'A') {
      rc = per_descriptor ? __f95_Aw(SFW, &s, d.n, item_type::character, const_cast<char*>(d.text.data()),
                                     static_cast<i64>(d.text.size()))
                          : __f90_sfw_ch(&s, d.text.data(), static_cast<i64>(d.text.size()));
    } else if (d.kind == 'S') {
      // Nothing is called for a string on the parsed path: it stands in the format, and the
      // library writes it as it works through the format between the data items.
      if (per_descriptor) rc = __f95_Str(SFW, &s, d.text.data(), static_cast<i64>(d.text.size()));
    } else if (per_descriptor) {
      rc = position(SFW, &s, d);
    }
  }
  if (rc == 0 && per_descriptor) rc = __f95_Endfmt(SFW, &s, 0);
  if (rc == 0) rc = __f90_esfw(&s);
  return rc;
}

// The values read, then " rc=N" for a call that failed.
std::string read_statement(i64 unit, const seq_statement& st, bool per_descriptor) {
  fmt_read_stmt s{};
  s.unit = unit;
  s.loc = &seam_at;
  // End of file and end of record are to be returned as codes, -1 and -2 in the expected text,
  // instead of stopping the program.
  s.flags = u32{SF_ERR_RETURN} | FR_END_RETURN | FR_EOR_RETURN;
  if (per_descriptor) {
    s.flags |= FMT_PER_DESCRIPTOR;
  } else {
    const std::string f = format_of(st);
    s.flags |= FMT_OWNED_FORMAT;
    if (__f90_parse_format(&s.fmt.format, &s.fmt.counters, 1, &seam_at, f.data(), static_cast<i32>(f.size()), 0))
      _exit(95);
  }
  std::string out;
  i32 rc = __f90_ssfr(&s);
  if (rc == 0 && st.non_advancing) rc = __f90_sfr_advance(&s, "NO", 2);
  for (const step& d : st.steps) {
    if (rc) break;
    if (d.kind == 'I') {
      i32 v = -7;
      rc = per_descriptor ? __f95_Iwm(SFR, &s, d.n, 1, item_type::integer4, &v, 4) : __f90_sfr_i4(&s, &v);
      if (rc == 0) out += " " + std::to_string(v);
    } else if (d.kind == 'A') {
      // Filled with '~' so that characters the READ does not store remain visible in the result.
      std::string t(d.text.size(), '~');
      rc = per_descriptor ? __f95_Aw(SFR, &s, d.n, item_type::character, t.data(), static_cast<i64>(t.size()))
                          : __f90_sfr_ch(&s, t.data(), static_cast<i64>(t.size()));
      if (rc == 0) out += " '" + t + "'";
    } else if (d.kind == 'S') {
      continue;
    } else if (per_descriptor) {
      rc = position(SFR, &s, d);
    }
  }
  if (rc == 0 && per_descriptor) rc = __f95_Endfmt(SFR, &s, 0);
  if (rc == 0) rc = __f90_esfr(&s);
  if (rc) out += " rc=" + std::to_string(rc);
  // After a non-advancing READ, rec holds the number of characters its edits transferred. A2 and
  // I3 give 5; columns skipped by X, T or TR are not counted, so X1 with A4 gives 4.
  if (st.non_advancing) out += " size=" + std::to_string(s.rec);
  return out;
}

TEST(EngineSeams, SequentialPathsOnOneRecord) {
  // The first three statements and the start of the fourth build one record: "ab  12", then "
  // xyz", then "Q" because TL4 cannot go back past the point of continuation, then " -5". In the
  // same way T1 in the sixth statement means the column after the 7, so "--" is appended and does
  // not overwrite column 1.
  const std::vector<seq_statement> program = {
      {true, {{'S', 0, "ab"}, {'I', 4, "", 12}}},
      {true, {{'X', 2}, {'A', 3, "xyz"}}},
      {true, {{'L', 4}, {'S', 0, "Q"}, {'R', 3}}},
      {false, {{'I', 3, "", -5}, {'/'}, {'A', 2, "kl"}}},
      {true, {{'T', 3}, {'I', 2, "", 7}}},
      {true, {{'T', 1}, {'S', 0, "--"}}},
      {false, {{'A', 1, "e"}}},
  };
  // The fields cut across those written: I3 takes "  1" of "  12" and the next X1 skips the 2. T5
  // with I6 lies beyond the end of its record, is padded with blanks and reads as 0. The A5 near
  // the end finds only "e" and meets the end of the record, and the last READ meets the end of the
  // file.
  const std::vector<seq_statement> reading = {
      {true, {{'A', 2, "ab"}, {'I', 3}}},
      {true, {{'X', 1}, {'A', 4, "wxyz"}}},
      {true, {{'L', 3}, {'A', 2, "pq"}}},
      {false, {{'T', 5}, {'I', 6}, {'/'}, {'A', 1, "k"}}},
      {true, {{'R', 1}, {'I', 2}}},
      {true, {{'T', 1}, {'A', 3, "abc"}}},
      {true, {{'A', 5, "....."}}},
      {false, {{'I', 2}}},
  };
  const size_t n = program.size();
  std::string first_file, first_values;
  // Bit k of mix chooses the path of statement k. Seven statements give 128 mixes, from all parsed
  // at 0 to all per descriptor at 127.
  for (unsigned mix = 0; mix < (1u << n); ++mix) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      open_file(10, "seq");
      for (size_t k = 0; k < n; ++k)
        if (i32 rc = write_statement(10, program[k], (mix >> k) & 1)) printf("write %zu rc=%d\n", k, rc);
      posn_stmt rw{};
      rw.unit = 10;
      rw.flags = SF_ERR_RETURN;
      rw.loc = &seam_at;
      if (__f90_rewind(&rw)) _exit(93);
      std::string t;
      // The bits are shifted by three, so a READ does not follow the path of the WRITE with the
      // same index. There are eight READs for seven bits, so the last one shares bit 3 with the
      // first.
      for (size_t k = 0; k < reading.size(); ++k)
        t += read_statement(10, reading[k], (mix >> ((k + 3) % n)) & 1) + " |";
      printf("%s\n", t.c_str());
      __f90_cleanup();
    });
    // Mix 0 uses the parsed path throughout and gives the reference for the others; it must
    // therefore come first. Its own results are checked against literal text after the loop.
    if (mix == 0) {
      first_file = d.file("seq");
      first_values = r.out;
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(d.file("seq"), first_file) << "mix " << mix;
    EXPECT_EQ(r.out, first_values) << "mix " << mix << r.err;
  }
  // TL stops at the point the statement continued from, and a position
  // left after the last character of a non-advancing statement writes
  // nothing.
  EXPECT_EQ(first_file, "ab  12  xyzQ -5\nkl\n   7--e\n");
  EXPECT_EQ(first_values,
            " 'ab' 1 size=5 | '  xy' size=4 | 'zQ' size=2 | 0 'k' | 0 size=2 | '7--' size=3 | rc=-2 size=1 |"
            " rc=-1 |\n");
}

// Internal WRITE into a CHARACTER array and internal READ of the same
// array, each through the parsed format or the per-descriptor entries.
constexpr i32 IFR = IO_INTERNAL_READ, IFW = IO_INTERNAL_WRITE;

// Sets only the source of the edits; the storage and the remaining fields of the block stay as the
// constructor left them. It has to run before the begin call.
template <class File>
void use_format(File& f, const seq_statement& st, bool per_descriptor) {
  if (per_descriptor)
    f.s.flags |= FMT_PER_DESCRIPTOR;
  else
    f.format(format_of(st));
}

// Returns the storage of the whole array, not just the last record, so blanks filled in by a slash
// and elements skipped over can be compared too.
std::string internal_write(internal_formatted::file& f, const seq_statement& st, bool per_descriptor) {
  use_format(f, st, per_descriptor);
  i32 rc = f(__f90_sifw(&f.s));
  for (const step& d : st.steps) {
    if (rc) break;
    i32 v = d.value;
    if (d.kind == 'I') {
      rc = per_descriptor ? __f95_Iwm(IFW, &f.s, d.n, 1, item_type::integer4, &v, 4) : __f90_ifw_i4(&f.s, v);
    } else if (d.kind == 'A') {
      rc = per_descriptor ? __f95_Aw(IFW, &f.s, d.n, item_type::character, const_cast<char*>(d.text.data()),
                                     static_cast<i64>(d.text.size()))
                          : __f90_ifw_ch(&f.s, d.text.data(), static_cast<i64>(d.text.size()));
    } else if (d.kind == 'S') {
      if (per_descriptor) rc = __f95_Str(IFW, &f.s, d.text.data(), static_cast<i64>(d.text.size()));
    } else if (per_descriptor) {
      rc = position(IFW, &f.s, d);
    }
  }
  if (rc == 0 && per_descriptor) rc = __f95_Endfmt(IFW, &f.s, 0);
  if (rc == 0) rc = f(__f90_eifw(&f.s));
  return rc ? "rc=" + std::to_string(rc) : f.storage();
}

// Appends each item only after its call succeeded, so on an error the text shows the values read
// before it and then the code.
std::string internal_read(internal_formatted::read_file& f, const seq_statement& st, bool per_descriptor) {
  use_format(f, st, per_descriptor);
  std::string out;
  i32 rc = f(__f90_sifr(&f.s));
  for (const step& d : st.steps) {
    if (rc) break;
    if (d.kind == 'I') {
      i32 v = -7;
      rc = per_descriptor ? __f95_Iwm(IFR, &f.s, d.n, 1, item_type::integer4, &v, 4) : __f90_ifr_i4(&f.s, &v);
      if (rc == 0) out += " " + std::to_string(v);
    } else if (d.kind == 'A') {
      std::string t(d.text.size(), '~');
      rc = per_descriptor ? __f95_Aw(IFR, &f.s, d.n, item_type::character, t.data(), static_cast<i64>(t.size()))
                          : __f90_ifr_ch(&f.s, t.data(), static_cast<i64>(t.size()));
      if (rc == 0) out += " '" + t + "'";
    } else if (d.kind == 'S') {
      continue;
    } else if (per_descriptor) {
      rc = position(IFR, &f.s, d);
    }
  }
  if (rc == 0 && per_descriptor) rc = __f95_Endfmt(IFR, &f.s, 0);
  if (rc == 0) rc = f(__f90_eifr(&f.s));
  if (rc) out += " rc=" + std::to_string(rc);
  return out;
}

TEST(EngineSeams, InternalArrayWrittenAndReadAgain) {
  // In the second record I3 ends in column 7, so TL6 goes from column 8 to column 2 and puts the Q
  // before the number. Two slashes in a row leave the third element blank, and TR9 places "end" in
  // columns 10 to 12 of the fourth.
  const seq_statement written = {
      false,
      {{'S', 0, "ab"}, {'I', 4, "", 12}, {'X', 2}, {'A', 3, "xyz"}, {'/'}, {'T', 5}, {'I', 3, "", -5},
       {'L', 6}, {'S', 0, "Q"}, {'/'}, {'/'}, {'R', 9}, {'A', 3, "end"}}};
  // After the I3 of the second record TL7 goes back from column 8 to column 1, so A2 reads " Q";
  // the "Qq" here only says that the item has two characters.
  const seq_statement read = {
      false,
      {{'A', 2, "ab"}, {'I', 4}, {'X', 2}, {'A', 3, "xyz"}, {'/'}, {'T', 5}, {'I', 3},
       {'L', 7}, {'A', 2, "Qq"}, {'/'}, {'/'}, {'R', 9}, {'A', 3, "end"}}};
  // Bit 0 chooses the path of the WRITE and bit 1 that of the READ, which covers the four
  // combinations.
  for (int mix = 0; mix < 4; ++mix) {
    internal_formatted::file f(12, {2, 2});
    const std::string storage = internal_write(f, written, mix & 1);
    EXPECT_EQ(storage, "ab  12  xyz  Q   -5     " + std::string(12, ' ') + "         end") << mix;
    internal_formatted::read_file g(12, {2, 2});
    // The READ works on its own array, filled from element 0 with all 48 characters the WRITE
    // produced.
    g.put(0, storage);
    EXPECT_EQ(internal_read(g, read, mix & 2), " 'ab' 12 'xyz' -5 ' Q' 'end'") << mix;
  }
}

// The FORTRAN 77 byte mode of a unit of RECL 1 between ordinary statements
// on it and byte-stream WRITE statements of both paths: every READ sees
// what the statements before it wrote.
std::string read_bytes(i64 unit, i64 rec, i64 n, u32 flags, bool per_descriptor = false) {
  // With RECL 1 a record is a byte, so in the byte mode a READ of n characters covers n records:
  // two characters from record 3 leave the next record at 5, shown as "cd@5".
  fmt_read_stmt s = read_block(unit, rec, FR_END_RETURN | flags, per_descriptor ? "" : "(A" + std::to_string(n) + ")");
  std::string t(static_cast<size_t>(n), '~');
  i32 rc = __f90_sdfr(&s);
  if (rc == 0)
    rc = per_descriptor ? __f95_Aw(DFR, &s, static_cast<i32>(n), item_type::character, t.data(), n)
                        : __f90_dfr_ch(&s, t.data(), n);
  if (rc == 0 && per_descriptor) rc = __f95_Endfmt(DFR, &s, 0);
  if (rc == 0) rc = __f90_edfr(&s);
  // The text is included even after an error, to show how much was stored before it, and the next
  // record shows where the unit was left.
  return (rc ? "rc=" + std::to_string(rc) + ":" : "") + t + "@" + std::to_string(peek_unit(unit)->next_record);
}
i32 write_bytes(i64 unit, i64 rec, const char* text, u32 flags, bool per_descriptor = false) {
  // A without a width takes the length of the item; the per-descriptor call has to be told that
  // length as its width.
  fmt_direct_stmt w = write_block(unit, rec, flags, per_descriptor ? "" : "(A)");
  const i64 n = static_cast<i64>(strlen(text));
  i32 rc = __f90_sdfw(&w);
  if (rc == 0)
    rc = per_descriptor ? __f95_Aw(DFW, &w, static_cast<i32>(n), item_type::character, const_cast<char*>(text), n)
                        : __f90_dfw_ch(&w, text, n);
  if (rc == 0 && per_descriptor) rc = __f95_Endfmt(DFW, &w, 0);
  if (rc == 0) rc = __f90_edfw(&w);
  return rc;
}

TEST(EngineSeams, ByteModeBetweenOtherStatements) {
  scratch d;
  d.put("b.dat", "abcdefghij");
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_direct(10, "b.dat", 1);
    // After each WRITE the next READ covers the bytes just written, so data read earlier must not
    // be served again. The WRITE at record 11 adds one byte to the ten in the file, and the one at
    // 12 extends it to 14.
    std::string t = read_bytes(10, 3, 2, F77_READ) + " ";
    t += std::to_string(write_bytes(10, 3, "ZZ", F77_WRITE)) + " ";
    t += read_bytes(10, 1, 4, F77_READ) + " ";
    t += read_bytes(10, 5, 1, 0) + " ";
    t += read_bytes(10, 5, 3, F77_READ, true) + " ";
    t += std::to_string(write_bytes(10, 11, "k", 0, true)) + " ";
    t += read_bytes(10, 9, 3, F77_READ) + " ";
    t += std::to_string(write_bytes(10, 12, "LMN", F77_WRITE, true)) + " ";
    t += read_bytes(10, 10, 5, F77_READ, true) + " ";
    t += read_bytes(10, 14, 1, 0) + " ";
    // Past the end without F77_READ the result is error 1066, although FR_END_RETURN is set. The
    // next READ begins on the last byte in the byte mode: it stores the N, leaves the second
    // character unset and returns -1.
    t += read_bytes(10, 15, 1, 0) + " ";
    t += read_bytes(10, 14, 2, F77_READ);
    printf("%s\n", t.c_str());
  });
  EXPECT_EQ(r.out, "cd@5 0 abZZ@5 e@6 efg@8 0 ijk@12 0 jkLMN@15 N@15 rc=1066:~@15 rc=-1:N~@15\n") << r.err;
  EXPECT_EQ(d.file("b.dat"), "abZZefghijkLMN");
}

// On a unit of a short RECL, where the two parts of a value fall into two
// records: list-directed and NAMELIST WRITE of INTERVAL values read back by
// list-directed and NAMELIST READ, with either decimal symbol; every value
// read contains the one written.
constexpr u32 OPEN_RECL_SEQ = 0x4;

template <class T>
std::string unit_round_trip(i64 recl, u32 comma, uint32_t seed) {
  const auto values = random_intervals<T>(40, seed);
  // y receives the list-directed READ and z the NAMELIST READ. They start as 7, so an item left
  // unset is the interval from 7 to 7, which contains no value but 7 itself.
  std::vector<T> x, y(2 * values.size(), T(7)), z(2 * values.size(), T(7));
  for (const auto& [lo, hi] : values) {
    x.push_back(lo);
    x.push_back(hi);
  }
  // Runs of equal values, which a WRITE may give a repeat count.
  for (size_t k = 4; k + 3 < values.size(); k += 9)
    for (size_t j = 1; j <= 3; ++j) {
      // Copies value k over the three after it. With k = 4, 13, 22 and 31 this makes four runs of
      // four equal intervals.
      x[2 * (k + j)] = x[2 * k];
      x[2 * (k + j) + 1] = x[2 * k + 1];
    }
  const i32 count = static_cast<i32>(values.size());
  const namelist_type_code code = sizeof(T) == 4 ? NL_INTERVAL_4 : NL_INTERVAL_8;
  std::string out;
  if (__f90_open(OPEN_FILE | OPEN_RECL_SEQ | OPEN_REPLACE | OPEN_FORMATTED, 10, "l.dat", 5, recl, &open_at, 0))
    return "open";
  list_write_stmt w = {SF_ERR_RETURN | comma, &seam_at, 10, nullptr};
  // The list-directed records come first in the file and the NAMELIST group after them. The READs
  // below must keep that order, as there is a single REWIND and each carries on where the previous
  // one stopped.
  i32 rc = __f90_sslw(&w);
  for (i32 k = 0; rc == 0 && k < count; ++k)
    rc = sizeof(T) == 4 ? __f90_slw_ia8(&w, reinterpret_cast<const float*>(&x[2 * k]))
                        : __f90_slw_ia16(&w, reinterpret_cast<const double*>(&x[2 * k]));
  if (rc == 0) rc = __f90_eslw(&w);
  nl_builder::group g("G");
  // The whole of x is one array X with bounds 1 to count, whose element is a pair of bounds.
  g.add("X", NL_ARRAY, x.data(), g.array(code, {}, {{1, count}}));
  namelist_ctl c{10, SF_ERR_RETURN | comma, &seam_at};
  if (rc == 0) rc = __f90_snw(&c, g.descriptor(), g.addresses());
  if (rc) return "write rc=" + std::to_string(rc);
  posn_stmt rw{10, SF_ERR_RETURN, &seam_at};
  if (__f90_rewind(&rw)) return "rewind";
  list_read_stmt r{};
  r.unit = 10;
  r.flags = SF_ERR_RETURN | comma;
  r.loc = &seam_at;
  rc = __f90_sslr(&r);
  for (i32 k = 0; rc == 0 && k < count; ++k)
    rc = (sizeof(T) == 4 ? __f90_slr_ia8 : __f90_slr_ia16)(&r, &y[2 * k]);
  if (rc == 0) rc = __f90_eslr(&r);
  if (rc) return "list read rc=" + std::to_string(rc);
  // A second group with the same names, which the READ has to find in the file, but with z as its
  // storage so that x stays intact for the comparison.
  nl_builder::group h("G");
  h.add("X", NL_ARRAY, z.data(), h.array(code, {}, {{1, count}}));
  if ((rc = __f90_snr(&c, h.descriptor(), h.addresses()))) return "namelist read rc=" + std::to_string(rc);
  for (i32 k = 0; k < count; ++k) {
    const T lo = x[2 * k], hi = x[2 * k + 1];
    if (!(y[2 * k] <= lo && y[2 * k + 1] >= hi))
      out += " list " + shown(lo, hi) + " read " + shown(y[2 * k], y[2 * k + 1]);
    if (!(z[2 * k] <= lo && z[2 * k + 1] >= hi))
      out += " namelist " + shown(lo, hi) + " read " + shown(z[2 * k], z[2 * k + 1]);
  }
  // The test calls this function for both types in one process with the same unit and file name,
  // so the unit is released before the next OPEN replaces the file.
  __f90_close(0, 10, &open_at);
  return out.empty() ? "contained" : out;
}

TEST(EngineSeams, IntervalRoundTripsOnUnits) {
  for (i64 recl : {24, 27, 31, 45, 80}) {
    for (u32 comma : {0u, u32{SF_DECIMAL_COMMA}}) {
      scratch d;
      ChildResult r = d.run([&] {
        __f90_initio_a(nullptr);
        // Below RECL 31 only single values are tried; the word "contained" stands in for the
        // double result, so one expected string serves every record length.
        printf("%s %s\n", unit_round_trip<float>(recl, comma, 20 + static_cast<uint32_t>(recl)).c_str(),
               recl < 31 ? "contained" : unit_round_trip<double>(recl, comma, 40 + static_cast<uint32_t>(recl)).c_str());
      });
      EXPECT_EQ(r.out, "contained contained\n") << "RECL " << recl << (comma ? " DECIMAL='COMMA'" : "") << r.err;
    }
  }
}

// The same through a CHARACTER array of short elements, where the second
// part of a value starts the next element.
template <class T>
std::string internal_array_round_trip(i32 len, u32 comma, uint32_t seed) {
  const auto values = random_intervals<T>(60, seed);
  // More than three elements for each of the 60 values, so the array does not run out when the
  // bounds of a value go to separate elements.
  constexpr i64 elements = 200;
  std::string storage(static_cast<size_t>(len * elements), '#');
  internal_file::array1 a(storage.data(), elements, len, len, &seam_at, SF_ERR_RETURN | comma);
  i32 rc = __f90_silw(&a);
  for (size_t k = 0; rc == 0 && k < values.size(); ++k) {
    const T x[2] = {values[k].first, values[k].second};
    rc = sizeof(T) == 4 ? __f90_ilw_ia8(&a, reinterpret_cast<const float*>(x))
                        : __f90_ilw_ia16(&a, reinterpret_cast<const double*>(x));
  }
  if (rc == 0) rc = __f90_eilw(&a);
  if (rc) return "write rc=" + std::to_string(rc);
  // Reads from the same storage the WRITE filled. It asks for exactly as many values as were
  // written, so the elements still full of '#' are not needed.
  lreading::internal_file f(storage.data(), len, elements, len, SF_ERR_RETURN | comma);
  rc = __f90_silr(&f);
  std::string out;
  for (size_t k = 0; rc == 0 && k < values.size(); ++k) {
    // Again an impossible interval, which no lo <= hi can satisfy, so an item left unset is
    // reported.
    T y[2] = {7, -7};
    rc = (sizeof(T) == 4 ? __f90_ilr_ia8 : __f90_ilr_ia16)(&f, y);
    if (rc == 0 && !(y[0] <= values[k].first && y[1] >= values[k].second))
      out += " " + shown(values[k].first, values[k].second) + " read " + shown(y[0], y[1]);
  }
  if (rc == 0) rc = __f90_eilr(&f);
  if (rc) return "read rc=" + std::to_string(rc);
  return out.empty() ? "contained" : out;
}

TEST(EngineSeams, IntervalRoundTripsThroughInternalArrays) {
  for (i32 len : {18, 21, 29, 40}) {
    for (u32 comma : {0u, u32{SF_DECIMAL_COMMA}}) {
      EXPECT_EQ(internal_array_round_trip<float>(len, comma, 60 + static_cast<uint32_t>(len)), "contained")
          << len << " " << comma;
      // Double values are tried only from 29 characters on, as their bounds take more digits than
      // single ones. The length is part of the seed, so each length gets other values.
      if (len >= 29) {
        EXPECT_EQ(internal_array_round_trip<double>(len, comma, 80 + static_cast<uint32_t>(len)), "contained")
            << len << " " << comma;
      }
    }
  }
}

}  // namespace
