// A unit's user input-error handler under formatted READ: what it is shown,
// the replacement in the record and in the file, the refused actions, the
// guard against endless corrections, the item numbers, and a handler that
// runs I/O on the unit it was called for.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formatted_read.h"
#include "input_handler.h"

namespace {

using freading::read_statement;
using freading::run_with_files;
using freading::statement_options;

// The handler of the tests: answers from a script, one (replacement,
// action) per call (the last one repeated), and records what it was shown.
struct answer {
  char replacement;
  i32 action;
};
std::vector<answer> script;
std::map<char, answer> by_character;  // when set: the answer to each character shown
std::vector<std::string> shown;
void (*inside)() = nullptr;  // what the handler does besides answering

void scripted(i64* unit, char* source, i64* line, char* name, i64* offset, char* text, i64* item,
              char* replacement, i32* action, i64 source_length, i64 name_length,
              i64 text_length) {
  char t[512];
  snprintf(t, sizeof t, "unit %lld %s:%lld (%lld) file '%s' (%lld) offset %lld '%s' (%lld) item %lld"
           " in %d %d",
           static_cast<long long>(*unit), source, static_cast<long long>(*line),
           static_cast<long long>(source_length), name, static_cast<long long>(name_length),
           static_cast<long long>(*offset), text, static_cast<long long>(text_length),
           static_cast<long long>(*item), *replacement, *action);
  shown.push_back(t);
  if (inside) inside();
  const answer a = !by_character.empty() ? by_character[text[0]]
                                          : script[std::min(shown.size(), script.size()) - 1];
  *replacement = a.replacement;
  *action = a.action;
}

unit_block* connect_with_handler(i64 unit, const char* name, int open_flags = O_RDWR) {
  unit_block* u = freading::connect(unit, name);
  if (open_flags != O_RDWR) {
    close(u->fd);
    u->fd = open(name, open_flags);
  }
  varn::handler::install(u, scripted);
  return u;
}

std::string calls() {
  std::string r;
  for (const auto& s : shown) r += s + "\n";
  return r;
}

TEST(InputErrorHandler, ReplacesInTheRecord) {
  freading::directory d(std::map<std::string, std::string>{{"in", "12x45\n"}});
  testsupport::ChildOptions opt;
  opt.cwd = d.path;
  auto r = testsupport::run_in_child(
      [] {
        __f90_initio_a(nullptr);
        connect_with_handler(20, "in");
        script = {{'3', 1}};
        const std::string t = read_statement(20, "(I5)", 1);
        printf("%s\n%s", t.c_str(), calls().c_str());
      },
      opt);
  EXPECT_EQ(r.out,
            "12345\nunit 20 r.f90:6 (5) file 'in' (2) offset 2 'x45' (3) item 1 in 0 0\n");
  EXPECT_EQ(d.read("in"), "12x45\n");
}

// Action 2 also writes the replacement where the character was read, and
// reading goes on where it was.
TEST(InputErrorHandler, ReplacesInTheFile) {
  freading::directory d(std::map<std::string, std::string>{{"in", "abc\n12x45\n678\n"}});
  testsupport::ChildOptions opt;
  opt.cwd = d.path;
  auto r = testsupport::run_in_child(
      [] {
        __f90_initio_a(nullptr);
        connect_with_handler(20, "in", O_RDWR);
        script = {{'3', 2}};
        const std::string first = read_statement(20, "(/,I5)", 1);
        const std::string second = read_statement(20, "(I3)", 1);
        printf("%s | %s\n%s", first.c_str(), second.c_str(), calls().c_str());
      },
      opt);
  EXPECT_EQ(r.out,
            "12345 | 678\nunit 20 r.f90:6 (5) file 'in' (2) offset 6 'x45' (3) item 1 in 0 0\n");
  EXPECT_EQ(d.read("in"), "abc\n12345\n678\n");
}

// On standard input (UNIT=*) the handler is shown the unit -1 and no file
// name; the offset is the stream's. A file that cannot be written refuses
// action 2 with its system error, the replacement kept in the record.
TEST(InputErrorHandler, StandardInputAndAFileOnlyRead) {
  auto r = run_with_files({{"in", "abc\n1x\n"}}, [] {
    const int fd = open("in", O_RDONLY);
    dup2(fd, 0);
    close(fd);
    varn::handler::install(&__f90_default_input_unit, scripted);
    script = {{'2', 1}};
    const std::string one = read_statement(99, "(/,I2)", 1, {.flags = SF_ERR_RETURN | SF_UNIT_STAR});
    rewind(stdin);
    script = {{'2', 2}};
    const std::string two = read_statement(99, "(/,I2)", 1, {.flags = SF_ERR_RETURN | SF_UNIT_STAR});
    printf("%s %s\n%s", one.c_str(), two.c_str(), calls().c_str());
  });
  EXPECT_EQ(r.out, "12 rc=9\n"
                   "unit -1 r.f90:6 (5) file '' (0) offset 5 'x' (1) item 1 in 0 0\n"
                   "unit -1 r.f90:6 (5) file '' (0) offset 5 'x' (1) item 1 in 0 0\n");
  auto f = run_with_files({{"in", "12x45\n"}}, [] {
    connect_with_handler(20, "in", O_RDONLY);
    script = {{'3', 2}};
    printf("%s", read_statement(20, "(I5)", 1).c_str());
  });
  EXPECT_EQ(f.out, "rc=9");
}

// The handler is shown its own replacement when the editor rejects it too;
// a character it has replaced at that place once already ends the loop.
TEST(InputErrorHandler, RepeatedCorrectionEndsTheStatement) {
  auto r = run_with_files({{"in", "12x45\n"}}, [] {
    connect_with_handler(20, "in");
    script = {{'y', 1}, {'x', 1}, {'z', 1}};
    const std::string t = read_statement(20, "(I5)", 1);
    printf("%s\n%s", t.c_str(), calls().c_str());
  });
  EXPECT_EQ(r.out,
            "rc=1218\n"
            "unit 20 r.f90:6 (5) file 'in' (2) offset 2 'x45' (3) item 1 in 0 0\n"
            "unit 20 r.f90:6 (5) file 'in' (2) offset 2 'y45' (3) item 1 in 0 0\n"
            "unit 20 r.f90:6 (5) file 'in' (2) offset 2 'x45' (3) item 1 in 0 0\n");
  // Without error return the report, as every other error's.
  auto report = run_with_files({{"in", "12x45\n"}}, [] {
    connect_with_handler(20, "in");
    script = {{'x', 2}};
    read_statement(20, "(I5)", 1, {.flags = 0});
  });
  EXPECT_EQ(report.err, std::string(freading::banner) +
                            " Error 1218:  infinite loop occurred due to I/O handler enabled\n" +
                            freading::location + " Unit:  20\n File:  in\n");
  EXPECT_TRUE(report.signaled && report.signal == SIGABRT);
}

// Every field starts the guard afresh: the same character replaced once in
// each of two fields is no loop.
TEST(InputErrorHandler, GuardPerField) {
  auto r = run_with_files({{"in", "1x1x\n"}}, [] {
    connect_with_handler(20, "in");
    script = {{'0', 1}};
    printf("%s", read_statement(20, "(2I2)", 2).c_str());
  });
  EXPECT_EQ(r.out, "10 10");
}

TEST(InputErrorHandler, RefusedActions) {
  struct {
    answer a;
    const char* expected;
  } cases[] = {
      {{'3', 0}, "rc=1217 12x45"},
      {{'3', 3}, "rc=1217 12345"},
      {{'3', -1}, "rc=1217 12345"},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"in", "12x45\n"}}, [&] {
      unit_block* u = connect_with_handler(20, "in");
      script = {c.a};
      const std::string t = read_statement(20, "(I5)", 1);
      // The record is still in the buffer after the failed statement.
      printf("%s %.5s", t.c_str(), reinterpret_cast<const char*>(u->buffer_base));
    });
    EXPECT_EQ(r.out, c.expected) << c.a.action;
  }
  // A handler that stores no action is refused as well.
  auto r = run_with_files({{"in", "12x45\n"}}, [] {
    connect_with_handler(20, "in");
    varn::handler::install(
        __f90_small_unit_pointer_table[20],
        [](i64*, char*, i64*, char*, i64*, char*, i64*, char* replacement, i32*, i64, i64, i64) {
          *replacement = '3';
        });
    printf("%s", read_statement(20, "(I5)", 1).c_str());
  });
  EXPECT_EQ(r.out, "rc=1217");
}

// A unit without a handler raises the character's own error.
TEST(InputErrorHandler, NoHandlerNoCall) {
  auto r = run_with_files({{"in", "12x45\n"}}, [] {
    freading::connect(20, "in");
    script = {{'3', 1}};
    printf("%s %zu", read_statement(20, "(I5)", 1).c_str(), shown.size());
  });
  EXPECT_EQ(r.out, "rc=1080 0");
}

// The item number: the list items counted from 1 in every statement, an
// unsigned item not counted, both parts of a COMPLEX item as one.
TEST(InputErrorHandler, ItemNumbers) {
  auto r = run_with_files({{"in", "1 2 x\n1 x\n 1.5 2.x\n"}}, [] {
    connect_with_handler(20, "in");
    script = {{'3', 1}};
    read_statement(20, "(3I2)", 3);
    fmt_read_stmt s;
    freading::parsed p = freading::parse("(2I2)");
    s = freading::block(20, p, SF_ERR_RETURN);
    i32 v;
    if (__f90_ssfr(&s) || __f90_sfr_u4(&s, &v) || __f90_sfr_i4(&s, &v) || __f90_esfr(&s)) _exit(3);
    freading::parsed c = freading::parse("(2F4.1)");
    s = freading::block(20, c, SF_ERR_RETURN);
    float z[2];
    if (__f90_ssfr(&s) || __f90_sfr_c4(&s, z) || __f90_esfr(&s)) _exit(4);
    printf("%s%g %g", calls().c_str(), z[0], z[1]);
  });
  EXPECT_EQ(r.out,
            "unit 20 r.f90:6 (5) file 'in' (2) offset 4 'x' (1) item 3 in 0 0\n"
            "unit 20 r.f90:6 (5) file 'in' (2) offset 8 'x' (1) item 1 in 0 0\n"
            "unit 20 r.f90:6 (5) file 'in' (2) offset 17 'x' (1) item 1 in 0 0\n"
            "1.5 2.3");
}

// Every editor that meets a bad character offers it: B, O, Z, L and real
// fields alike; after INF and NAN what follows in the field goes to the
// handler as well.
TEST(InputErrorHandler, EveryEditorOffers) {
  auto r = run_with_files({{"in", "1x1 y 1.w5 7g nan(1)\n"}}, [] {
    connect_with_handler(20, "in");
    by_character = {{'x', {'1', 1}}, {'y', {'T', 1}}, {'w', {'2', 1}}, {'g', {'F', 1}},
                    {'(', {' ', 1}}, {'1', {' ', 1}}, {')', {' ', 1}}};
    freading::parsed p = freading::parse("(B4,L2,F5.0,Z3,F7.0)");
    fmt_read_stmt s = freading::block(20, p, SF_ERR_RETURN);
    i32 b, l, z;
    float x, n;
    if (__f90_ssfr(&s) || __f90_sfr_i4(&s, &b) || __f90_sfr_l4(&s, &l) || __f90_sfr_r4(&s, &x) ||
        __f90_sfr_i4(&s, &z) || __f90_sfr_r4(&s, &n) || __f90_esfr(&s))
      _exit(3);
    u32 bits;
    memcpy(&bits, &n, 4);
    printf("%d %d %g %d %08x %zu", b, l, x, z, bits, shown.size());
  });
  EXPECT_EQ(r.out, "7 1 1.25 127 7fffffff 7") << r.err;
}

// A handler that runs I/O on the unit of the statement: the READ fails
// with 1024 and stores nothing, whatever the handler answers.
TEST(InputErrorHandler, HandlerThatRunsIoOnTheUnit) {
  freading::directory d(std::map<std::string, std::string>{{"in", "12x45\n678\n"}});
  testsupport::ChildOptions opt;
  opt.cwd = d.path;
  auto r = testsupport::run_in_child(
      [] {
        __f90_initio_a(nullptr);
        connect_with_handler(20, "in");
        script = {{'3', 1}};
        inside = [] {
          freading::parsed p = freading::parse("('w')");
          fmt_stmt w = {20, SF_ERR_RETURN, &freading::read_at, {0, p.words, p.counters},
                        nullptr, {}};
          const i32 a = __f90_ssfw(&w);
          const i32 b = a ? a : __f90_esfw(&w);
          printf("write %d %d | ", a, b);
          free(p.words);
        };
        printf("%s", read_statement(20, "(I5)", 1).c_str());
        inside = nullptr;
        printf(" | %s", read_statement(20, "(A3)", 1, {.flags = SF_ERR_RETURN | FR_END_RETURN})
                            .c_str());
      },
      opt);
  EXPECT_EQ(r.out.substr(0, 28), "write 1024 1024 | rc=1024 | ") << r.out << r.err;
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
}

}  // namespace
