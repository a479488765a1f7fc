// List-directed READ on units: values, null values, repeat counts and the
// slash across records and statements (beside gfortran's run-time library
// where it agrees), the starts and their refusals, the buffer's growth and
// shrinking, end of file, and the reports with their input caret.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interrupted_fifo.h"
#include "list_read_fixture.h"
#include "unit_statement.h"
#include "unit_table.h"

namespace {

using freading::run_with_files;
using lreading::options;
using lreading::read_statement;

const std::string banner = freading::banner;

// One READ per count, each of that many INTEGER(4) items preset to -1; a
// line per statement, "end" at the end of the file.
std::string statements(const std::vector<int>& counts, u32 flags = SF_ERR_RETURN | LR_END_RETURN) {
  std::string r;
  for (int n : counts) {
    std::string line = read_statement(20, n, {.flags = flags});
    r += (line == "rc=-1" ? "end" : line) + "\n";
    if (line.rfind("rc=", 0) == 0 || line.find(" rc=") != std::string::npos) break;
  }
  return r;
}

struct scan_case {
  const char* input;
  std::vector<int> counts;
  const char* expected;
  bool peer_agrees;  // gfortran's run-time library reads the same
};

TEST(ListRead, ValuesNullValuesRepeatsAndTheSlash) {
  const scan_case cases[] = {
      {"3*7 ,,5/ 9\n42\n", {6, 1}, "7 7 7 -1 5 -1\n42\n", true},
      {",5\n", {2}, "-1 5\n", true},
      {"5 , ,6\n", {3}, "5 -1 6\n", true},
      {"3*7 8\n", {4}, "7 7 7 8\n", true},
      {"2*,9\n", {3}, "-1 -1 9\n", true},
      {"2*/\n", {3}, "-1 -1 -1\n", true},
      {"1 2/ 3\n", {3}, "1 2 -1\n", true},
      {"1/\n2\n", {2, 1}, "1 -1\n2\n", true},
      {"3*\n9\n", {4}, "-1 -1 -1 9\n", true},
      {" , 3\n", {2}, "-1 3\n", true},
      // Blank and empty records are skipped; blanks and record ends
      // between two separators do not prevent a null value.
      {"   \n\n 4\n", {1}, "4\n", true},
      {"1,\n,2\n", {3}, "1 -1 2\n", true},
      {"1\n,2\n", {2}, "1 2\n", true},
      {"1 ,\n 2\n", {2}, "1 2\n", true},
      {"1 , , \n 2\n", {3}, "1 -1 2\n", true},
      {"\t7\t8\n", {2}, "7 8\n", true},
      // The rest of a record is skipped at the end of the statement.
      {"1 2 3\n4\n", {1, 1}, "1\n4\n", true},
      {"5", {1, 1}, "5\nend\n", true},
      {"", {1}, "end\n", true},
      // A repeat count of zero supplies nothing.
      {"0*5 7\n", {1}, "7\n", false},
      {"0* 7\n", {1}, "7\n", false},
      {"2*0*5 1\n", {3}, "rc=1083\n", false},
      // A carriage return is a character of the record.
      {"12\r\n", {1}, "rc=1083\n", false},
      {"12x4\n", {1}, "rc=1083\n", true},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", c.input}}, [&] {
      freading::connect(20, "in");
      printf("%s", statements(c.counts).c_str());
    });
    EXPECT_EQ(r.out, c.expected) << "'" << c.input << "'";
    EXPECT_TRUE(r.exited && r.exit_code == 0) << c.input << r.err;
#ifdef LIST_READ_PEER
    if (!c.peer_agrees) continue;
    freading::directory d(std::map<std::string, std::string>{{"in", c.input}});
    std::vector<std::string> argv = {LIST_READ_PEER, d.path + "/in"};
    for (int n : c.counts) argv.push_back(std::to_string(n));
    auto peer = testsupport::run_program(argv);
    std::string expected = c.expected;
    if (expected.rfind("rc=", 0) == 0) expected = "error\n";
    EXPECT_EQ(peer.out, expected) << "gfortran on '" << c.input << "'";
#endif
  }
}

// DECIMAL='COMMA' makes ';' the separator and ',' a character of a value.
TEST(ListRead, DecimalCommaSeparator) {
  const struct {
    const char* input;
    u32 unit_flags, stmt_flags;
    const char* expected;
  } cases[] = {
      {"1;2;;3\n", UF_DECIMAL_COMMA, 0, "1 2 -1 3"},
      {"1,2\n", UF_DECIMAL_COMMA, 0, "rc=1083"},
      {"1;2\n3;4\n", 0, SF_DECIMAL_COMMA, "1 2 3 4"},
      {"1;2\n", UF_DECIMAL_COMMA, SF_DECIMAL_POINT, "rc=1083"},
      {"1,2\n3,4\n", 0, 0, "1 2 3 4"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", c.input}}, [&] {
      freading::connect(20, "in", c.unit_flags);
      printf("%s", read_statement(20, 4, {.flags = SF_ERR_RETURN | c.stmt_flags}).c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.input;
  }
}

struct item_case {
  const char* input;
  lreading::kind k;
  int items;
  const char* expected;
};

// Every item type at its limits, under error return: a value out of range
// leaves the item as it was.
TEST(ListRead, IntegerAndUnsignedLimits) {
  using namespace lreading;
  const item_case cases[] = {
      {"-2147483648\n", int4, 1, "-2147483648"},
      {"2147483647\n", int4, 1, "2147483647"},
      {"2147483648\n", int4, 1, "rc=1030"},
      {"-2147483649\n", int4, 1, "rc=1030"},
      {"99999999999\n", int4, 1, "rc=1030"},
      {"99999999999x\n", int4, 1, "rc=1083"},
      {"-128\n", int1, 1, "-128"},
      {"-129\n", int1, 1, "rc=1030"},
      {"127\n", int1, 1, "127"},
      {"200\n", int1, 1, "rc=1030"},
      {"0000000000000000000000012\n", int1, 1, "12"},
      {"-32768 32767\n", int2, 2, "-32768 32767"},
      {"40000\n", int2, 1, "rc=1030"},
      {"-9223372036854775808\n", int8, 1, "-9223372036854775808"},
      {"9223372036854775807\n", int8, 1, "9223372036854775807"},
      {"9223372036854775808\n", int8, 1, "rc=1030"},
      {"255 +7\n", uint1, 2, "255 7"},
      {"256\n", uint1, 1, "rc=1033"},
      {"65535\n", uint2, 1, "65535"},
      {"65536\n", uint2, 1, "rc=1033"},
      {"-7\n", uint2, 1, "rc=1102"},
      {"4294967295\n", uint4, 1, "4294967295"},
      {"4294967296\n", uint4, 1, "rc=1033"},
      {"18446744073709551615\n", uint8, 1, "18446744073709551615"},
      {"18446744073709551616\n", uint8, 1, "rc=1033"},
      {"+\n", int4, 1, "rc=1083"},
      {"-\n", int4, 1, "rc=1083"},
      {"+\n", uint4, 1, "rc=1102"},
      {"1.5\n", int4, 1, "rc=1083"},
      {"1E3\n", int4, 1, "rc=1083"},
      {"3*42\n", int8, 3, "42 42 42"},
      {"0*5 7\n", int4, 1, "7"},
      {"4294967295*5 9\n", uint1, 2, "5 5"},
      {"4294967296*5 9\n", int4, 2, "rc=1030"},
      {"99999999999999999999*5\n", int4, 1, "rc=1030"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", c.input}}, [&] {
      freading::connect(20, "in");
      printf("%s", read_statement(20, c.items, {.k = c.k}).c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.input;
  }
}

// A bad character is reported with the value around it and a caret under
// it; the end of file is reported whatever the error-return bit says.
TEST(ListRead, Reports) {
  const std::string head = banner;
  const std::string lines = std::string(lreading::location) + " Unit:  10\n File:  a2.txt\n";
  const struct {
    const char* input;
    u32 flags;
    lreading::kind k;
    std::string err;
  } cases[] = {
      {"12x4\n", 0, lreading::int4,
       head + " Error 1083:  unexpected character in integer value\n" + lines +
           " Input:  12x4\n" + std::string(11, ' ') + "^\n"},
      {"-7\n", 0, lreading::uint4,
       head + " Error 1102:  unexpected character in unsigned integer value\n" + lines +
           " Input:  -7\n" + std::string(9, ' ') + "^\n"},
      // After a sign alone the caret stands past it.
      {" - \n", 0, lreading::int4,
       head + " Error 1083:  unexpected character in integer value\n" + lines + " Input:  -\n" +
           std::string(10, ' ') + "^\n"},
      {"300\n", 0, lreading::int1,
       head + " Error 1030:  integer overflow on input\n" + lines},
      {"300\n", 0, lreading::uint1,
       head + " Error 1033:  unsigned integer overflow on input\n" + lines},
      // A repeat count too large for its 32 bits: the caret under its last digit.
      {"4294967296*5\n", 0, lreading::int4,
       head + " Error 1030:  integer overflow on input\n" + lines + " Input:  4294967296*5\n" +
           std::string(18, ' ') + "^\n"},
      {"", SF_ERR_RETURN, lreading::int4, head + " End-of-file:  -1\n" + lines},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"a2.txt", c.input}}, [&] {
      freading::connect(10, "a2.txt");
      read_statement(10, 1, {.flags = c.flags, .k = c.k});
      printf("returned");
    });
    EXPECT_EQ(r.err, c.err) << c.input;
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.input;
    EXPECT_EQ(r.out, "");
  }
}

// The caret line shows at most 30 characters before the bad one and 29
// after it; bytes that cannot be printed show as '?'.
TEST(ListRead, InputCaretWindow) {
  std::string value;
  for (int i = 0; i < 100; ++i) value += static_cast<char>('0' + i % 10);
  value[40] = 'x';
  value[50] = static_cast<char>(0x90);
  auto r = run_with_files({{"a2.txt", value + "\n"}}, [] {
    freading::connect(10, "a2.txt");
    read_statement(10, 1, {.flags = 0});
  });
  std::string shown = value.substr(10, 60);
  shown[40] = '?';
  const std::string tail = " Input:  " + shown + "\n" + std::string(9 + 30, ' ') + "^\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

// A value for a null address is 1068 (the rest of its record is skipped);
// a null value asks nothing of the address.
TEST(ListRead, UnassociatedItem) {
  auto r = run_with_files({{"in", "5 ,7\n,7\n"}}, [] {
    freading::connect(20, "in");
    list_read_stmt s{20, SF_ERR_RETURN, &lreading::read_at, nullptr, {}};
    const i32 a = __f90_sslr(&s);
    const i32 b = __f90_slr_i4(&s, nullptr);
    printf("%d %d", a, b);
    s = {20, SF_ERR_RETURN, &lreading::read_at, nullptr, {}};
    const i32 c = __f90_sslr(&s);
    printf(" %d", c);
    i32 v;
    const i32 d = __f90_slr_i4(&s, nullptr);
    const i32 e = __f90_slr_i4(&s, &v);
    printf(" %d %d %d", d, e, v);
  });
  EXPECT_EQ(r.out, "0 1068 0 0 0 7");
}

// After the slash every item returns at once and keeps its value; the
// item counter goes on counting.
TEST(ListRead, SlashEndsTheInput) {
  auto r = run_with_files({{"in", "1 / 2\n3\n"}}, [] {
    unit_block* u = freading::connect(20, "in");
    list_read_stmt s{20, SF_ERR_RETURN, &lreading::read_at, nullptr, {}};
    i32 v[4] = {-1, -1, -1, -1};
    i32 rc = __f90_sslr(&s);
    for (int i = 0; i < 4; ++i) rc |= __f90_slr_i4(&s, &v[i]);
    printf("%d %d %d %d %d items=%lld flag=%d ", rc, v[0], v[1], v[2], v[3],
           static_cast<long long>(u->item_count), !!(s.flags & LR_SLASH_SEEN));
    __f90_eslr(&s);
    printf("%s", read_statement(20, 1).c_str());
  });
  EXPECT_EQ(r.out, "0 1 -1 -1 -1 items=4 flag=1 3");
}

// A record longer than the buffer grows it by 8192 bytes at a time; once
// the statement ends with little unread data the buffer is back to its
// block size.
TEST(ListRead, LongRecordsGrowTheBuffer) {
  for (auto [length, grown] : {std::pair{10000, 16384}, std::pair{20000, 24576}}) {
    const std::string record = "5" + std::string(static_cast<size_t>(length) - 1, ' ') + "\n";
    auto r = run_with_files({{"in", record + "6\n"}}, [&] {
      unit_block* u = freading::connect(20, "in", 0, 8192);
      list_read_stmt s{20, SF_ERR_RETURN, &lreading::read_at, nullptr, {}};
      i32 v = 0;
      const i32 rc = __f90_sslr(&s) | __f90_slr_i4(&s, &v);
      printf("%d %d %td %d", rc, v, u->buffer_end - u->buffer_base, !!(u->unit_flags & UF_BUFFER_GROWN));
      __f90_eslr(&s);
      printf(" | %td %d | ", u->buffer_end - u->buffer_base, !!(u->unit_flags & UF_BUFFER_GROWN));
      printf("%s", read_statement(20, 1).c_str());
    });
    EXPECT_EQ(r.out, "0 5 " + std::to_string(grown) + " 1 | 8192 0 | 6") << length;
  }
}

// A last line without newline is a record; the READ after it meets the
// end of the file, the buffer gone, and so does every READ after that,
// without reading the file again.
TEST(ListRead, EndOfFile) {
  auto r = run_with_files({{"in", "5"}}, [] {
    unit_block* u = freading::connect(20, "in");
    printf("%s | ", read_statement(20, 1).c_str());
    printf("%s ", read_statement(20, 1, {.flags = SF_ERR_RETURN | LR_END_RETURN}).c_str());
    printf("%d %d %d | ", u->buffer_base == nullptr, !!(u->unit_flags & UF_EOF_SEEN),
           !!(u->unit_flags & UF_AT_EOF));
    const int fd = open("in", O_WRONLY | O_APPEND);
    if (write(fd, "\n7\n", 3) != 3) abort();
    close(fd);
    printf("%s", read_statement(20, 1, {.flags = SF_ERR_RETURN | LR_END_RETURN}).c_str());
  });
  EXPECT_EQ(r.out, "5 | rc=-1 1 1 1 | rc=-1");
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
}

// The unit must allow a list-directed READ; the first refusal decides.
TEST(ListRead, RefusedConnections) {
  const u32 base = UF_CONNECTED | UF_READ | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED | UF_REGULAR;
  const struct {
    u32 unit_flags;
    u32 stmt_flags;
    i32 expected;
  } cases[] = {
      {base & ~UF_READ, 0, 1029},
      {base & ~UF_SEQUENTIAL, 0, 1005},
      {base & ~UF_FORMATTED, 0, 1058},
      {(base & ~(UF_SEQUENTIAL | UF_FORMATTED)), 0, 1005},
      {base, SF_ASYNC, 1214},
      {base | UF_ASYNCHRONOUS, SF_ASYNC, 0},
      {(base & ~(UF_SEQUENTIAL | UF_FORMATTED)) | UF_STREAM | UF_PRINT, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", "3\n"}}, [&] {
      unit_block* u = freading::connect(20, "in");
      u->unit_flags = c.unit_flags;
      printf("%s", read_statement(20, 1, {.flags = SF_ERR_RETURN | c.stmt_flags}).c_str());
    });
    EXPECT_EQ(r.out, c.expected ? "rc=" + std::to_string(c.expected) : "3") << c.unit_flags;
  }
}

// An unconnected unit is opened as fort.N (not with ASYNCHRONOUS='YES');
// UNIT=* is the default input unit, or unit 5 by number in a FORTRAN 77
// compatible READ, and a closed default unit is 1051.
TEST(ListRead, UnitsOfTheStart) {
  auto r = run_with_files({{"fort.21", "4 5\n"}, {"fort.5", "8\n"}}, [] {
    printf("%s | ", read_statement(21, 2).c_str());
    printf("%s | ", read_statement(22, 1, {.flags = SF_ERR_RETURN | SF_ASYNC}).c_str());
    unit_block* u = __f90_get_default_input_unit();
    varn::forget_connection(u);
    __f90_release_unit(u);
    printf("%s | ", read_statement(0, 1, {.flags = SF_ERR_RETURN | SF_UNIT_STAR}).c_str());
    list_read_stmt s{};
    printf("%s ", read_statement(0, 1, {.flags = SF_ERR_RETURN | SF_UNIT_STAR | SF_F77_READ, .out = &s})
                      .c_str());
    printf("%lld", static_cast<long long>(s.unit));
  });
  EXPECT_EQ(r.out, "4 5 | rc=1213 | rc=1051 | 8 5") << r.err;
  auto report = run_with_files({}, [] {
    unit_block* u = __f90_get_default_input_unit();
    varn::forget_connection(u);
    __f90_release_unit(u);
    read_statement(0, 1, {.flags = SF_UNIT_STAR});
  });
  EXPECT_EQ(report.err, banner + " Error 1051:  default input unit closed\n" + lreading::location +
                            " Unit:  *\n");
}

TEST(ListRead, StandardInputPipe) {
  testsupport::ChildOptions opt;
  opt.stdin_data = "1 2\n3\n";
  auto r = testsupport::run_in_child(
      [] {
        __f90_initio_a(nullptr);
        list_read_stmt s{};
        printf("%s ", read_statement(0, 3, {.flags = SF_ERR_RETURN | SF_UNIT_STAR, .out = &s}).c_str());
        printf("%lld", static_cast<long long>(s.unit));
      },
      opt);
  EXPECT_EQ(r.out, "1 2 3 -1");
}

TEST(ListRead, PosSpecifier) {
  const u32 stream = UF_CONNECTED | UF_READ | UF_WRITE | UF_STREAM | UF_FORMATTED | UF_REGULAR;
  const struct {
    i64 pos;
    u32 unit_flags;
    u32 stmt_flags;
    const char* expected;
  } cases[] = {
      {1, stream, 0, "12 34"},
      {4, stream, LR_END_RETURN, "34 rc=-1"},
      {7, stream, LR_END_RETURN, "rc=-1"},
      {0, stream, 0, "rc=1171"},
      {8, stream, 0, "rc=1171"},
      {1, (stream & ~UF_STREAM) | UF_SEQUENTIAL, 0, "rc=1168"},
      {1, stream & ~UF_CONNECTED, 0, "rc=1169"},
      {1, stream, SF_UNIT_STAR, "rc=1153"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", "12 34\n"}}, [&] {
      unit_block* u = freading::connect(20, "in");
      u->unit_flags = c.unit_flags;
      printf("%s", read_statement(20, 2, {.flags = SF_ERR_RETURN | c.stmt_flags, .with_pos = true,
                                          .pos = c.pos})
                       .c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.pos;
  }
}

// A READ after a WRITE on the unit writes the pending output out first; a
// READ after a non-advancing formatted READ goes on in its record, where
// the furthest field ended.
TEST(ListRead, AfterOtherStatements) {
  auto r = run_with_files({{"in", "12345 6\n7\n"}}, [] {
    freading::connect(20, "in");
    printf("%s | ", freading::read_statement(20, "(I2)", 1, {.advance = "NO"}).c_str());
    printf("%s | ", read_statement(20, 2).c_str());
    printf("%s", read_statement(20, 1).c_str());
  });
  EXPECT_EQ(r.out, "12 | 345 6 | 7");
  auto w = run_with_files({{"out", ""}}, [] {
    freading::connect(20, "out");
    list_write_stmt ws{SF_ERR_RETURN, &lreading::read_at, 20, nullptr};
    if (__f90_sslw(&ws) || __f90_slw_i4(&ws, 42) || __f90_eslw(&ws)) abort();
    printf("%s [", read_statement(20, 1, {.flags = SF_ERR_RETURN | LR_END_RETURN}).c_str());
    char bytes[16] = {};
    const int fd = open("out", O_RDONLY);
    if (read(fd, bytes, sizeof bytes - 1) < 0) abort();
    close(fd);
    const posn_stmt rw = {20, 0, &lreading::read_at};
    __f90_rewind(&rw);
    printf("%s] %s", bytes, read_statement(20, 1).c_str());
  });
  EXPECT_EQ(w.out, "rc=-1 [ 42\n] 42");
}

// With the retry bit a read that a signal interrupts goes on, the bytes
// already read kept.
TEST(ListRead, InterruptedReadOnAFifo) {
  auto r = interrupted_fifo::run(UF_RETRY_EINTR, "12", "345\n",
                                 [] { printf("%s", read_statement(20, 1).c_str()); });
  EXPECT_EQ(r.out, "12345");
}

// One READ (u, *) word, number with CHARACTER(6) word: 0 with
// "word:number" in *seen, else the status of the call that ended it.
i32 read_word_and_number(i64 unit, std::string* seen) {
  list_read_stmt s{};
  s.unit = unit;
  s.flags = SF_ERR_RETURN;
  s.loc = &lreading::read_at;
  char word[6];
  memset(word, '-', sizeof word);
  i32 n = -1;
  i32 rc = __f90_sslr(&s);
  if (rc == 0) rc = __f90_slr_ch(&s, word, 6);
  if (rc == 0) rc = __f90_slr_i4(&s, &n);
  if (rc == 0) rc = __f90_eslr(&s);
  *seen = std::string(word, 6) + ":" + std::to_string(n);
  return rc;
}

// The READ tried again while it fails with EINTR.
std::string read_retried(i64 unit, long* interrupted) {
  std::string t;
  const i32 rc =
      interrupted_fifo::retried([&] { return read_word_and_number(unit, &t); }, interrupted);
  return rc ? "rc=" + std::to_string(rc) : t;
}

std::string numbered(int n) {
  char t[16];
  snprintf(t, sizeof t, "record %06d\n", n);
  return t;
}

// The record a signal interrupts halfway stays in the buffer: the READ
// tried again after IOSTAT=4 gets it whole, and the next READ the record
// after it, on a descriptor and on the stdio stream of standard input.
TEST(ListRead, ReadTriedAgainAfterAnInterruption) {
  for (const bool on_stdin : {false, true}) {
    auto r = interrupted_fifo::run_fed(
        {.on_stdin = on_stdin},
        [](int fd) {
          if (write(fd, "record 0000", 11) != 11) _exit(1);
          usleep(300000);
          const std::string rest = "13\n" + numbered(14);
          if (write(fd, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) _exit(1);
        },
        [&] {
          long interrupted = 0;
          const std::string first = read_retried(on_stdin ? 5 : 20, &interrupted);
          const std::string second = read_retried(on_stdin ? 5 : 20, &interrupted);
          printf("%s %s %d", first.c_str(), second.c_str(), interrupted > 0);
        });
    EXPECT_EQ(r.out, "record:13 record:14 1") << "stdin " << on_stdin << "\n" << r.err;
  }
}

// Under a signal every 50 microseconds, with the records arriving in
// pieces: every READ gets the values of its own record, and the READs
// tried again after IOSTAT=4 get every record, in order.
TEST(ListRead, EveryRecordWholeUnderASignalStorm) {
  constexpr int records = 3000;
  std::string input;
  for (int i = 0; i < records; ++i) input += numbered(i);
  for (const bool on_stdin : {false, true}) {
    auto r = interrupted_fifo::storm({.on_stdin = on_stdin}, input, [&] {
      long interrupted = 0;
      int i = 0;
      for (; i < records; ++i) {
        const std::string t = read_retried(on_stdin ? 5 : 20, &interrupted);
        if (t != "record:" + std::to_string(i)) {
          printf("record %d: %s", i, t.c_str());
          break;
        }
      }
      if (i == records) printf("all %d", records);
      fprintf(stderr, "%ld READs interrupted\n", interrupted);
    });
    EXPECT_EQ(r.out, "all 3000") << "stdin " << on_stdin << "\n" << r.err;
  }
}

}  // namespace
