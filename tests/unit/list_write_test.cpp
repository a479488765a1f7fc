// List-directed output to external units: exact bytes of the records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "child.h"
#include "hand_unit.h"
#include "refuse_syscall.h"
#include "undo_initio.h"
#include "io.h"
#include "unit.h"

namespace {

const source_location print_at = {19, 3, "p.f90"};
const source_location write_at = {25, 4, "w.f90"};

using Items = std::function<void(list_write_stmt*)>;

// n copies of c. Const, so that " " + repeat(n, c) appends to a new string
// instead of inserting into the temporary, where GCC 12 warns falsely
// (-Wrestrict).
const std::string repeat(size_t n, char c) { return std::string(n, c); }

// PRINT * with the given items, run in a fresh child; returns its stdout.
testsupport::ChildResult print(const Items& items, u32 flags = 0) {
  // Exit code 90 means that the statement did not start, 91 that it did not end. The return codes
  // of the items are not looked at here, so a failing item shows up in the output or at the end of
  // the statement.
  return testsupport::run_in_child([&] {
    list_write_stmt s = {SF_UNIT_STAR | flags, &print_at, 0, nullptr};
    if (__f90_sslw(&s)) _exit(90);
    items(&s);
    if (__f90_eslw(&s)) _exit(91);
  });
}

using hand_unit::slurp;

// The closure keeps its own copy of the text, so it may outlive the argument; several callers pass
// a temporary. The size is passed explicitly, with no reliance on a terminating NUL.
auto ch(const std::string& t) {
  return [t](list_write_stmt* s) { ASSERT_EQ(__f90_slw_ch(s, t.data(), static_cast<i64>(t.size())), 0); };
}

// Each row runs in its own child, so no row starts with a record or column left by another. The
// rows fix the separator rule: a blank goes between two values unless both are character values
// without delimiters. An empty first character value adds nothing, so the 5 after it still has
// just the leading blank.
TEST(ListWrite, ItemsOnStandardOutput) {
  const struct {
    const char* name;
    Items items;
    std::string out;
  } cases[] = {
      {"hello", [](auto s) { __f90_slw_ch(s, "Hello", 5); __f90_slw_i4(s, 42); }, " Hello 42\n"},
      {"empty list", [](auto) {}, " \n"},
      {"i4 extremes",
       [](auto s) { __f90_slw_i4(s, -2147483647 - 1); __f90_slw_i4(s, 2147483647); __f90_slw_i4(s, 0); },
       " -2147483648 2147483647 0\n"},
      {"i8 extremes",
       [](auto s) { __f90_slw_i8(s, INT64_MIN); __f90_slw_i8(s, INT64_MAX); },
       " -9223372036854775808 9223372036854775807\n"},
      {"unsigned extremes",
       [](auto s) { __f90_slw_u4(s, 4294967295u); __f90_slw_u8(s, UINT64_MAX); __f90_slw_u8(s, 0); },
       " 4294967295 18446744073709551615 0\n"},
      {"logicals",
       [](auto s) {
         // A logical is true when any bit of the passed value is set, not just the lowest one. The
         // -1 here and the two wide values below all have to print T.
         __f90_slw_l1(s, 1); __f90_slw_l1(s, 0); __f90_slw_l4(s, -1); __f90_slw_l4(s, 0);
         // Here 1 << 32 has its low 32 bits zero and 0x100 its low byte zero. Narrowing either
         // value before the test for zero would print F instead of T.
         __f90_slw_l8(s, i64{1} << 32); __f90_slw_l8(s, 0); __f90_slw_l1(s, 0x100);
       },
       " T F T F T F T\n"},
      {"adjacent characters", [](auto s) { __f90_slw_ch(s, "ab", 2); __f90_slw_ch(s, "cd", 2); }, " abcd\n"},
      {"character number character",
       [](auto s) { __f90_slw_ch(s, "ab", 2); __f90_slw_i4(s, 1); __f90_slw_ch(s, "cd", 2); },
       " ab 1 cd\n"},
      {"empty first character", [](auto s) { __f90_slw_ch(s, "", 0); __f90_slw_i4(s, 5); }, " 5\n"},
      {"empty character after number",
       [](auto s) { __f90_slw_i4(s, 5); __f90_slw_ch(s, "", 0); __f90_slw_ch(s, "x", 1); },
       " 5 x\n"},
  };
  // The exit code is checked beside the text, because a statement could write the right bytes and
  // still fail at its end.
  for (const auto& c : cases) {
    auto r = print(c.items);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_TRUE(r.exited && r.exit_code == 0) << c.name << r.err;
  }
}

// The record length in force is 81 columns with the leading blank included, so 200 characters
// split into 80, 80 and 40. Each continuation record of a value without delimiters gets a blank of
// its own.
TEST(ListWrite, LongValueSplitsAtLineLength) {
  std::string v(200, 'x');
  auto r = print(ch(v));
  EXPECT_EQ(r.out, " " + repeat(80, 'x') + "\n " + repeat(80, 'x') + "\n " +
                       repeat(40, 'x') + "\n");
  // A value that does not fit moves whole to the next record: 1 + 70 + 10
  // fits, 1 + 70 + 11 does not.
  r = print([](auto s) {
    std::string a(69, 'a');
    __f90_slw_ch(s, a.data(), 69);
    __f90_slw_i8(s, 1234567890);  // 10 characters and its blank: 81
  });
  // The blank and the 69 letters take columns 1 to 70, and the separator and ten digits take 71 to
  // 81, which exactly fills the record.
  EXPECT_EQ(r.out, " " + repeat(69, 'a') + " 1234567890\n");
  r = print([](auto s) {
    std::string a(70, 'a');
    __f90_slw_ch(s, a.data(), 70);
    __f90_slw_i8(s, 1234567890);
  });
  // With one letter more the number would end in column 82. The first record is ended without a
  // trailing blank, and the number follows the leading blank of the next one.
  EXPECT_EQ(r.out, " " + repeat(70, 'a') + "\n 1234567890\n");
}

TEST(ListWrite, NoLeadingBlankFlag) {
  auto r = print([](auto s) { __f90_slw_i4(s, 7); }, LW_NO_LEADING_BLANK);
  EXPECT_EQ(r.out, "7\n");
}

// A unit connected by hand as OPEN would, so that RECL and DELIM can be set.
struct UnitFile {
  // A child shares no memory with the test, so tests that inspect the file afterwards have the
  // child print this path and read it from the captured output.
  std::string path;
  // Points to the unit's block in the process that called connect. The tests use it there to reach
  // the descriptor or to preset state.
  unit_block* u = nullptr;
};

// The extra flags are added to the default ones, so a caller cannot clear a default flag here;
// tests that need one cleared change the block later. Callers run __f90_initio_a first.
UnitFile connect(i64 n, i64 recl, u32 extra_flags) {
  hand_unit::settings h;
  h.unit = n;
  h.recl = recl;
  h.unit_flags |= extra_flags;
  const hand_unit::connected c = hand_unit::connect(h);
  return {c.path, c.u};
}

// WRITE (30, *) on a hand-connected unit in a child; returns the file bytes.
std::string write_to_unit(i64 recl, u32 unit_flags, const Items& items, u32 stmt_flags = 0) {
  // The unit number stays at its default. Unit flags are added to the defaults, while the
  // statement flags replace whatever the settings held.
  hand_unit::settings h;
  h.recl = recl;
  h.unit_flags |= unit_flags;
  h.stmt_flags = stmt_flags;
  // The callback both writes the items and ends the statement, so the items passed in must not
  // call __f90_eslw themselves.
  return hand_unit::write(h, &write_at, [&](list_write_stmt* s) {
    items(s);
    if (__f90_eslw(s)) _exit(91);
  });
}

// UF_DELIM alone selects the apostrophe, and UF_DELIM_QUOTE together with it the quotation mark.
// Inside a value only the delimiter in use is doubled, so it's becomes 'it''s' with apostrophes
// but stays as it is between quotation marks. Delimited values are separated by a blank, where
// plain character values would join.
TEST(ListWrite, Delimiters) {
  const u32 apos = UF_DELIM, quote = UF_DELIM | UF_DELIM_QUOTE;
  EXPECT_EQ(write_to_unit(100, apos, ch("it's")), " 'it''s'\n");
  EXPECT_EQ(write_to_unit(100, quote, ch("it's")), " \"it's\"\n");
  EXPECT_EQ(write_to_unit(100, quote, ch("say \"hi\"")), " \"say \"\"hi\"\"\"\n");
  EXPECT_EQ(write_to_unit(100, apos, [](auto s) { __f90_slw_ch(s, "", 0); __f90_slw_ch(s, "", 0); }),
            " '' ''\n");
  EXPECT_EQ(write_to_unit(100, apos, [](auto s) { __f90_slw_ch(s, "ab", 2); __f90_slw_ch(s, "cd", 2); }),
            " 'ab' 'cd'\n");
}

// The blank, the opening apostrophe and 79 characters fill the 81 columns. The next record holds
// 81 characters with no blank in front, since a blank there would read as part of the value, and
// 200 - 79 - 81 leaves 40 for the last.
TEST(ListWrite, DelimitedValueSplitsWithoutBlanks) {
  std::string v(200, 'y');
  std::string expect = " '" + repeat(79, 'y') + "\n" + repeat(81, 'y') + "\n" +
                       repeat(40, 'y') + "'\n";
  EXPECT_EQ(write_to_unit(81, UF_DELIM, ch(v)), expect);
  // A doubled delimiter that would start in the last column moves whole.
  std::string w = std::string(78, 'z') + "'" + "q";
  // The blank, the apostrophe and 78 letters end in column 80. One column is left but the doubled
  // apostrophe needs two, and splitting the pair would break it, so both go to the next record.
  EXPECT_EQ(write_to_unit(81, UF_DELIM, ch(w)),
            " '" + repeat(78, 'z') + "\n''q'\n");
}

TEST(ListWrite, RecordTooLong) {
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    // With RECL 1 the leading blank uses up the whole record, so even a one-digit number needs two
    // columns and cannot fit on a fresh record either.
    connect(31, 1, 0);
    list_write_stmt s = {SF_ERR_RETURN, &write_at, 31, nullptr};
    if (__f90_sslw(&s)) _exit(90);
    _exit(__f90_slw_i4(&s, 5) == 1010 ? 0 : 1);
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0);
  r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    // Three digits and the leading blank need four columns, one more than RECL. Without
    // SF_ERR_RETURN the item does not come back: it reports the error and aborts, so the exit code
    // 1 below would mean that no error was raised.
    UnitFile f = connect(31, 3, 0);
    list_write_stmt s = {0, &write_at, 31, nullptr};
    __f90_sslw(&s);
    __f90_slw_i4(&s, 123);
    _exit(1);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  // The comparison starts after the banner. The file name differs from run to run, so it is cut
  // out of the report itself: 15 characters of fixed prefix and 6 that vary make the 21.
  EXPECT_EQ(r.err.substr(r.err.find(" Error")),
            " Error 1010:  record too long\n"
            " Location:  the WRITE statement at line 4 of \"w.f90\"\n"
            " Unit:  31\n File:  " +
                r.err.substr(r.err.find("/tmp/varn-hand-"), 21) + "\n");
}

// SF_F77_WRITE changes the spacing: a number or logical is preceded by two blanks on top of the
// leading blank of the record, so the first 1 stands in column 4. A one-byte logical prints as 1
// or 0, while a four-byte one prints as T or F. Character values get no separator.
TEST(ListWrite, CompatibleLayout) {
  EXPECT_EQ(write_to_unit(2147483646, 0,
                          [](auto s) {
                            __f90_slw_i4(s, 1);
                            __f90_slw_l1(s, 1);
                            __f90_slw_l1(s, 0);
                            __f90_slw_ch(s, "ab", 2);
                            __f90_slw_l4(s, 1);
                            __f90_slw_u4(s, 9);
                          },
                          SF_F77_WRITE),
            "   1  1  0ab  T  9\n");
  // Records break at the line width of 80; a line that only holds its
  // leading blank is not ended.
  std::string long_text(100, 'c');
  // The 100 characters exceed the line width, but nothing except the leading blank stands before
  // them. The value is therefore written whole on that line, neither moved nor split.
  EXPECT_EQ(write_to_unit(2147483646, 0, ch(long_text), SF_F77_WRITE), " " + long_text + "\n");
  // The blank and 70 letters take 71 columns, and two blanks with eight digits would reach 81,
  // past the width of 80. The new line has its own leading blank before the two blanks, which
  // gives three in front of the number.
  EXPECT_EQ(write_to_unit(2147483646, 0,
                          [](auto s) {
                            std::string a(70, 'a');
                            __f90_slw_ch(s, a.data(), 70);
                            __f90_slw_i8(s, 12345678);
                          },
                          SF_F77_WRITE),
            " " + repeat(70, 'a') + "\n   12345678\n");
}

TEST(ListWrite, ImplicitOpenOfUnit17) {
  // The template has to be a writable array because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/varn-io-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  { std::ofstream(dir + "/fort.17") << "old contents that must go\n"; }
  testsupport::ChildOptions o;
  // The implicit open uses the relative name fort.17, so the child's working directory decides
  // which file is hit. A fresh directory keeps parallel runs apart.
  o.cwd = dir;
  auto r = testsupport::run_in_child(
      [] {
        list_write_stmt s = {0, &write_at, 17, nullptr};
        __f90_sslw(&s);
        __f90_slw_ch(&s, "x", 1);
        __f90_eslw(&s);
        __f90_cleanup();
        // The block is read after __f90_cleanup, so the printed settings are those that the
        // implicit open gave the unit and that cleanup left in place.
        unit_block* u = s.ub;
        printf("%#x %lld %lld %s", static_cast<u32>(u->unit_flags), static_cast<long long>(u->recl),
               static_cast<long long>(u->inquire_recl), u->file_name);
      },
      o);
  EXPECT_EQ(r.out, "0x203e01 2147483646 2147483646 fort.17");
  EXPECT_EQ(slurp(dir + "/fort.17"), " x\n");
}

// The same failing start is run twice: first with SF_ERR_RETURN, which hands back 1148, then
// without it, which reports and aborts. The second run reaches the open again because the first
// left no connected unit behind.
TEST(ListWrite, ImplicitOpenOfDirectory) {
  char tmpl[] = "/tmp/varn-io-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  mkdir((dir + "/fort.17").c_str(), 0755);
  testsupport::ChildOptions o;
  o.cwd = dir;
  auto r = testsupport::run_in_child(
      [] {
        list_write_stmt s = {SF_ERR_RETURN, &write_at, 17, nullptr};
        printf("%d", __f90_sslw(&s));
        unit_block* u;
        __f90_get_numbered_unit_r(&u, 17);  // the failed block is gone
        // A zero prints as plain 0 with this format, without the 0x prefix, which is why the
        // expected text ends in " 0".
        printf(" %#x", static_cast<u32>(u->unit_flags));
        __f90_release_unit(u);
        s.flags = 0;
        __f90_sslw(&s);
      },
      o);
  EXPECT_EQ(r.out, "1148 0");
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
            " Error 1148:  attempting to open a directory\n"
            " Location:  the WRITE statement at line 4 of \"w.f90\"\n"
            " Unit:  17\n File:  fort.17\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// Write errors are returned or reported with the unit and file lines.
TEST(ListWrite, FullDevice) {
  char tmpl[] = "/tmp/varn-io-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // Every write to /dev/full fails with ENOSPC, so the link turns an ordinary implicit open into a
  // unit whose output cannot be stored.
  ASSERT_EQ(symlink("/dev/full", (dir + "/fort.17").c_str()), 0);
  testsupport::ChildOptions o;
  o.cwd = dir;
  auto r = testsupport::run_in_child(
      [] {
        // The value is large so that data is written out during the item call. The error then
        // comes back from the item rather than from the end of the statement, and it is the plain
        // errno value.
        std::string big(100000, 'f');
        list_write_stmt s = {SF_ERR_RETURN, &write_at, 17, nullptr};
        __f90_sslw(&s);
        printf("%d", __f90_slw_ch(&s, big.data(), static_cast<i64>(big.size())));
        // The unit can be used again after the returned error. This second statement meets the
        // same error without SF_ERR_RETURN and ends the child with a report.
        s.flags = 0;
        __f90_sslw(&s);
        __f90_slw_ch(&s, big.data(), static_cast<i64>(big.size()));
      },
      o);
  EXPECT_EQ(r.out, std::to_string(ENOSPC));
  EXPECT_EQ(r.err, std::string("\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 28:  ") +
                       strerror(ENOSPC) +
                       "\n Location:  the WRITE statement at line 4 of \"w.f90\"\n"
                       " Unit:  17\n File:  fort.17\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

TEST(ListWrite, ClosedPipe) {
  auto r = testsupport::run_in_child([] {
    // Without this the write would kill the child with SIGPIPE before the library saw an error.
    // Ignored, the signal turns into an EPIPE result that can be reported.
    signal(SIGPIPE, SIG_IGN);
    int p[2];
    if (pipe(p) != 0) _exit(80);
    // This is the sole read end, so closing it before the statement makes writes to the pipe fail.
    // The dup2 below then puts the write end in place of standard output.
    close(p[0]);
    dup2(p[1], 1);
    std::string big(100000, 'p');
    list_write_stmt s = {SF_UNIT_STAR, &print_at, 0, nullptr};
    __f90_sslw(&s);
    __f90_slw_ch(&s, big.data(), static_cast<i64>(big.size()));
    __f90_eslw(&s);
    _exit(0);
  });
  EXPECT_EQ(r.err, std::string("\n ******  FORTRAN RUN-TIME SYSTEM  ******\n Error 32:  ") +
                       strerror(EPIPE) +
                       "\n Location:  the PRINT statement at line 3 of \"p.f90\"\n"
                       " Unit:  *\n File:  standard output\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

// The printed codes follow the order of the calls. On unit 32 each step restores the flag cleared
// before it and clears another, so that each code has one cause: no UF_WRITE gives 1028, no
// UF_FORMATTED 1002 and no UF_SEQUENTIAL 1005. The later calls use other units and are not
// affected by the flag left cleared.
TEST(ListWrite, StartErrors) {
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    connect(32, 100, 0);
    unit_block* u;
    __f90_get_numbered_unit_a(&u, 32, nullptr);
    u->unit_flags &= ~UF_WRITE;
    // The block is fetched to change a flag and given back before the statement starts, as the
    // statement takes the unit itself.
    __f90_release_unit(u);
    list_write_stmt s = {SF_ERR_RETURN, &write_at, 32, nullptr};
    printf("%d", __f90_sslw(&s));
    __f90_get_numbered_unit_a(&u, 32, nullptr);
    u->unit_flags |= UF_WRITE;
    u->unit_flags &= ~UF_FORMATTED;
    __f90_release_unit(u);
    printf(" %d", __f90_sslw(&s));
    __f90_get_numbered_unit_a(&u, 32, nullptr);
    u->unit_flags |= UF_FORMATTED;
    u->unit_flags &= ~UF_SEQUENTIAL;
    __f90_release_unit(u);
    printf(" %d", __f90_sslw(&s));
    // Unit 33 is not connected, and an asynchronous start on it gives 1213. On a connected unit
    // the same flag gives 1214, as ErrorsReleaseTheUnitOnce shows.
    s.flags = SF_ERR_RETURN | SF_ASYNC;
    s.unit = 33;
    printf(" %d", __f90_sslw(&s));
    s.flags = SF_ERR_RETURN | SF_UNIT_STAR;
    // A position cannot be combined with the star unit, which gives 1153. The call below fails
    // differently, with 1169, because unit 34 is not connected.
    printf(" %d", __f90_sslw_pos(&s, 1));
    s.flags = SF_ERR_RETURN;
    s.unit = 34;
    printf(" %d", __f90_sslw_pos(&s, 1));
    s.unit = -5;
    printf(" %d", __f90_sslw(&s));
  });
  EXPECT_EQ(r.out, "1028 1002 1005 1213 1153 1169 1001");
}

// Records of two threads' statements on one unit never interleave.
TEST(ListWrite, ThreadsKeepRecordsWhole) {
  std::string path;
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    // The huge RECL keeps a statement's 20 values, 40 columns in all, in one record. A line that
    // matches neither pattern then means mixed output and not an ordinary split.
    UnitFile f = connect(40, 2147483646, 0);
    auto writer = [](int id) {
      for (int i = 0; i < 2000; ++i) {
        list_write_stmt s = {0, &write_at, 40, nullptr};
        __f90_sslw(&s);
        // The unit has to stay with one thread from the start of the statement to its end. If it
        // were given up between items, the other thread's digits could land in this record.
        for (int k = 0; k < 20; ++k) __f90_slw_i4(&s, id);
        __f90_eslw(&s);
      }
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    __f90_cleanup();
    printf("%s", f.path.c_str());
  });
  std::string bytes = slurp(r.out);
  unlink(r.out.c_str());
  std::string one, two;
  for (int k = 0; k < 20; ++k) one += " 1", two += " 2";
  one += "\n";
  two += "\n";
  size_t ones = 0, twos = 0;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    // getline strips the newline, so it is put back before the comparison with the full records.
    // The order in which the two threads' records appear is left open.
    line += "\n";
    if (line == one)
      ++ones;
    else if (line == two)
      ++twos;
    else
      ADD_FAILURE() << "mixed record: " << line;
  }
  EXPECT_EQ(ones, 2000u);
  EXPECT_EQ(twos, 2000u);
}

TEST(ListWrite, StreamPosition) {
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    UnitFile f = connect(41, 2147483646, UF_STREAM);
    // The bytes go straight to the descriptor, so the file has content that the unit did not
    // write. Its 7 bytes make 8 the highest valid position: 0 and 9 are refused with 1171.
    if (write(f.u->fd, "abcdef\n", 7) != 7) _exit(80);
    list_write_stmt s = {SF_ERR_RETURN, &write_at, 41, nullptr};
    printf("%d", __f90_sslw_pos(&s, 0));
    printf(" %d", __f90_sslw_pos(&s, 9));
    printf(" %d", __f90_sslw_pos(&s, 3));
    __f90_slw_i4(&s, 5);
    __f90_eslw(&s);
    __f90_cleanup();
    printf(" %s", f.path.c_str());
  });
  // The codes contain blanks and the path comes last, so the last blank separates the two.
  auto sp = r.out.rfind(' ');
  EXPECT_EQ(r.out.substr(0, sp), "1171 1171 0");
  // No truncation on this path: the rest of the old record stays.
  EXPECT_EQ(slurp(r.out.substr(sp + 1)), "ab 5\nf\n");
}


// Statement flags and unit settings that change the bytes of a record.
TEST(ListWrite, FlagsAndUnitSettings) {
  const std::string a80(80, 'a'), a81(81, 'a');
  const struct {
    const char* name;
    u32 stmt_flags;
    Items items;
    std::string out;
  } on_stdout[] = {
      {"0x200 joins a character value to a number", LW_AFTER_CHAR2,
       [](auto s) { __f90_slw_i4(s, 5); __f90_slw_ch(s, "ab", 2); }, " 5ab\n"},
      {"0x40 with a long value", LW_NO_LEADING_BLANK, ch(std::string(200, 'x')),
       repeat(81, 'x') + "\n " + repeat(80, 'x') + "\n " + repeat(39, 'x') + "\n"},
      {"0x40: no blank at the head of a record the character item opens", LW_NO_LEADING_BLANK,
       [a81](auto s) { __f90_slw_ch(s, a81.data(), 81); __f90_slw_ch(s, "b", 1); },
       a81 + "\nb\n"},
      {"the head of a record opened by the character item", 0,
       [a80](auto s) { __f90_slw_ch(s, a80.data(), 80); __f90_slw_ch(s, "b", 1); },
       " " + a80 + "\n b\n"},
      {"separator that would end the record", 0,
       [a80](auto s) {
         // The letters end in column 78 and the number in column 80. A separator in column 81
         // would leave no room for the c, so the record ends after the 1 and the blank moves to
         // the head of the next.
         __f90_slw_ch(s, a80.data(), 77);
         __f90_slw_i4(s, 1);  // ends in column 80
         __f90_slw_ch(s, "c", 1);
       },
       " " + repeat(77, 'a') + " 1\n c\n"},
      {"negative length first", 0, [](auto s) { __f90_slw_ch(s, "zz", -3); __f90_slw_i4(s, 4); },
       " 4\n"},
  };
  for (const auto& c : on_stdout) {
    auto r = print(c.items, c.stmt_flags);
    EXPECT_EQ(r.out, c.out) << c.name;
  }
  const u32 apos = UF_DELIM;
  const struct {
    const char* name;
    i64 recl;
    u32 unit_flags;
    Items items;
    std::string out;
    // Comes last and has a default, so rows without statement flags can leave it out.
    u32 stmt_flags = 0;
  } on_units[] = {
      {"print form", 100, UF_PRINT, [](auto s) { __f90_slw_i4(s, 5); __f90_slw_i4(s, 6); }, "5 6\n"},
      {"empty delimited first value", 100, apos, ch(""), " ''\n"},
      {"empty delimited after a number", 100, apos,
       [](auto s) { __f90_slw_i4(s, 1); __f90_slw_ch(s, "", -1); }, " 1 ''\n"},
      {"closing delimiter on the next record", 81, apos, ch(std::string(79, 'y')),
       " '" + repeat(79, 'y') + "\n'\n"},
      {"doubled delimiter just fits", 81, apos, ch(std::string(77, 'z') + "'"),
       " '" + repeat(77, 'z') + "''\n'\n"},
      {"RECL 1 drops an empty value", 1, 0, ch(""), " \n"},
      {"values of RECL - 1 characters", 5, 0,
       [](auto s) { __f90_slw_i4(s, 1234); __f90_slw_i4(s, 5678); }, " 1234\n 5678\n"},
      {"compatible character value moves to a new line", 2147483646, 0,
       [](auto s) {
         // The blank and the first value take 51 columns, and 40 more would reach 91, past the
         // line width of 80. Unlike a value on an otherwise blank line, the second one moves whole
         // to a new line.
         std::string a(50, 'a'), b(40, 'b');
         __f90_slw_ch(s, a.data(), 50);
         __f90_slw_ch(s, b.data(), 40);
       },
       " " + repeat(50, 'a') + "\n " + repeat(40, 'b') + "\n", SF_F77_WRITE},
  };
  // With RECL 81, 79 letters leave no column for the closing apostrophe. With 77 letters the
  // doubled one takes columns 80 and 81, so the closing one again stands alone on the next record.
  for (const auto& c : on_units) {
    EXPECT_EQ(write_to_unit(c.recl, c.unit_flags, c.items, c.stmt_flags), c.out) << c.name;
  }
}

// An item fits if its text and the leading blank together stay within RECL: 1234 needs exactly 5
// columns, 12345 needs 6. An empty value needs no room beyond the blank and succeeds even with
// RECL 1.
TEST(ListWrite, RecordTooLongForEveryItem) {
  const struct {
    i64 recl;
    std::function<i32(list_write_stmt*)> item;
    i32 rc;
  } cases[] = {
      {1, [](auto s) { return __f90_slw_l4(s, 1); }, 1010},
      {1, [](auto s) { return __f90_slw_ch(s, "x", 1); }, 1010},
      {1, [](auto s) { return __f90_slw_u8(s, 1); }, 1010},
      {1, [](auto s) { return __f90_slw_ch(s, "", 0); }, 0},
      {5, [](auto s) { return __f90_slw_i4(s, 12345); }, 1010},
      {5, [](auto s) { return __f90_slw_i4(s, 1234); }, 0},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      connect(31, c.recl, 0);
      list_write_stmt s = {SF_ERR_RETURN, &write_at, 31, nullptr};
      if (__f90_sslw(&s)) _exit(90);
      i32 rc = c.item(&s);
      // The statement is ended only after a successful item, because a failing one has already
      // given the unit back. Ending it as well would release the unit twice.
      if (rc == 0 && __f90_eslw(&s)) _exit(91);
      // The unit was released exactly once: another thread can take it.
      std::thread t([] {
        unit_block* u;
        __f90_get_numbered_unit_a(&u, 31, nullptr);
        __f90_release_unit(u);
      });
      t.join();
      printf("%d", rc);
    });
    EXPECT_EQ(r.out, std::to_string(c.rc)) << c.recl;
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  }
}

// The preconnected output units take their record length and line width
// from the two symbols a program may define.
TEST(ListWrite, PreconnectedLineWidths) {
  const struct {
    i64 out_reclen, err_reclen;
    i64 unit;  // -1: PRINT *
    u32 flags;
    std::string out, err;
  } cases[] = {
      {133, 81, -1, 0, " " + repeat(132, 'x') + "\n " + repeat(68, 'x') + "\n", ""},
      {81, 41, 0, 0, "", " " + repeat(40, 'x') + "\n " + repeat(40, 'x') + "\n " +
                             repeat(40, 'x') + "\n " + repeat(40, 'x') + "\n " +
                             repeat(40, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      // An earlier test of the binary may have set the units up already.
      testsupport::undo_initio_in_child();
      // Both symbols are set before the first statement, since this child does not set up the
      // units itself and leaves that to the start of the statement.
      __f90_stdout_reclen = c.out_reclen;
      __f90_stderr_reclen = c.err_reclen;
      list_write_stmt s = {c.unit < 0 ? u32{SF_UNIT_STAR} : 0u, &print_at, c.unit, nullptr};
      if (__f90_sslw(&s)) _exit(90);
      std::string v(200, 'x');
      __f90_slw_ch(&s, v.data(), 200);
      if (__f90_eslw(&s)) _exit(91);
    });
    // Each record holds the symbol's value less one for the leading blank: 133 splits 200
    // characters into 132 and 68, and 41 on unit 0 gives five records of 40.
    EXPECT_EQ(r.out, c.out) << c.out_reclen;
    EXPECT_EQ(r.err, c.err) << c.err_reclen;
  }
  // Compatible layout: lines break at the symbol's value minus one.
  for (i64 reclen : {81, 133}) {
    auto r = testsupport::run_in_child([&] {
      __f90_stdout_reclen = reclen;
      list_write_stmt s = {SF_UNIT_STAR | SF_F77_WRITE, &print_at, 0, nullptr};
      if (__f90_sslw(&s)) _exit(90);
      for (int i = 0; i < 50; ++i) __f90_slw_i4(&s, 1);
      if (__f90_eslw(&s)) _exit(91);
    });
    // The width is reclen - 1, the leading blank takes one column and each value three. For 81
    // this gives 79 / 3 = 26 values on the first line and 24 on the second; for 133 it gives 131 /
    // 3 = 43 and 7.
    const int first = static_cast<int>((reclen - 2) / 3);
    std::string want = " ";
    for (int i = 0; i < first; ++i) want += "  1";
    want += "\n ";
    for (int i = first; i < 50; ++i) want += "  1";
    want += "\n";
    EXPECT_EQ(r.out, want) << reclen;
  }
}

// A statement that finds an open record continues it.
TEST(ListWrite, OpenRecordContinues) {
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    UnitFile f = connect(42, 100, 0);
    unit_block* u;
    __f90_get_numbered_unit_a(&u, 42, nullptr);
    // The flag and a nonzero column stand for a record that an earlier statement left open. No
    // bytes are put in the file, so the output shows just what this statement adds: neither a
    // leading blank nor a separator before the 5.
    u->unit_flags |= UF_LAST_WRITE;
    u->column = 3;
    __f90_release_unit(u);
    list_write_stmt s = {0, &write_at, 42, nullptr};
    __f90_sslw(&s);
    __f90_slw_i4(&s, 5);
    __f90_slw_i4(&s, 6);
    __f90_eslw(&s);
    __f90_cleanup();
    printf("%s", f.path.c_str());
  });
  EXPECT_EQ(slurp(r.out), "5 6\n");
  unlink(r.out.c_str());
}

// The first write after a read moves back over the unread data and
// truncates the file there, at once or at the end of the statement.
TEST(ListWrite, WriteAfterReadTruncates) {
  for (i32 delayed : {0, 1}) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      __f90_io_delay_ftrunc = delayed;
      UnitFile f = connect(43, 2147483646, 0);
      const char text[] = "line1\nline2\nline3\n";
      if (write(f.u->fd, text, 18) != 18) _exit(80);
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 43, nullptr);
      // As a read of the first record leaves it: all read ahead, one consumed.
      u->block_size = 64;
      // The buffer becomes part of the unit block and is not freed here. The base, end and block
      // size have to agree, as the library goes on to use them as its own.
      u->buffer_base = static_cast<u8*>(malloc(64));
      u->buffer_end = u->buffer_base + 64;
      memcpy(u->buffer_base, text, 18);
      u->flush_ptr = u->buffer_base;
      // Twelve of the 18 bytes are unread and the descriptor stands at 18. Going back by 12
      // reaches offset 6, just after line1, where the new record goes and the file is cut.
      u->data_ptr = u->buffer_base + 6;
      u->data_end = u->buffer_base + 18;
      u->unit_flags |= UF_LAST_READ;
      __f90_release_unit(u);
      list_write_stmt s = {0, &write_at, 43, nullptr};
      __f90_sslw(&s);
      __f90_slw_i4(&s, 5);
      __f90_eslw(&s);
      __f90_cleanup();
      printf("%s", f.path.c_str());
    });
    EXPECT_EQ(slurp(r.out), "line1\n 5\n") << delayed;
    unlink(r.out.c_str());
  }
}

// The first write after positioning cuts the file only where it extends
// beyond the position (truncating a file that ends there makes some file
// systems write it out at close): with every truncation refused, a write to
// an empty file or at the end of one succeeds, at once or at the end of the
// statement, and only a write before the end meets the refusal.
TEST(ListWrite, FirstWriteCutsOnlyBeyondThePosition) {
  for (i32 delayed : {0, 1}) {
    auto r = testsupport::run_in_child([&] {
      // The refusal is installed in the child, so the test process keeps a working ftruncate.
      testsupport::refuse_syscall(__NR_ftruncate, EPERM);
      __f90_initio_a(nullptr);
      __f90_io_delay_ftrunc = delayed;
      const struct {
        const char* content;
        off_t at;
      } cases[] = {{"", 0}, {"line1\n", 6}, {"line1\nline2\n", 6}};
      i64 unit = 45;
      for (const auto& c : cases) {
        UnitFile f = connect(unit, 2147483646, 0);
        const size_t n = strlen(c.content);
        // The file offset is the position the unit starts from. In the last row it is 6 in a file
        // of 12 bytes, the one case with data beyond it.
        if (write(f.u->fd, c.content, n) != static_cast<ssize_t>(n) ||
            lseek(f.u->fd, c.at, SEEK_SET) != c.at)
          _exit(71);
        list_write_stmt s = {SF_ERR_RETURN, &write_at, unit++, nullptr};
        i32 rc = __f90_sslw(&s);
        // The refusal may come at the start or, when delayed, at the end of the statement. The
        // chain keeps the first error and makes no further call after it; for the last row this is
        // EPERM, printed as 1.
        if (rc == 0 && (rc = __f90_slw_i4(&s, 5)) == 0) rc = __f90_eslw(&s);
        printf("%d ", rc);
        unlink(f.path.c_str());
      }
    });
    EXPECT_EQ(r.out, "0 0 1 ") << delayed << r.err;
  }
}

// Every failing start or item gives the unit back exactly once.
TEST(ListWrite, ErrorsReleaseTheUnitOnce) {
  auto r = testsupport::run_in_child([] {
    __f90_initio_a(nullptr);
    UnitFile f = connect(50, 4, 0);
    const struct {
      u32 clear, set, stmt_flags;
      int call;  // 0 start, 1 start with POS=3, 2 start and an item of 4 characters
    } cases[] = {
        {UF_WRITE, 0, 0, 0},                       // 1028
        {UF_SEQUENTIAL, 0, 0, 0},                  // 1005
        {UF_FORMATTED, 0, 0, 0},                   // 1002
        {0, 0, SF_ASYNC, 0},                       // 1214
        {0, 0, SF_ASYNC, 1},                       // 1168
        {0, UF_STREAM, SF_ASYNC, 1},               // 1214
        {UF_FORMATTED, UF_STREAM, 0, 1},           // 1002
        {0, UF_STREAM, 0, 1},                      // 1171: the file is empty
        {0, 0, 0, 2},                              // 1010
        {0, 0, SF_F77_WRITE, 2},                   // 1010
    };
    for (const auto& c : cases) {
      unit_block* u;
      __f90_get_numbered_unit_a(&u, 50, nullptr);
      // The whole flag word is rewritten for each row, so nothing set or cleared by the row before
      // carries over. The bits to clear are applied after those to set.
      u->unit_flags = (UF_CONNECTED | UF_READ | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED | UF_REGULAR |
                       c.set) & ~c.clear;
      __f90_release_unit(u);
      list_write_stmt s = {SF_ERR_RETURN | c.stmt_flags, &write_at, 50, nullptr};
      i32 rc = c.call == 1 ? __f90_sslw_pos(&s, 3) : __f90_sslw(&s);
      // Four digits and a blank need 5 columns, one more than the RECL of 4. The compatible layout
      // needs 7, so it fails as well.
      if (c.call == 2 && rc == 0) rc = __f90_slw_i4(&s, 1234);
      // A count of 0 after the failed call shows that nobody holds the unit, which the next row's
      // lookup relies on.
      printf("%d/%u ", rc, u->hold_count);
    }
    (void)f;
  });
  EXPECT_EQ(r.out, "1028/0 1005/0 1002/0 1214/0 1168/0 1214/0 1002/0 1171/0 1010/0 1010/0 ");
}

TEST(ListWrite, DefaultOutputUnitClosed) {
  for (u32 flags : {u32{SF_ERR_RETURN}, 0u}) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      unit_block* u = __f90_get_default_output_unit();
      // The flag is cleared directly, without a CLOSE, so the start finds the default output unit
      // present but not connected.
      u->unit_flags &= ~UF_CONNECTED;
      __f90_release_unit(u);
      list_write_stmt s = {SF_UNIT_STAR | flags, &print_at, 0, nullptr};
      i32 rc = __f90_sslw(&s);
      // The start has replaced the 0 in the statement's unit by -1, even though it failed. Without
      // SF_ERR_RETURN this line is not reached, and the report has no Unit or File lines.
      printf("%d/%u/%lld", rc, u->hold_count, static_cast<long long>(s.unit));
    });
    if (flags) {
      EXPECT_EQ(r.out, "1052/0/-1");
    } else {
      EXPECT_EQ(r.err,
                "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
                " Error 1052:  default output unit closed\n"
                " Location:  the PRINT statement at line 3 of \"p.f90\"\n");
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
    }
  }
}


// Compiled code may pass no address with a zero length.
TEST(ListWrite, EmptyValueWithoutAddress) {
  for (u32 flags : {0u, u32{SF_F77_WRITE}}) {
    // In the standard layout the first empty value still gets its separator after the number,
    // hence the blank after the 1. The second follows a character value and adds nothing. The
    // compatible layout writes nothing for either.
    EXPECT_EQ(write_to_unit(100, 0,
                            [](auto s) {
                              EXPECT_EQ(__f90_slw_i4(s, 1), 0);
                              EXPECT_EQ(__f90_slw_ch(s, nullptr, 0), 0);
                              EXPECT_EQ(__f90_slw_ch(s, nullptr, -4), 0);
                            },
                            flags),
              flags ? "   1\n" : " 1 \n");
    // The compatible layout ignores the unit's delimiters, so an empty value leaves just the
    // leading blank there instead of a pair of apostrophes.
    EXPECT_EQ(write_to_unit(100, UF_DELIM, [](auto s) { __f90_slw_ch(s, nullptr, 0); }, flags),
              flags ? " \n" : " ''\n");
  }
}


// POS= one past the last byte appends; a print-form unit still gets its
// leading blank on this path.
TEST(ListWrite, StreamPositionAtEnd) {
  // The start without a position leaves out the leading blank on a UF_PRINT unit, as the print
  // form row of FlagsAndUnitSettings shows. Here both variants must give the same bytes.
  for (u32 extra : {0u, u32{UF_PRINT}}) {
    auto r = testsupport::run_in_child([&] {
      __f90_initio_a(nullptr);
      UnitFile f = connect(44, 2147483646, UF_STREAM | extra);
      if (write(f.u->fd, "abc\n", 4) != 4) _exit(80);
      list_write_stmt s = {SF_ERR_RETURN, &write_at, 44, nullptr};
      // The file has 4 bytes, so position 5 is the end of the file and is accepted, although no
      // byte stands there yet.
      if (__f90_sslw_pos(&s, 5)) _exit(81);
      __f90_slw_i4(&s, 7);
      __f90_eslw(&s);
      __f90_cleanup();
      printf("%s", f.path.c_str());
    });
    EXPECT_EQ(slurp(r.out), "abc\n 7\n") << extra;
    unlink(r.out.c_str());
  }
}

}  // namespace
