// Runs N statements of one kind, for instruction counts under callgrind:
// varn_statement_counts <case> <n>. Run at two N (statement_instructions.sh
// does); the difference divided by the difference of N is the cost of one
// statement, free of the set-up. Counts, unlike times, repeat on a loaded
// machine.
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io.h"
#include "namelist.h"
#include "namelist_builder.h"
#include "namelist_group.h"

namespace {
// Takes a case name and a count, moves into a fresh temporary directory, does the set-up of that
// case, runs its statements in a loop, then flushes the units and removes the directory. A data
// transfer statement is a start call, one call per item and an end call, all sharing one block on
// the stack. Formats, input files and the namelist group are prepared before the loops, so their
// fixed part cancels between two counts.
const source_location where = {25, 1, "count.f90"};

// Parses a format once; each statement block then borrows the two pointers, so no parsing is
// counted per statement.
struct parsed {
  i32* words = nullptr;
  i32* counters = nullptr;
  explicit parsed(const char* text) {
    if (__f90_parse_format(&words, &counters, 1, &where, text, static_cast<i32>(strlen(text)), 0)) abort();
  }
};

// Writes the same line n times, one record or group for each READ to come. The line must bring its
// own newline, since fputs adds none, and the close puts the buffered text in the file before a
// unit opens it.
void file_of(const char* name, const std::string& line, long n) {
  FILE* f = fopen(name, "w");
  for (long i = 0; i < n; ++i) fputs(line.c_str(), f);
  fclose(f);
}

void open_named(i64 unit, const char* name, u32 extra = 0) {
  if (__f90_open(0x2 | extra, unit, name, static_cast<i64>(strlen(name)), 0, &where, 0) != 0) abort();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string c = argv[1];
  const long n = atol(argv[2]);
  // mkdtemp replaces the X's in place, so this must be a writable array; it then holds the real
  // name, which the removal at the end needs. Relative names such as in.txt resolve inside it
  // after the chdir.
  char dir[] = "/tmp/icount-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 3;
  // The case is chosen before the loops, which then hold the statements
  // alone.
  if (c == "list_write_i4" || c == "list_write_r8" || c == "list_write_ch10") {
    const bool i4 = c == "list_write_i4", r8 = c == "list_write_r8";
    for (long i = 0; i < n; ++i) {
      list_write_stmt s = {0, &where, 30, nullptr};
      __f90_sslw(&s);
      // Starting at 100000 keeps the integer at six digits for i up to 899999, so the work per
      // value does not grow with n.
      if (i4) __f90_slw_i4(&s, static_cast<i32>(100000 + i));
      else if (r8) __f90_slw_r8(&s, 0.1 * static_cast<double>(i + 1));
      else __f90_slw_ch(&s, "abcdefghij", 10);
      __f90_eslw(&s);
    }
  } else if (c == "fmt_write_i12" || c == "fmt_write_es24") {
    const bool i12 = c == "fmt_write_i12";
    parsed f(i12 ? "(I12)" : "(ES24.16)");
    for (long i = 0; i < n; ++i) {
      fmt_stmt s = {43, 0, &where, {0, f.words, f.counters}, nullptr, {}};
      __f90_ssfw(&s);
      if (i12) __f90_sfw_i4(&s, static_cast<i32>(123456 + i));
      else __f90_sfw_r8(&s, 0.1 * static_cast<double>(i + 1));
      __f90_esfw(&s);
    }
  } else if (c == "fmt_read_i12" || c == "fmt_read_es24") {
    const bool es = c == "fmt_read_es24";
    // Each line fills its field exactly: two blanks and 22 characters for ES24.16, six blanks and
    // six digits for I12. With n lines for n READs, none of them meets the end of the file.
    file_of("in.txt", es ? "  1.2345678901234567E+05\n" : "      123456\n", n);
    open_named(44, "in.txt");
    parsed f(es ? "(ES24.16)" : "(I12)");
    double d;
    i32 v;
    for (long i = 0; i < n; ++i) {
      fmt_read_stmt s = {44, 0, SF_ERR_RETURN | FR_END_RETURN, &where, {0, f.words, f.counters}, nullptr, {}};
      // The calls run in order and stop at the first nonzero status, which aborts, so a failed
      // READ never passes as a cheap one.
      if (__f90_ssfr(&s) || (es ? __f90_sfr_r8(&s, &d) : __f90_sfr_i4(&s, &v)) || __f90_esfr(&s)) abort();
    }
  } else if (c == "list_read_i4" || c == "list_read_r8") {
    const bool r = c == "list_read_r8";
    file_of("in.txt", r ? " 12345.678901234567\n" : " 123456\n", n);
    open_named(45, "in.txt");
    double d;
    i32 v;
    for (long i = 0; i < n; ++i) {
      list_read_stmt s = {45, SF_ERR_RETURN | LR_END_RETURN, &where, nullptr, {}};
      if (__f90_sslr(&s) || (r ? __f90_slr_r8(&s, &d) : __f90_slr_i4(&s, &v)) || __f90_eslr(&s)) abort();
    }
  } else if (c == "namelist_read12") {
    // One group spans two lines, so n groups make a file of 2n lines and each READ has a whole
    // group to itself.
    std::string text =
        "&GRP N=42, M=-7, K=300, BIG=1234567890123, R4=1.5, R8=0.1, IA=1,2,3,4,5,6,\n"
        " RA=0.5,1.25,-3.0,1e10, NAME='namelist_12c', FLAG=T, Z=(1.0,-2.5), T%A=3, T%B=2.5, T%C='abcd' /\n";
    file_of("nml.txt", text, n);
    static nl_bench::group_values v;
    static nl_builder::group g("GRP");
    nl_bench::describe(g, v);
    open_named(46, "nml.txt");
    const namelist_ctl ctl = {46, u32{SF_ERR_RETURN} | NL_END, &where};
    for (long i = 0; i < n; ++i)
      if (__f90_snr(&ctl, g.descriptor(), g.addresses())) abort();
    // Compares two variables with the text, N=42 and T%B=2.5, as a check that the values really
    // arrived.
    if (v.n != 42 || v.t.b != 2.5) abort();
  } else if (c == "unf_write_i4" || c == "unf_read_i4") {
    __f90_open(0x2 | 0x1000 | 0x4000 | 0x8, 50, "u.bin", 5, 0, &where, 0);
    const bool rd = c == "unf_read_i4";
    // The records to read are as many at every n up to 11000 (the script's
    // larger count), so that the WRITEs drop out of the difference.
    for (long i = 0; i < (rd ? std::max(n, 11000L) : 0); ++i) {
      unf_stmt s = {50, 0, &where, nullptr, 0};
      // Record i holds the integer i, which is what the reading loop checks its value against.
      __f90_ssuw(&s); __f90_suw_i4(&s, static_cast<i32>(i)); __f90_esuw(&s);
    }
    // Writing leaves the unit after the last record; the rewind brings the first READ back to the
    // record holding 0.
    if (rd) { posn_stmt p = {50, 0, &where}; __f90_rewind(&p); }
    i32 v;
    for (long i = 0; i < n; ++i) {
      if (rd) {
        unf_read_stmt s = {50, 0, 0, &where, nullptr};
        if (__f90_ssur(&s) || __f90_sur_4(&s, &v) || __f90_esur(&s) || v != static_cast<i32>(i)) abort();
      } else {
        unf_stmt s = {50, 0, &where, nullptr, 0};
        __f90_ssuw(&s); __f90_suw_i4(&s, static_cast<i32>(i)); __f90_esuw(&s);
      }
    }
  } else if (c == "internal_list_write_i4") {
    char rec[40];
    for (long i = 0; i < n; ++i) {
      // The 40 is the size of rec and has to change with it.
      list_internal_write_stmt s = {0, &where, 40, 0, rec, nullptr, nullptr, nullptr};
      __f90_silw(&s); __f90_ilw_i4(&s, static_cast<i32>(100000 + i)); __f90_eilw(&s);
    }
  } else if (c == "internal_fmt_write_i12") {
    parsed f("(I12)");
    char rec[12];
    for (long i = 0; i < n; ++i) {
      fmt_internal_stmt s;
      // The record length, the size of rec and the width of I12 are all 12, so the edited value
      // fills the record with no padding.
      s.flags = 0; s.loc = &where; s.reclen = 12; s.rank = 0; s.storage = rec;
      s.fmt = {0, f.words, f.counters};
      __f90_sifw(&s); __f90_ifw_i4(&s, static_cast<i32>(123456 + i)); __f90_eifw(&s);
    }
  } else if (c == "print_i4" || c == "print_i4_r8" || c == "print_a76") {
    // Standard output as the statements find it under a shell's redirection
    // (statement_instructions.sh runs the program with it on /dev/null):
    // fully buffered by stdio, every record fitting its buffer.
    const bool a76 = c == "print_a76", r8 = c == "print_i4_r8";
    parsed f("(A)");
    const std::string text(76, 'x');
    for (long i = 0; i < n; ++i) {
      if (a76) {
        fmt_stmt s = {6, 0, &where, {0, f.words, f.counters}, nullptr, {}};
        __f90_ssfw(&s); __f90_sfw_ch(&s, text.data(), 76); __f90_esfw(&s);
      } else {
        list_write_stmt s = {SF_UNIT_STAR, &where, -1, nullptr};
        __f90_sslw(&s);
        __f90_slw_i4(&s, static_cast<i32>(100000 + i));
        // Adds a second item to the same record, so this case less print_i4 gives the cost of one
        // more REAL(8) item.
        if (r8) __f90_slw_r8(&s, 0.1 * static_cast<double>(i + 1));
        __f90_eslw(&s);
      }
    }
  } else {
    fprintf(stderr, "unknown case %s\n", c.c_str());
    return 2;
  }
  // Comes before the removal, while the files of the units are still in place.
  __f90_flush_all();
  // Steps out of the directory before deleting it; dir is an absolute path, so it is still found
  // from the root.
  if (chdir("/") != 0) return 3;
  // FTW_DEPTH visits the contents before the directory, which remove can delete only when empty,
  // and FTW_PHYS keeps the walk from following symbolic links.
  nftw(dir, [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 8,
       FTW_DEPTH | FTW_PHYS);
  return 0;
}
