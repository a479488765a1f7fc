// The input-error handler of a unit under list-directed READ: what it is
// given, its CORR_ACTION answers in the conversions and in the scanner,
// the guard against endless corrections, the write-back into the file, and
// a handler that runs I/O on the unit itself.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_handler.h"
#include "list_read_fixture.h"

namespace {

using freading::run_with_files;
using lreading::read_statement;

// The answers the handler gives in turn (the last one again and again),
// and what it was given.
struct answer {
  char replacement;
  i32 action;
};
std::vector<answer> answers;
size_t calls;
std::string given;  // the arguments of the first call
void (*inside)();   // run by the handler before it answers

void handler(i64* unit, char* source, i64* line, char* name, i64* offset, char* text, i64* item,
             char* replacement, i32* action, i64 source_length, i64 name_length, i64 text_length) {
  if (calls == 0)
    given = std::to_string(*unit) + " " + source + ":" + std::to_string(*line) + " " + name + " @" +
            std::to_string(*offset) + " '" + text + "' item " + std::to_string(*item) + " " +
            std::to_string(source_length) + "/" + std::to_string(name_length) + "/" +
            std::to_string(text_length) + (*replacement == '\0' ? "" : " replacement set");
  // The copies are the handler's own.
  source[0] = name[0] = text[0] = '#';
  if (inside) inside();
  const answer& a = answers[calls < answers.size() ? calls : answers.size() - 1];
  ++calls;
  *replacement = a.replacement;
  *action = a.action;
}

void install(unit_block* u, std::vector<answer> a) {
  answers = std::move(a);
  calls = 0;
  given.clear();
  varn::handler::install(u, &handler);
}

struct handler_case {
  const char* input;
  std::vector<answer> answers;
  lreading::kind k;
  int items;
  const char* expected;
  size_t calls;
};

TEST(ListReadHandler, CorrActions) {
  using namespace lreading;
  const handler_case cases[] = {
      {"12x 9\n", {{'5', 1}}, int4, 2, "125 9", 1},
      // The value this item fetched is cut at the new separator.
      {"12x 9\n", {{',', 1}}, int4, 2, "12 9", 1},
      {"12x 9\n", {{' ', 1}}, int4, 2, "12 9", 1},
      {"12x 9\n", {{'y', 1}}, int4, 1, "rc=1218", 3},
      {"12x 9\n", {{'y', 2}}, int4, 1, "rc=1218", 3},
      {"12x 9\n", {{'5', 0}}, int4, 1, "rc=1217", 1},
      {"12x 9\n", {{'5', 3}}, int4, 1, "rc=1217", 1},
      {"-7\n", {{'+', 1}}, uint4, 1, "7", 1},
      // A repeated value carries the correction to every item it serves.
      {"3*1x\n", {{'2', 1}}, int4, 3, "12 12 12", 1},
      // A sign alone is no character to correct.
      {"- 5\n", {{'5', 1}}, int4, 1, "rc=1083", 0},
      // A repeat count with a bad character is offered without the duty
      // to correct: CORR_ACTION 1 makes it a count again...
      {"x*7 8\n", {{'2', 1}}, int4, 3, "7 7 8", 1},
      {"2x*7\n", {{'0', 1}}, int4, 3, "7 7 7", 1},
      // ... 0 leaves the value to its item, whose conversion must correct it.
      {"x*7 8\n", {{'x', 0}, {'3', 1}, {'4', 1}}, int4, 2, "347 8", 3},
      {"x*7 8\n", {{'x', 2}, {'3', 1}, {'4', 1}}, int4, 2, "347 8", 3},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"a2.txt", c.input}}, [&] {
      install(freading::connect(10, "a2.txt"), c.answers);
      const std::string got = read_statement(10, c.items, {.k = c.k});
      printf("%s %zu", got.c_str(), calls);
    });
    EXPECT_EQ(r.out, std::string(c.expected) + " " + std::to_string(c.calls)) << c.input;
    EXPECT_TRUE(r.exited) << c.input << r.err;
  }
}

// The corrections of real, complex and logical values: a replacement that
// ends a value this item fetched cuts it (never a complex one, which is
// parsed again from its '('); a logical value is first fetched again with
// the repeat-count check on.
TEST(ListReadHandler, CorrectionsOfOtherTypes) {
  using lreading::bits;
  const struct {
    const char* input;
    std::vector<answer> answers;
    const char* items;
    std::string expected;
    size_t calls;
  } cases[] = {
      {"1.5x,7\n", {{' ', 1}}, "r4 r4", bits(1.5f) + " " + bits(7.0f), 1},
      {"1.5x 7\n", {{'5', 1}}, "r4 r4", bits(1.55f) + " " + bits(7.0f), 1},
      {"3*1.5x\n", {{' ', 1}}, "r8 r8 r8", bits(1.5) + " " + bits(1.5) + " " + bits(1.5), 1},
      {"INFIXITY 2\n", {{'N', 1}}, "r8 r8", "0x7ff0000000000000 " + bits(2.0), 1},
      {"1.5E 2\n", {{'1', 1}}, "r4", "rc=1084", 0},
      {"+ 2\n", {{'1', 1}}, "r4", "rc=1084", 0},
      // The 2 becomes the separator: the imaginary part is .0.
      {"(1.0 2.0) 3\n", {{',', 1}}, "c4 r4", "(" + bits(1.0f) + "," + bits(0.0f) + ") " + bits(3.0f), 1},
      {"(1.0,2.0x)\n", {{' ', 1}}, "c8", "(" + bits(1.0) + "," + bits(2.0) + ")", 1},
      {"x*T F\n", {{'2', 1}}, "l4 l4 l4", "1 1 0", 1},
      {"yes\n", {{'T', 1}}, "l4", "1", 1},
      {"yes\n", {{'y', 0}}, "l4", "rc=1217", 1},
      // A complex value's first characters are offered while it is fetched.
      {"x*(1,2) 5\n", {{'2', 1}}, "c4 c4 r4",
       "(" + bits(1.0f) + "," + bits(2.0f) + ") (" + bits(1.0f) + "," + bits(2.0f) + ") " + bits(5.0f), 1},
      {"2*y (3,4)\n", {{' ', 1}}, "c4 c4 c4",
       "(" + bits(-9.0f) + "," + bits(-9.0f) + ") (" + bits(-9.0f) + "," + bits(-9.0f) + ") (" +
           bits(3.0f) + "," + bits(4.0f) + ")", 1},
      {"5x*(3,4)\n", {{' ', 1}}, "c4", "(" + bits(3.0f) + "," + bits(4.0f) + ")", 3},
  };
  for (const auto& c : cases) {
    auto r = run_with_files({{"a2.txt", c.input}}, [&] {
      install(freading::connect(10, "a2.txt"), c.answers);
      const std::string got = lreading::read_list(10, c.items);
      printf("%s %zu", got.c_str(), calls);
    });
    EXPECT_EQ(r.out, c.expected + " " + std::to_string(c.calls)) << c.input;
    EXPECT_TRUE(r.exited) << c.input << r.err;
  }
}

TEST(ListReadHandler, Arguments) {
  auto r = run_with_files({{"a2.txt", "12x 9\n"}}, [] {
    install(freading::connect(10, "a2.txt"), {{'5', 1}});
    read_statement(10, 2);
    printf("%s", given.c_str());
  });
  EXPECT_EQ(r.out, "10 t.f90:7 a2.txt @2 'x 9' item 1 5/6/3");
  // In the second record, for the second item; standard input on a pipe
  // has no offset.
  testsupport::ChildOptions opt;
  opt.stdin_data = "1\n 2 x\n";
  auto pipe = testsupport::run_in_child(
      [] {
        __f90_initio_a(nullptr);
        unit_block* u = __f90_get_default_input_unit();
        install(u, {{'3', 1}});
        __f90_release_unit(u);
        const std::string got = read_statement(0, 3, {.flags = SF_ERR_RETURN | SF_UNIT_STAR});
        printf("%s | %s", got.c_str(), given.c_str());
      },
      opt);
  EXPECT_EQ(pipe.out, "1 2 3 | -1 t.f90:7  @-1 'x' item 3 5/0/1");
}

// 180 different wrong answers at one place, then the first of them again:
// the guard counts every character tried there.
TEST(ListReadHandler, GuardCountsEveryCharacterTried) {
  std::vector<answer> a;
  for (int c = 0x80; c <= 0xff; ++c) a.push_back({static_cast<char>(c), 1});
  for (int c = 'A'; c <= 'Z'; ++c) a.push_back({static_cast<char>(c), 1});
  for (int c = 'a'; c <= 'z'; ++c) a.push_back({static_cast<char>(c), 1});
  a.push_back({static_cast<char>(0x80), 1});
  const size_t distinct = a.size() - 1;
  auto r = run_with_files({{"a2.txt", "1!\n"}}, [&] {
    install(freading::connect(10, "a2.txt"), a);
    const std::string got = read_statement(10, 1);
    printf("%s %zu", got.c_str(), calls);
  });
  // '!', then each distinct answer offered once, then 0x80 a second time.
  EXPECT_EQ(r.out, "rc=1218 " + std::to_string(distinct + 2));
}

// CORR_ACTION 2 writes the corrected character into the file, at its
// place, also under a stdio stream: standard input on a file opened for
// reading and writing.
TEST(ListReadHandler, WriteBack) {
  // READ * and READ (5, *) read the same stream.
  for (const u32 star : {static_cast<u32>(SF_UNIT_STAR), 0u}) {
    auto r = run_with_files({{"in", "12x4\n"}}, [&] {
      const int fd = open("in", O_RDWR);
      if (fd < 0 || dup2(fd, 0) != 0) abort();
      unit_block* u = __f90_get_default_input_unit();
      install(u, {{'5', 2}});
      __f90_release_unit(u);
      printf("%s ", read_statement(star ? 0 : 5, 1, {.flags = SF_ERR_RETURN | star}).c_str());
      char bytes[16] = {};
      const int back = open("in", O_RDONLY);
      if (read(back, bytes, sizeof bytes - 1) < 0) abort();
      printf("%s|%lld", bytes, static_cast<long long>(lseek(0, 0, SEEK_CUR)));
    });
    EXPECT_EQ(r.out, "1254 1254\n|5") << star;
  }
  // A descriptor that refuses the write: its errno, reported with the
  // unit's lines.
  auto refused = run_with_files({{"a2.txt", "12x4\n12x4\n"}}, [] {
    unit_block* u = freading::connect(10, "a2.txt");
    close(u->fd);
    u->fd = open("a2.txt", O_RDONLY);
    install(u, {{'5', 2}});
    printf("%s", read_statement(10, 1).c_str());
    read_statement(10, 1, {.flags = 0});
  });
  EXPECT_EQ(refused.out, "rc=9");
  EXPECT_EQ(refused.err, std::string(freading::banner) + " Error 9:  " + strerror(9) + "\n" +
                             lreading::location + " Unit:  10\n File:  a2.txt\n");
}

// A handler that runs a READ on the unit of the statement it was called
// from: that statement fails with 1024 and stores nothing.
TEST(ListReadHandler, HandlerReadingTheSameUnit) {
  auto r = run_with_files({{"a2.txt", "12x4\n99\n"}}, [] {
    install(freading::connect(10, "a2.txt"), {{'5', 1}});
    inside = [] {
      list_read_stmt t{10, SF_ERR_RETURN, &lreading::read_at, nullptr, {}};
      i32 w = -1;
      const i32 rc = __f90_sslr(&t) | __f90_slr_i4(&t, &w) | __f90_eslr(&t);
      printf("inner %d %d | ", rc, w);
    };
    printf("%s", read_statement(10, 1).c_str());
  });
  EXPECT_EQ(r.out, "inner 0 99 | rc=1024");
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
}

}  // namespace
