// INQUIRE by unit and by file: the answers for connected and unconnected
// units, the search by device and inode, and the association checks.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "inquire.h"
#include "io.h"
#include "unit.h"
#include "unit_table.h"

namespace {

const source_location open_at = {15, 1, "i.f90"};
const source_location write_at = {25, 2, "i.f90"};
const source_location inq_at = {14, 3, "i.f90"};
const source_location posn_at = {21, 4, "i.f90"};

// Standard error of an aborting run is compared whole, as banner, message and location in that
// order, so blanks and newlines here count.
const char banner[] = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
const char location[] = " Location:  the INQUIRE statement at line 3 of \"i.f90\"\n";

// OPEN flags.
constexpr u32 O_ERR = 0x1, O_FILE = 0x2, O_RECL = 0x4, O_DIRECT = 0x10, O_STREAM = 0x18,
              O_PAD_NO = 0x20, O_BLANK_ZERO = 0x40, O_READ = 0x100, O_WRITE = 0x200,
              O_FORMATTED = 0x2000, O_UNFORMATTED = 0x4000, O_BINARY = 0x6000, O_PRINT = 0x8000,
              O_APOSTROPHE = 0x40000, O_QUOTE = 0xc0000, O_ASYNC = 0x100000, O_COMMA = 0x400000,
              O_F77 = 0x8000000;
// Places the mode from bit 23 up, just above O_COMMA: o_round(3) is 0x1800000. Modes up to 15 stay
// clear of O_F77.
constexpr u32 o_round(u32 mode) { return mode << 23; }

// The character specifiers: flag bit and offset of the address in the
// by-unit block (8 more by file), as compiled code lays them out.
struct Specifier {
  const char* name;
  u32 bit;
  // Eight bytes for the address start here, and the length follows 8 bytes further on.
  int offset;
  // Error number expected when the address is null.
  i32 unassociated;
};
// The order matters twice: the enum below indexes these rows, and answers() joins its text in this
// order, which the expected strings follow.
const Specifier specifiers[] = {
    {"ACCESS", 0x10, 64, 1111},         {"ACTION", 0x20, 80, 1112},
    {"BLANK", 0x40, 96, 1114},          {"DELIM", 0x80, 112, 1115},
    {"DIRECT", 0x100, 128, 1116},       {"FORM", 0x200, 144, 1119},
    {"FORMATTED", 0x400, 160, 1120},    {"NAME", 0x800, 176, 1121},
    {"PAD", 0x1000, 192, 1122},         {"POSITION", 0x2000, 208, 1123},
    {"READ", 0x4000, 224, 1124},        {"READWRITE", 0x8000, 240, 1125},
    {"SEQUENTIAL", 0x10000, 256, 1126}, {"UNFORMATTED", 0x20000, 272, 1128},
    {"WRITE", 0x40000, 288, 1129},      {"ASYNCHRONOUS", 0x80000, 328, 1172},
    {"DECIMAL", 0x100000, 344, 1173},   {"ROUND", 0x2000000, 376, 1175},
    {"STREAM", 0x8000000, 392, 1176},
};
constexpr int nspecifiers = sizeof specifiers / sizeof specifiers[0];
// Row numbers in specifiers. The names run without a gap from 0 to READ, 10; STREAM is set to 18,
// the last of the 19 rows, because those between have no name here. Moving a row means changing
// this too.
enum { ACCESS, ACTION, BLANK, DELIM, DIRECT, FORM, FORMATTED, NAME, PAD, POSITION, READ, STREAM = 18 };
// Flags with no character variable. With ERR a failing INQUIRE returns its error number; without
// it the program reports and aborts. POS, SIZE and PENDING ask for numeric or logical slots, and
// F77 changes some answers and leaves BLANK= unwritten where it would be undefined.
constexpr u32 ERR = 0x1, PENDING = 0x800000, POS = 0x1000000, SIZE = 0x4000000, F77 = 0x10000000;
// A 32-bit slot left alone reads as -1515870811, which is no answer these tests expect, so it can
// be told from a written one.
constexpr unsigned char fill = 0xa5;  // what untouched block bytes hold

// An INQUIRE block in raw bytes, with a character variable for each
// specifier; untouched variable bytes hold '#'.
class Inq {
 public:
  // By file, the block has a name address at 16 and a length at 24 where by unit it has just the
  // number at 16, so the later slots move up by 8. The fill comes first, as it would wipe out the
  // flags and the location.
  explicit Inq(bool by_file) : d_(by_file ? 8 : 0) {
    memset(b_, fill, sizeof b_);
    memset(var_, '#', sizeof var_);
    flags(0);
    put(8, &inq_at);
  }
  static Inq unit(i64 n, u32 f = ERR) {
    Inq q(false);
    q.flags(f);
    q.put(16, n);
    return q;
  }
  // The address goes into the block as given and run() leaves it alone, so the caller's text must
  // live until then.
  static Inq file_raw(const char* name, i32 len, u32 f = ERR) {
    Inq q(true);
    q.flags(f);
    q.put(16, name);
    q.put(24, len);
    return q;
  }
  // The length is the string's size, so trailing blanks and embedded NUL bytes reach INQUIRE. The
  // address stays null until run(), because returning the object may move a short string's bytes.
  static Inq file(const std::string& name, u32 f = ERR) {
    Inq q = file_raw(nullptr, 0, f);
    q.text_ = name;
    q.owns_text_ = true;
    q.put(24, static_cast<i32>(name.size()));
    return q;
  }

  // Replaces the whole word: specifier bits set before are lost, so this comes before ask().
  void flags(u32 f) { put(0, f); }
  u32 flags() const { return get<u32>(0); }
  // The block gets the address of a variable inside this very object, so the object must not be
  // copied or moved between ask() and run(). The length is stored as it comes, zero and negative
  // included, and may be 64 at most.
  void ask(int i, i32 len = 20) {
    flags(flags() | specifiers[i].bit);
    put(specifiers[i].offset + d_, static_cast<char*>(var_[i]));
    put(specifiers[i].offset + d_ + 8, len);
    len_[i] = len;
  }
  void ask_all(i32 len = 20) {
    for (int i = 0; i < nspecifiers; ++i) ask(i, len);
  }
  // Sets the bit with a null address, the case that must give the specifier's unassociated error.
  // After ask() it overrides the good address.
  void ask_null(int i) {
    flags(flags() | specifiers[i].bit);
    put(specifiers[i].offset + d_, static_cast<char*>(nullptr));
  }
  // Dropping ownership is needed: run() would otherwise put the text's address back over the null.
  void file_null() {
    owns_text_ = false;
    put(16, static_cast<const char*>(nullptr));
  }

  i32 run() {
    // Set here: the text moves with the object until then.
    if (owns_text_) put(16, text_.c_str());
    if (d_) return __f90_inqf(reinterpret_cast<inquire_file_stmt*>(b_));
    return __f90_inqu(reinterpret_cast<inquire_stmt*>(b_));
  }

  // Both take by-unit offsets and add the shift for by-file blocks. The slots at 0, 8 and 16 lie
  // at the same place in both forms and must not be read this way.
  i64 slot64(int off) const { return get<i64>(off + d_); }
  i32 slot32(int off) const { return get<i32>(off + d_); }
  // True when all n bytes still hold the fill; a single changed byte counts as written.
  bool untouched(int off, int n) const {
    for (int i = 0; i < n; ++i)
      if (b_[off + d_ + i] != fill) return false;
    return true;
  }
  // Gives the bytes as they are, past the requested length too, so that a test can see padding and
  // the '#' left after it.
  std::string raw(int i, int n) const { return std::string(var_[i], static_cast<size_t>(n)); }

  // One specifier's answer: trailing blanks dropped, "-" when untouched;
  // "!pad" or "!overrun" mark a variable filled wrongly.
  std::string answer(int i) const {
    // The length must be 0 to 64 here. A negative one would become a huge size and make the string
    // constructor throw, so the test with length -7 looks at raw() instead.
    int len = len_[i];
    std::string v(var_[i], static_cast<size_t>(len));
    std::string rest(var_[i] + len, sizeof var_[i] - static_cast<size_t>(len));
    // Bytes beyond the requested length must all still be '#'.
    if (rest.find_first_not_of('#') != std::string::npos) return "!overrun";
    if (v.find_first_not_of('#') == std::string::npos) return "-";
    size_t end = v.find_last_not_of(' ');
    // With length 20, YES and 17 blanks give "YES". All blanks give an empty string, not "-": the
    // variable was written, but with nothing in it.
    return end == std::string::npos ? "" : v.substr(0, end + 1);
  }
  // Joins the answers whose bits are set, in table order. A blank answer shows as two commas in a
  // row, as NAME= does for a unit without a file name.
  std::string answers() const {
    std::string r;
    for (int i = 0; i < nspecifiers; ++i)
      if (flags() & specifiers[i].bit) r.append(r.empty() ? "" : ",").append(answer(i));
    return r;
  }
  // The numeric and logical slots; "-" for one left untouched.
  std::string numbers() const {
    // The width must match the slot: reading 8 bytes of a 4-byte slot would take in its neighbour
    // and could hide an unwritten one.
    auto v64 = [&](int off) {
      return untouched(off, 8) ? std::string("-") : std::to_string(slot64(off));
    };
    auto v32 = [&](int off) {
      return untouched(off, 4) ? std::string("-") : std::to_string(slot32(off));
    };
    return "n=" + v64(24) + " x=" + v32(48) + " o=" + v32(52) + " nd=" + v32(56) +
           " nr=" + v64(32) + " rl=" + v64(40) + " pos=" + v64(312) + " sz=" + v64(320) +
           " pd=" + v32(404);
  }

 private:
  // Offsets are absolute, so callers add d_ where it applies. Copying bytes avoids reading or
  // writing the raw array through a pointer of another type.
  template <class T>
  void put(int off, T v) {
    memcpy(b_ + off, &v, sizeof v);
  }
  template <class T>
  T get(int off) const {
    T v;
    memcpy(&v, b_ + off, sizeof v);
    return v;
  }
  int d_;
  // The last slot read is the 4 bytes at 404. By file it starts at 412 and ends at 416, the size
  // of the array. The alignment is needed because run() hands these bytes over as a statement
  // block holding addresses and 64-bit values.
  alignas(8) unsigned char b_[416];
  // Wider than the longest length asked for, 48, so that an overrun lands in bytes answer()
  // checks.
  char var_[nspecifiers][64];
  i32 len_[nspecifiers] = {};
  std::string text_;
  bool owns_text_ = false;
};

// mkdtemp fills in the X's in place and makes a new directory on each call, so files from one case
// are not there in the next.
std::string temp_dir() {
  char tmpl[] = "/tmp/varn-inq-XXXXXX";
  return mkdtemp(tmpl);
}

// Runs fn in a child, in dir when one is given; unless the child is to
// abort, it must end normally without a word on standard error.
testsupport::ChildResult in_dir(const std::string& dir, const std::function<void()>& fn,
                                bool aborts = false) {
  // The child has its own memory, so variables it changes are not seen here. Tests print their
  // results in the child and compare r.out afterwards.
  testsupport::ChildOptions o;
  o.cwd = dir;
  auto r = testsupport::run_in_child(fn, o);
  // A caller that expects an abort checks the signal and the report itself.
  if (!aborts) {
    EXPECT_TRUE(r.exited && r.exit_code == 0);
    EXPECT_EQ(r.err, "");
  }
  return r;
}

// Returns the error number, 0 on success. O_FILE is added here, and the name goes with its length
// instead of relying on the final NUL.
i32 open_file(u32 flags, i64 unit, const std::string& name, i64 recl = 0) {
  return __f90_open(flags | O_FILE, unit, name.c_str(), static_cast<i64>(name.size()), recl,
                    &open_at, 0);
}

// One list-directed record takes three calls: begin, one item, end. It comes out with a blank in
// front and a newline behind, so "abc" makes 5 bytes.
void write_record(i64 unit, const char* text) {
  list_write_stmt s = {0, &write_at, unit, nullptr};
  __f90_sslw(&s);
  __f90_slw_ch(&s, text, static_cast<i64>(strlen(text)));
  __f90_eslw(&s);
}

// -1 means stat failed, which keeps a missing file apart from an empty one.
off_t size_on_disk(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 ? st.st_size : -1;
}

// All answers of INQUIRE by unit, as "characters | numbers".
std::string all_by_unit(i64 unit, u32 flags = ERR) {
  Inq q = Inq::unit(unit, flags | POS | SIZE | PENDING);
  q.ask_all();
  i32 err = q.run();
  return (err ? "err " + std::to_string(err) + " " : "") + q.answers() + " | " + q.numbers();
}

// The length applies to all variables; a long name needs more than 20 to come back whole.
std::string all_by_file(const std::string& name, u32 flags = ERR, i32 len = 20) {
  Inq q = Inq::file(name, flags | POS | SIZE | PENDING);
  q.ask_all(len);
  i32 err = q.run();
  return (err ? "err " + std::to_string(err) + " " : "") + q.answers() + " | " + q.numbers();
}

// Order of the characters answers: ACCESS, ACTION, BLANK, DELIM, DIRECT,
// FORM, FORMATTED, NAME, PAD, POSITION, READ, READWRITE, SEQUENTIAL,
// UNFORMATTED, WRITE, ASYNCHRONOUS, DECIMAL, ROUND, STREAM.

TEST(InquireUnit, PreconnectedOutput) {
  auto r = in_dir("", [] { printf("%s", all_by_unit(6).c_str()); });
  // The empty answer after YES is NAME=: unit 6 has no file name and the variable is filled with
  // blanks.
  EXPECT_EQ(r.out,
            "SEQUENTIAL,WRITE,NULL,NONE,NO,FORMATTED,YES,,YES,APPEND,NO,NO,YES,NO,YES,NO,POINT,"
            "UNDEFINED,NO | n=6 x=1 o=1 nd=0 nr=-1 rl=81 pos=-1 sz=-1 pd=0");
}

TEST(InquireUnit, AnswersCutOrPaddedToTheVariable) {
  // SEQUENTIAL has 10 characters: length 4 cuts it to SEQU, 10 fits exactly, and 12 adds two
  // blanks. Lengths 0 and -7 must leave the variable alone.
  const struct {
    i32 len;
    std::string bytes;  // the variable's first 14 bytes afterwards
  } cases[] = {
      {4, "SEQU##########"},
      {10, "SEQUENTIAL####"},
      {12, "SEQUENTIAL  ##"},
      {1, "S#############"},
      {0, "##############"},
      {-7, "##############"},
  };
  for (const auto& c : cases) {
    auto r = in_dir("", [&] {
      Inq q = Inq::unit(6);
      q.ask(ACCESS, c.len);
      q.ask(NAME, c.len);
      i32 err = q.run();
      printf("%d %s|%s", err, q.raw(ACCESS, 14).c_str(), q.raw(NAME, 14).c_str());
    });
    // NAME= of unit 6 is blank, so it shows the padding alone. For length 4 that is 4 blanks and
    // then 10 '#', 14 bytes in all; for 0 and -7 it is 14 '#'.
    std::string blanks = c.len > 0 ? std::string(static_cast<size_t>(c.len), ' ') : "";
    EXPECT_EQ(r.out, "0 " + c.bytes + "|" + blanks + std::string(14 - blanks.size(), '#'))
        << c.len;
  }
}

TEST(InquireUnit, ConnectedAnswersByConnection) {
  // Without RECL= the record length is 2147483646 for formatted and 2147483647 for unformatted and
  // binary connections, and 0 after a compatible open. The next record is 1 for direct and stream
  // access, else -1. A position is given for stream access alone.
  const struct {
    const char* what;
    u32 open_flags;
    i64 recl;
    u32 inquire_flags;
    std::string expected;
  } cases[] = {
      {"sequential formatted", 0, 0, 0,
       "SEQUENTIAL,READWRITE,NULL,NONE,NO,FORMATTED,YES,f.dat,YES,REWIND,YES,YES,YES,NO,YES,NO,"
       "POINT,UNDEFINED,NO | n=10 x=1 o=1 nd=1 nr=-1 rl=2147483646 pos=-1 sz=0 pd=0"},
      {"direct unformatted", O_RECL | O_DIRECT | O_UNFORMATTED, 16, 0,
       "DIRECT,READWRITE,UNDEFINED,UNDEFINED,YES,UNFORMATTED,NO,f.dat,UNDEFINED,UNDEFINED,YES,"
       "YES,NO,YES,YES,NO,UNDEFINED,UNDEFINED,NO | n=10 x=1 o=1 nd=1 nr=1 rl=16 pos=-1 sz=0 pd=0"},
      {"direct unformatted, compatible inquiry", O_RECL | O_DIRECT | O_UNFORMATTED, 16, F77,
       "DIRECT,READWRITE,-,UNDEFINED,YES,UNFORMATTED,NO,f.dat,UNDEFINED,UNDEFINED,YES,"
       "YES,NO,YES,YES,NO,UNDEFINED,UNDEFINED,NO | n=10 x=1 o=1 nd=1 nr=1 rl=16 pos=-1 sz=0 pd=0"},
      {"stream formatted", O_STREAM | O_FORMATTED, 0, 0,
       "STREAM,READWRITE,NULL,NONE,NO,FORMATTED,YES,f.dat,YES,REWIND,YES,YES,NO,NO,YES,NO,"
       "POINT,UNDEFINED,YES | n=10 x=1 o=1 nd=1 nr=1 rl=2147483646 pos=1 sz=0 pd=0"},
      {"binary", O_BINARY, 0, 0,
       "SEQUENTIAL,READWRITE,UNDEFINED,UNDEFINED,NO,BINARY,NO,f.dat,UNDEFINED,REWIND,YES,YES,"
       "YES,YES,YES,NO,UNDEFINED,UNDEFINED,NO | n=10 x=1 o=1 nd=1 nr=-1 rl=2147483647 pos=-1 "
       "sz=0 pd=0"},
      {"print form", O_PRINT, 0, 0,
       "SEQUENTIAL,READWRITE,NULL,NONE,NO,PRINT,YES,f.dat,YES,REWIND,YES,YES,YES,NO,YES,NO,"
       "POINT,UNDEFINED,NO | n=10 x=1 o=1 nd=1 nr=-1 rl=2147483646 pos=-1 sz=0 pd=0"},
      {"read only, zero, quote, no pad, comma, round zero, asynchronous",
       O_READ | O_BLANK_ZERO | O_QUOTE | O_PAD_NO | O_COMMA | o_round(3) | O_ASYNC, 0, 0,
       "SEQUENTIAL,READ,ZERO,QUOTE,NO,FORMATTED,YES,f.dat,NO,REWIND,YES,NO,YES,NO,NO,YES,"
       "COMMA,ZERO,NO | n=10 x=1 o=1 nd=1 nr=-1 rl=2147483646 pos=-1 sz=0 pd=0"},
      {"write only, apostrophe, round compatible", O_WRITE | O_APOSTROPHE | o_round(5), 0, 0,
       "SEQUENTIAL,WRITE,NULL,APOSTROPHE,NO,FORMATTED,YES,f.dat,YES,REWIND,NO,NO,YES,NO,YES,NO,"
       "POINT,COMPATIBLE,NO | n=10 x=1 o=1 nd=1 nr=-1 rl=2147483646 pos=-1 sz=0 pd=0"},
      {"round processor defined", o_round(6), 0, 0,
       "SEQUENTIAL,READWRITE,NULL,NONE,NO,FORMATTED,YES,f.dat,YES,REWIND,YES,YES,YES,NO,YES,NO,"
       "POINT,PROCESSOR_DEFINED,NO | n=10 x=1 o=1 nd=1 nr=-1 rl=2147483646 pos=-1 sz=0 pd=0"},
      {"round up, unformatted: no round", O_UNFORMATTED | o_round(1), 0, 0,
       "SEQUENTIAL,READWRITE,UNDEFINED,UNDEFINED,NO,UNFORMATTED,NO,f.dat,UNDEFINED,REWIND,YES,"
       "YES,YES,YES,YES,NO,UNDEFINED,UNDEFINED,NO | n=10 x=1 o=1 nd=1 nr=-1 rl=2147483647 "
       "pos=-1 sz=0 pd=0"},
      {"compatible open: recl 0", O_F77, 0, 0,
       "SEQUENTIAL,READWRITE,NULL,NONE,NO,FORMATTED,YES,f.dat,YES,REWIND,YES,YES,YES,NO,YES,NO,"
       "POINT,UNDEFINED,NO | n=10 x=1 o=1 nd=1 nr=-1 rl=0 pos=-1 sz=0 pd=0"},
  };
  for (const auto& c : cases) {
    auto r = in_dir(temp_dir(), [&] {
      // The empty file is made first, so that the read-only case has something to open and SIZE=
      // is 0 throughout.
      std::ofstream("f.dat").flush();
      // A failed OPEN puts its number in front of the answers, so the comparison fails and shows
      // why.
      if (i32 e = open_file(O_ERR | c.open_flags, 10, "f.dat", c.recl)) printf("open %d ", e);
      printf("%s", all_by_unit(10, ERR | c.inquire_flags).c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.what;
  }
}

TEST(InquireUnit, PositionPosAndSizeFollowTheFile) {
  auto r = in_dir(temp_dir(), [] {
    // Gives POSITION=, POS= and SIZE= in that order. It is more than a look: asking for SIZE= or,
    // on a stream, POS= writes pending output to the file.
    auto position = [](i64 unit) {
      Inq q = Inq::unit(unit, ERR | POS | SIZE);
      q.ask(POSITION);
      q.run();
      return q.answer(POSITION) + " " + std::to_string(q.slot64(312)) + " " +
             std::to_string(q.slot64(320));
    };
    open_file(O_ERR, 10, "seq.txt");
    printf("[%s]", position(10).c_str());
    write_record(10, "abc");
    // The record is still in the buffer; SIZE= writes it out first.
    printf("[%lld ", static_cast<long long>(size_on_disk("seq.txt")));
    // The record is 5 bytes. The file held 0 before this inquiry and holds 5 after it. Separate
    // printf calls keep that order, which arguments of one call would not.
    printf("%s ", position(10).c_str());
    printf("%lld]", static_cast<long long>(size_on_disk("seq.txt")));
    // One block serves both ENDFILE and REWIND on unit 10. The size stays 5 through both while the
    // position goes from APPEND to REWIND.
    posn_stmt p = {10, 0x1, &posn_at};
    __f90_endfile(&p);
    printf("[%s]", position(10).c_str());
    __f90_rewind(&p);
    printf("[%s]", position(10).c_str());
    // Stream: POS= is the next byte, after writing out the pending bytes.
    open_file(O_ERR | O_STREAM | O_FORMATTED, 11, "str.txt");
    write_record(11, "12345678");  // a blank, 8 characters and a newline
    // Ten bytes written make SIZE= 10 and the next byte number 11.
    printf("[%s]", position(11).c_str());
  });
  EXPECT_EQ(r.out, "[REWIND -1 0][0 APPEND -1 5 5][APPEND -1 5][REWIND -1 5][APPEND 11 10]");
}

TEST(InquireUnit, StreamPosCountsUnreadInput) {
  auto r = in_dir(temp_dir(), [] {
    // Ten bytes: a record of 4 with its newline, then one of 6.
    std::ofstream("in.txt") << "abc\ndefgh\n";
    open_file(O_ERR | O_STREAM | O_FORMATTED, 10, "in.txt");
    // Each turn inquires first and then reads a record, giving positions 1, 5 and 11. After the
    // first record all 10 bytes have been read from the file but 6 are still unread in the buffer,
    // so the answer must be 10 - 6 + 1 = 5, not 11.
    for (int i = 0; i < 3; ++i) {
      Inq q = Inq::unit(10, ERR | POS | SIZE);
      q.ask(POSITION);
      q.run();
      printf("[%lld %s %lld]", static_cast<long long>(q.slot64(312)), q.answer(POSITION).c_str(),
             static_cast<long long>(q.slot64(320)));
      // One record read as a formatted READ takes it: the whole file is
      // read ahead into the buffer.
      unit_block* u;
      // This takes hold of the unit, which must be let go before the next turn's INQUIRE can have
      // it.
      __f90_get_numbered_unit_a(&u, 10, nullptr);
      u->unit_flags |= UF_LAST_READ;
      if (__f90_read_sf_record(u, 0x3, 10, nullptr) == 0) __f90_release_unit(u);
    }
  });
  EXPECT_EQ(r.out, "[1 REWIND 10][5 ASIS 10][11 APPEND 10]");
}

TEST(InquireUnit, WriteOutFailureKeepsEarlierAnswers) {
  auto r = in_dir("", [] {
    // Writing to /dev/full fails with "no space left", but the short record stays in the buffer,
    // so the failure first shows when SIZE= writes it out.
    open_file(O_ERR, 10, "/dev/full");
    write_record(10, "lost");
    Inq q = Inq::unit(10, ERR | SIZE);
    // The two specifiers lie on either side of SIZE= in the order of answering: ACCESS= is filled
    // before the failure, READ= would come after it.
    q.ask(ACCESS);
    q.ask(READ);
    i32 err = q.run();
    printf("%d %s|%s %s", err, q.answer(ACCESS).c_str(), q.answer(READ).c_str(),
           q.numbers().c_str());
  });
  // Answers after SIZE= are not produced: READ= and RECL= stay as they were.
  EXPECT_EQ(r.out, "28 SEQUENTIAL|- n=10 x=1 o=1 nd=1 nr=-1 rl=- pos=- sz=- pd=-");

  r = in_dir("", [] {
    open_file(O_ERR, 10, "/dev/full");
    write_record(10, "lost");
    // The same failure without ERR must abort. The report then ends with the unit and its file,
    // since the unit is known by this time.
    Inq q = Inq::unit(10, POS | SIZE);
    q.run();
  }, true);
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, std::string(banner) + " Error 28:  No space left on device\n" + location +
                       " Unit:  10\n File:  /dev/full\n");
}

TEST(InquireUnit, UnconnectedUnits) {
  // A unit number from 0 to 2147483647 exists even when nothing is connected, so 99 gives x=1,
  // while -3 and 2147483648 give x=0. With F77 some answers turn from UNDEFINED to UNKNOWN and
  // BLANK= stays unwritten, but PAD= and POSITION=, among others, remain UNDEFINED.
  const struct {
    i64 unit;
    u32 flags;
    std::string expected;
  } cases[] = {
      {-3, 0,
       "UNDEFINED,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN,UNDEFINED,UNKNOWN,,UNDEFINED,UNDEFINED,"
       "UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN | n=-1 "
       "x=0 o=0 nd=0 nr=-1 rl=-1 pos=-1 sz=-1 pd=0"},
      {2147483648, 0,
       "UNDEFINED,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN,UNDEFINED,UNKNOWN,,UNDEFINED,UNDEFINED,"
       "UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN | n=-1 "
       "x=0 o=0 nd=0 nr=-1 rl=-1 pos=-1 sz=-1 pd=0"},
      {99, 0,
       "UNDEFINED,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN,UNDEFINED,UNKNOWN,,UNDEFINED,UNDEFINED,"
       "UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN | n=-1 "
       "x=1 o=0 nd=0 nr=-1 rl=-1 pos=-1 sz=-1 pd=0"},
      {2147483647, 0,
       "UNDEFINED,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN,UNDEFINED,UNKNOWN,,UNDEFINED,UNDEFINED,"
       "UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN | n=-1 "
       "x=1 o=0 nd=0 nr=-1 rl=-1 pos=-1 sz=-1 pd=0"},
      {99, F77,
       "UNKNOWN,UNKNOWN,-,UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,,UNDEFINED,UNDEFINED,UNKNOWN,UNKNOWN,"
       "UNKNOWN,UNKNOWN,UNKNOWN,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN | n=-1 x=1 o=0 nd=0 nr=-1 "
       "rl=-1 pos=-1 sz=-1 pd=0"},
  };
  for (const auto& c : cases) {
    auto r = in_dir("", [&] {
      printf("%s", all_by_unit(c.unit, ERR | c.flags).c_str());
      // The lookup's block does not outlive the statement.
      pthread_mutex_lock(&__f90_io_master_lock);
      // The range is tested first, so find_unit is called just for numbers that can be units, with
      // the master lock held around the search.
      if (c.unit >= 0 && c.unit <= 2147483647 && varn::find_unit(c.unit)) printf(" left behind");
      pthread_mutex_unlock(&__f90_io_master_lock);
    });
    EXPECT_EQ(r.out, c.expected) << c.unit << " " << c.flags;
  }
}

TEST(InquireUnit, SlotsWrittenOnlyWhenAsked) {
  auto r = in_dir(temp_dir(), [] {
    open_file(O_ERR | O_STREAM | O_FORMATTED, 10, "s.txt");
    // Each turn adds at most one flag, and just the matching slot of pos, sz and pd may change.
    // The other six are written without being asked for.
    for (u32 extra : {0u, POS, SIZE, PENDING}) {
      Inq q = Inq::unit(10, ERR | extra);
      q.run();
      // Bytes 304 to 311 and 360 to 375 lie between the slots used here and must keep the fill,
      // hence the 11 in each expected line.
      printf("[%s|%d%d]", q.numbers().c_str(), q.untouched(304, 8), q.untouched(360, 16));
    }
    Inq q = Inq::unit(-1, ERR);
    q.run();
    printf("[%s]", q.numbers().c_str());
  });
  EXPECT_EQ(r.out,
            "[n=10 x=1 o=1 nd=1 nr=1 rl=2147483646 pos=- sz=- pd=-|11]"
            "[n=10 x=1 o=1 nd=1 nr=1 rl=2147483646 pos=1 sz=- pd=-|11]"
            "[n=10 x=1 o=1 nd=1 nr=1 rl=2147483646 pos=- sz=0 pd=-|11]"
            "[n=10 x=1 o=1 nd=1 nr=1 rl=2147483646 pos=- sz=- pd=0|11]"
            "[n=-1 x=0 o=0 nd=0 nr=-1 rl=-1 pos=- sz=- pd=-]");
}

TEST(InquireFile, EveryNameOfTheFileFindsItsUnit) {
  // NAME= gives back the text of the inquiry, not the name used in OPEN, cut or padded to the
  // variable. The last text shows the difference between search and answer: the file is found by
  // the part before the NUL, yet all 13 bytes come back, followed by one blank.
  const struct {
    std::string text;
    i32 name_len;
    std::string name;  // the NAME= variable's bytes
  } cases[] = {
      {"data.txt", 12, "data.txt    "},
      {"data.txt   ", 12, "data.txt    "},
      {"data.txt   ", 9, "data.txt "},
      {"data.txt", 4, "data"},
      {"./data.txt", 12, "./data.txt  "},
      {"sym", 6, "sym   "},
      {"hard", 4, "hard"},
      {"sub/../data.txt", 15, "sub/../data.txt"},
      {std::string("data.txt\0junk", 13), 14, std::string("data.txt\0junk ", 14)},
  };
  std::string dir = temp_dir();
  { std::ofstream(dir + "/data.txt") << "x\n"; }
  // The symbolic and the hard link both lead to the inode of data.txt, so the search must find
  // unit 42 through them although the names differ.
  symlink("data.txt", (dir + "/sym").c_str());
  link((dir + "/data.txt").c_str(), (dir + "/hard").c_str());
  mkdir((dir + "/sub").c_str(), 0755);
  for (const auto& c : cases) {
    auto r = in_dir(dir, [&] {
      open_file(O_ERR, 42, "data.txt");
      Inq q = Inq::file(c.text);
      q.ask(NAME, c.name_len);
      q.ask(ACCESS);
      i32 err = q.run();
      printf("%d %s|%s", err, q.answer(ACCESS).c_str(), q.numbers().c_str());
      // One byte more than the variable's length is taken; the '#' in the expected text shows that
      // nothing was written past the end.
      std::string name = q.raw(NAME, c.name_len + 1);
      printf("|");
      // fwrite is needed because printf would stop at the NUL inside one of the names.
      fwrite(name.data(), 1, name.size(), stdout);
    });
    EXPECT_EQ(r.out, "0 SEQUENTIAL|n=42 x=1 o=1 nd=1 nr=-1 rl=2147483646 pos=- sz=- pd=-|" +
                         c.name + "#")
        << c.text;
  }
  // By its absolute name, too.
  auto r = in_dir(dir, [&] {
    open_file(O_ERR, 42, "data.txt");
    // The directory name has 20 characters and "/hard" adds 5, so the usual length of 20 would cut
    // the 25-character name.
    printf("%s", all_by_file(dir + "/hard", ERR, 48).c_str());
  });
  EXPECT_EQ(r.out,
            "SEQUENTIAL,READWRITE,NULL,NONE,NO,FORMATTED,YES," + dir +
                "/hard,YES,REWIND,YES,YES,YES,NO,YES,NO,POINT,UNDEFINED,NO | n=42 x=1 o=1 nd=1 "
                "nr=-1 rl=2147483646 pos=-1 sz=2 pd=0");
}

TEST(InquireFile, PreconnectedUnitByItsDeviceName) {
  // Standard output is a pipe here: its device and inode lead to unit 6,
  // which has no file name of its own.
  auto r = in_dir("", [] {
    Inq q = Inq::file("/dev/stdout", ERR | SIZE);
    // The name asked with comes back, although the same unit inquired by number answers NAME= with
    // blanks.
    q.ask(NAME);
    q.ask(ACTION);
    i32 err = q.run();
    printf("%d %s %s %s", err, q.answer(NAME).c_str(), q.answer(ACTION).c_str(),
           q.numbers().c_str());
  });
  EXPECT_EQ(r.out, "0 /dev/stdout WRITE n=6 x=1 o=1 nd=0 nr=-1 rl=81 pos=- sz=0 pd=-");
}

TEST(InquireFile, FilesWithoutUnit) {
  const char* unconnected =
      "UNDEFINED,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN,UNDEFINED,UNKNOWN,%s,UNDEFINED,UNDEFINED,"
      "UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN | n=-1 "
      "x=%d o=0 nd=1 nr=-1 rl=-1 pos=-1 sz=-1 pd=0";
  const char* unconnected_f77 =
      "UNKNOWN,UNKNOWN,-,UNKNOWN,UNKNOWN,UNKNOWN,UNKNOWN,%s,UNDEFINED,UNDEFINED,UNKNOWN,UNKNOWN,"
      "UNKNOWN,UNKNOWN,UNKNOWN,UNDEFINED,UNDEFINED,UNDEFINED,UNKNOWN | n=-1 x=%d o=0 nd=1 nr=-1 "
      "rl=-1 pos=-1 sz=-1 pd=0";
  // A dangling link exists in its own right, so it gives 1. A path that goes through a plain file
  // is just a file that does not exist, not an error, and so are an empty and an all-blank name.
  const struct {
    const char* text;
    u32 flags;
    const char* form;
    int exist;
  } cases[] = {
      {"data.txt", 0, unconnected, 1},     {"data.txt", F77, unconnected_f77, 1},
      {"missing", 0, unconnected, 0},      {"dangling", 0, unconnected, 1},
      {"data.txt/x", 0, unconnected, 0},   {"", 0, unconnected, 0},
      {"   ", 0, unconnected, 0},
  };
  std::string dir = temp_dir();
  { std::ofstream(dir + "/data.txt") << "x\n"; }
  symlink("nowhere", (dir + "/dangling").c_str());
  for (const auto& c : cases) {
    auto r = in_dir(dir, [&] {
      // Another file is connected, so the search has a unit to look at and must reject it.
      open_file(O_ERR, 10, "other.txt");
      printf("%s", all_by_file(c.text, ERR | c.flags).c_str());
    });
    // The answer has its trailing blanks dropped, so the expected name must lose them too; the
    // all-blank name becomes empty.
    std::string name = c.text;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    char expected[1024];
    snprintf(expected, sizeof expected, c.form, name.c_str(), c.exist);
    EXPECT_EQ(r.out, expected) << c.text;
  }
}

TEST(InquireFile, SearchCoversSmallTableBucketsAndChains) {
  // Units 200, 1224 and 2248 share bucket 200: the newest block is in the
  // front slot, the older ones on the chain.
  auto r = in_dir(temp_dir(), [] {
    // The bucket is the number modulo 1024: 1023 and 2047 share bucket 1023, and 5000 falls in
    // 904. Unit 3 is below 128 and so in the small table.
    const i64 units[] = {3, 200, 1224, 2248, 1023, 2047, 5000};
    for (i64 n : units) open_file(O_ERR, n, 'f' + std::to_string(n));
    for (i64 n : units) {
      // The "./" makes the text differ from the name in OPEN, so a match must come from the file
      // itself.
      Inq q = Inq::file("./f" + std::to_string(n));
      q.run();
      printf("%lld ", static_cast<long long>(q.slot64(24)));
    }
  });
  EXPECT_EQ(r.out, "3 200 1224 2248 1023 2047 5000 ");

  // One file on several units: the lowest below 128, else the first in
  // bucket order, front slot before chain.
  const struct {
    std::vector<i64> units;  // in the order of OPEN
    i64 found;
  } cases[] = {
      {{300, 100, 7}, 7},
      {{2047, 1025}, 1025},
      {{200, 1224}, 1224},
      {{1224, 200}, 200},
      {{200, 1224, 2248, 129}, 129},
  };
  for (const auto& c : cases) {
    r = in_dir(temp_dir(), [&] {
      // The file is there before the first OPEN, so each unit connects to the same inode.
      std::ofstream("shared").flush();
      for (i64 n : c.units) open_file(O_ERR, n, "shared");
      Inq q = Inq::file("shared");
      q.run();
      printf("%lld", static_cast<long long>(q.slot64(24)));
    });
    EXPECT_EQ(r.out, std::to_string(c.found)) << c.found;
  }
}

TEST(InquireFile, UnitClosedWhileWaitedFor) {
  // The search finds unit 10 while another thread holds it; that thread
  // closes it before letting go, so the choice no longer holds and the
  // search is made again.
  auto r = in_dir(temp_dir(), [] {
    open_file(O_ERR, 10, "data.txt");
    unit_block* u;
    // This thread holds unit 10 from here on, so the INQUIRE below must wait for it.
    __f90_get_numbered_unit_a(&u, 10, nullptr);
    std::string got;
    std::thread t([&] {
      Inq q = Inq::file("data.txt");
      q.ask(ACCESS);
      i32 err = q.run();
      got = std::to_string(err) + " " + q.answer(ACCESS) + " " + q.numbers();
    });
    while (__atomic_load_n(&u->waiters, __ATOMIC_ACQUIRE) == 0) sched_yield();
    // Reached once waiters is no longer 0, which shows that the other thread has chosen unit 10
    // and is waiting for it. Closing earlier could let its search start after the close, and the
    // repeated search would not be tested.
    __f90_close_unit_r(10, u, 0);
    // Lets the waiting thread go on, and must come before join(), which would otherwise wait for
    // ever. Only after join() may got be read.
    __f90_release_unit(u);
    t.join();
    printf("%s", got.c_str());
  });
  // The file still exists but has no unit any more, so the second search gives x=1 and o=0.
  EXPECT_EQ(r.out, "0 UNDEFINED n=-1 x=1 o=0 nd=1 nr=-1 rl=-1 pos=- sz=- pd=-");
}

TEST(InquireFile, LongNames) {
  // OPEN takes a name of any length the system takes; INQUIRE finds the
  // unit by the same name.
  std::string dir = temp_dir();
  std::string path;
  // Five directories of 250 characters, each with a slash, and the final "f" make 5 * 251 + 1 =
  // 1256 characters. Each part stays under the usual limit of 255 for one name.
  for (int i = 0; i < 5; ++i) {
    path += std::string(250, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir((dir + "/" + path).c_str(), 0755), 0);
    path += "/";
  }
  path += "f";
  auto r = in_dir(dir, [&] {
    printf("%d ", open_file(O_ERR, 10, path));
    Inq q = Inq::file(path + "    ");
    i32 err = q.run();
    printf("%d %s ", err, q.numbers().c_str());
    // This one is too long for the system: error 36, and no slot is written.
    Inq too_long = Inq::file(std::string(5000, 'z'));
    err = too_long.run();
    printf("%d %s", err, too_long.numbers().c_str());
  });
  EXPECT_EQ(r.out,
            "0 0 n=10 x=1 o=1 nd=1 nr=-1 rl=2147483646 pos=- sz=- pd=- "
            "36 n=- x=- o=- nd=- nr=- rl=- pos=- sz=- pd=-");
}

TEST(InquireErrors, UnassociatedVariables) {
  for (int i = 0; i < nspecifiers; ++i) {
    for (bool by_file : {false, true}) {
      auto r = in_dir("", [&] {
        // Compared after the call: a null address must be reported before this value changes, and
        // before any slot is filled.
        i32 before = __f90_initio_done;
        Inq q = by_file ? Inq::file("x") : Inq::unit(6);
        // This sets the whole word and so must come before ask_all() adds the specifier bits.
        q.flags(ERR | POS | SIZE | PENDING);  // no variables: nothing to check
        q.ask_all();
        q.ask_null(i);
        // With the last specifier null as well, the error number must still be that of row i, the
        // first null one in table order. The last row has no later one to add.
        if (i + 1 < nspecifiers) q.ask_null(nspecifiers - 1);  // a later one is not reported
        i32 err = q.run();
        printf("%d %s %d", err, q.numbers().c_str(), __f90_initio_done == before);
      });
      EXPECT_EQ(r.out, std::to_string(specifiers[i].unassociated) +
                           " n=- x=- o=- nd=- nr=- rl=- pos=- sz=- pd=- 1")
          << specifiers[i].name << by_file;
    }
  }
  auto r = in_dir("", [] {
    Inq q = Inq::file("x");
    // FILE= is checked before the specifiers: both addresses are null and the answer is 1117, not
    // ACCESS's 1111.
    q.ask_null(ACCESS);
    q.file_null();
    printf("%d", q.run());
  });
  EXPECT_EQ(r.out, "1117");
}

TEST(InquireErrors, Reports) {
  std::string dir = temp_dir();
  // The two links point at each other, so following either one never ends and gives error 40.
  symlink("loop2", (dir + "/loop1").c_str());
  symlink("loop1", (dir + "/loop2").c_str());
  const struct {
    const char* what;
    std::function<void()> run;
    i32 returned;
    std::string message;
  } cases[] = {
      {"ACCESS by unit",
       [] {
         // Flags of 0 leave out ERR, so run() must not return. The printf around it would show up
         // in r.out, which is expected to be empty.
         Inq q = Inq::unit(6, 0);
         q.ask_null(ACCESS);
         q.ask_null(BLANK);
         printf("%d", q.run());
       },
       1111, " Error 1111:  unassociated ACCESS specifier\n"},
      {"STREAM by file",
       [] {
         Inq q = Inq::file("x", 0);
         q.ask_null(STREAM);
         printf("%d", q.run());
       },
       1176, " Error 1176:  unassociated STREAM specifier\n"},
      {"FILE",
       [] {
         Inq q = Inq::file("x", 0);
         q.file_null();
         printf("%d", q.run());
       },
       1117, " Error 1117:  unassociated FILE specifier\n"},
      {"symbolic link loop",
       [] {
         Inq q = Inq::file("loop1", 0);
         q.ask(ACCESS);
         printf("%d", q.run());
       },
       40, " Error 40:  Too many levels of symbolic links\n"},
      {"name too long",
       [] {
         // A single name of 300 characters is over the usual limit of 255, though the path as a
         // whole is short.
         Inq q = Inq::file(std::string(300, 'n'), 0);
         printf("%d", q.run());
       },
       36, " Error 36:  File name too long\n"},
  };
  for (const auto& c : cases) {
    // Without error return: the report and abort.
    auto r = in_dir(dir, c.run, true);
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, std::string(banner) + c.message + location) << c.what;
  }
  // With error return: the number, and the block untouched.
  const char* names[] = {"loop1", "loop2/x", nullptr};
  for (const char** n = names; *n; ++n) {
    auto r = in_dir(dir, [&] {
      Inq q = Inq::file(*n);
      q.ask(ACCESS);
      i32 err = q.run();
      printf("%d %s %s", err, q.answer(ACCESS).c_str(), q.numbers().c_str());
    });
    EXPECT_EQ(r.out, "40 - n=- x=- o=- nd=- nr=- rl=- pos=- sz=- pd=-") << *n;
  }
}

}  // namespace
