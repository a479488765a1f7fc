// List-directed READ of INTERVAL items from internal files and units: the
// value forms, repeat counts, null values and the slash, values over
// record ends, and the reports with the input excerpt. Bounds are shown as
// their bits, lower/upper; an item left unchanged as "-".
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interval_bits.h"
#include "list_read_fixture.h"

namespace {

using interval_bits::shown;
using lreading::internal_file;


// n items of one call; "rc=N" ends the outcome where a call failed, with
// the item it left after ':' when it changed it.
template <class Call>
std::string items(int n, int bytes, Call&& call) {
  std::string r;
  for (int i = 0; i < n; ++i) {
    alignas(16) u8 item[1 + 32];  // room for the bounds of any kind shown reads
    memset(item, 0x5a, sizeof item);
    const i32 rc = call(item + 1);  // at any alignment
    if (!r.empty()) r += ' ';
    if (rc) {
      const std::string v = shown(item + 1, bytes);
      return r + "rc=" + std::to_string(rc) + (v == "-" ? "" : ":" + v);
    }
    r += shown(item + 1, bytes);
  }
  return r;
}

// READ (a, *) of n items from the elements of a CHARACTER array, each
// padded to the longest.
std::string internal(const std::vector<std::string>& elements, int n, int bytes = 4,
                     u32 flags = SF_ERR_RETURN | LR_END_RETURN) {
  size_t len = 1;
  for (const auto& e : elements) len = std::max(len, e.size());
  std::string storage;
  for (const auto& e : elements) storage += e + std::string(len - e.size(), ' ');
  internal_file f(storage.data(), static_cast<i32>(len), static_cast<i64>(elements.size()),
                  static_cast<i64>(len), flags);
  if (i32 rc = __f90_silr(&f)) return "start rc=" + std::to_string(rc);
  bool failed = false;
  const std::string r = items(n, bytes, [&](void* item) {
    const i32 rc = (bytes == 4 ? __f90_ilr_ia8 : __f90_ilr_ia16)(&f, item);
    failed |= rc != 0;
    return rc;
  });
  if (!failed) __f90_eilr(&f);
  return r;
}
std::string internal(const std::string& record, int n = 1, int bytes = 4,
                     u32 flags = SF_ERR_RETURN | LR_END_RETURN) {
  return internal(std::vector<std::string>{record}, n, bytes, flags);
}

TEST(IntervalListRead, ValueForms) {
  struct row {
    const char* text;
    int bytes;
    const char* expected;
  };
  const row rows[] = {
      {"[1.5,2.5]", 4, "3FC00000/40200000"},
      {"( 1.5 , 2.5 )", 4, "3FC00000/40200000"},
      {"[1.5, 2.5)", 4, "3FC00000/40200000"},
      {"[1.5]", 4, "3FC00000/3FC00000"},
      {"1.5", 8, "3FF6666666666666/3FF999999999999A"},
      {"1.5", 4, "3FB33333/3FCCCCCD"},
      {"-1.5", 4, "BFCCCCCD/BFB33333"},
      {"0", 4, "BF800000/3F800000"},
      {"0.00", 8, "BF847AE147AE147B/3F847AE147AE147B"},
      {"[0.1,0.1]", 8, "3FB9999999999999/3FB999999999999A"},
      {"[EMPTY]", 4, "7FAAAAAA/7FAAAAAA"},
      {"[ empty ]", 8, "7FFAAAAAAAAAAAAA/7FFAAAAAAAAAAAAA"},
      {"[-INF,INF]", 4, "FF800000/7F800000"},
      {"INF", 4, "7F7FFFFF/7F800000"},
      {"[INFINITY]", 8, "7FEFFFFFFFFFFFFF/7FF0000000000000"},
      {"-inf", 4, "FF800000/FF7FFFFF"},
      {"[0,1E2147483650]", 8, "0000000000000000/7FF0000000000000"},
      {"[1E-2147483650,1]", 4, "00000000/3F800000"},
      {"[1D1,1Q2]", 4, "41200000/42C80000"},
      {"[-0,0]", 4, "80000000/00000000"},
      {".5", 4, "3ECCCCCC/3F19999A"},
      {"5.", 4, "40800000/40C00000"},
      {"[1.5)", 4, "3FC00000/3FC00000"},
  };
  for (const row& r : rows) EXPECT_EQ(internal(r.text, 1, r.bytes), r.expected) << r.text;
  // A bound of more than 511 digits keeps its magnitude.
  EXPECT_EQ(internal("[1" + std::string(599, '0') + "E-590," + "2" + std::string(600, '0') +
                     "E-591]"),
            "4E6E6B28/4EEE6B28");
  // DECIMAL='COMMA': ',' is the decimal symbol, ';' the separator.
  EXPECT_EQ(internal("[1,5;2,5]", 1, 4, SF_ERR_RETURN | SF_DECIMAL_COMMA), "3FC00000/40200000");
}

TEST(IntervalListRead, MalformedValues) {
  struct row {
    const char* text;
    const char* expected;
  };
  const row rows[] = {
      {"(EMPTY)", "rc=1210"},   {"[EMPTY)", "rc=1210"},  {"[EMPTY,1]", "rc=1210"},
      {"[EMPT]", "rc=1210"},    {"[2,1]", "rc=1211:FF800000/7F800000"},
      {"NAN", "rc=1211:FF800000/7F800000"},              {"[1,NAN]", "rc=1211:FF800000/7F800000"},
      {"1.5+3", "rc=1210"},     {"1.5E", "rc=1210"},     {"1.5E+", "rc=1210"},
      {".", "rc=1210"},         {"[1 x]", "rc=1210"},    {"[1,2", "rc=-1"},
      {"[,2]", "rc=1210"},      {"[1,]", "rc=1210"},     {"[1 2]", "rc=1210"},
      {"x", "rc=1210"},         {"1x", "rc=1210"},       {"[1,2,3]", "rc=1210"},
      {"[1/2]", "rc=1210"},
  };
  for (const row& r : rows) EXPECT_EQ(internal(r.text), r.expected) << r.text;
}

TEST(IntervalListRead, RepeatCountsNullValuesAndTheSlash) {
  EXPECT_EQ(internal("3*[1,2]", 3), "3F800000/40000000 3F800000/40000000 3F800000/40000000");
  EXPECT_EQ(internal("3* [9,9]", 4), "- - - 41100000/41100000");
  EXPECT_EQ(internal("3*,[9,9]", 4), "- - - 41100000/41100000");
  EXPECT_EQ(internal(std::vector<std::string>{"3*", "[9,9]"}, 4), "- - - 41100000/41100000");
  EXPECT_EQ(internal("0*[1,2] [3,4]", 1), "40400000/40800000");
  EXPECT_EQ(internal("[1,2],,[3,4]", 3), "3F800000/40000000 - 40400000/40800000");
  EXPECT_EQ(internal("[1,2] / [3,4]", 3), "3F800000/40000000 - -");
  EXPECT_EQ(internal("1 .5", 2), "00000000/40000000 3ECCCCCC/3F19999A");
  EXPECT_EQ(internal("2*1.5", 2), "3FB33333/3FCCCCCD 3FB33333/3FCCCCCD");
  // A repeat count above 32 bits is 1030, never a count that wrapped.
  EXPECT_EQ(internal("4294967296*[1,2]"), "rc=1030");
  EXPECT_EQ(internal("4294967295*[1,2]", 2), "3F800000/40000000 3F800000/40000000");
  // A null address with a value is 1068.
  internal_file f(const_cast<char*>("[1,2]"), 5, -1, 0, SF_ERR_RETURN);
  ASSERT_EQ(__f90_silr(&f), 0);
  EXPECT_EQ(__f90_ilr_ia8(&f, nullptr), 1068);
}

TEST(IntervalListRead, ValuesOverRecords) {
  EXPECT_EQ(internal(std::vector<std::string>{"[1.5,", "2.5]"}, 1), "3FC00000/40200000");
  EXPECT_EQ(internal(std::vector<std::string>{"[", "1.5,2.5]"}, 1), "3FC00000/40200000");
  EXPECT_EQ(internal(std::vector<std::string>{"[1.5 ", ", 2.5 ", "]"}, 1), "3FC00000/40200000");
  // The record end is a blank: a bound is never joined across it.
  EXPECT_EQ(internal(std::vector<std::string>{"[1.", "5,2.5]"}, 1), "rc=1210");
  // The end of the file inside the brackets.
  EXPECT_EQ(internal(std::vector<std::string>{"[1.5,"}, 1), "rc=-1");
}

// On a unit: a bare sign starts an exponent; values over records; the
// reports name the unit and the file and show the input.
TEST(IntervalListRead, OnAUnit) {
  const auto r = freading::run_with_files(
      {{"a", "1.5+3 [1.5,\n2.5] [\n1,2] 2*[1,2]\n[EMPTY] /\n"}, {"b", "[1.5,\n"}}, [] {
        freading::connect(7, "a");
        list_read_stmt s{};
        s.unit = 7;
        s.flags = SF_ERR_RETURN | LR_END_RETURN;
        s.loc = &lreading::read_at;
        if (__f90_sslr(&s)) abort();
        printf("%s\n", items(7, 4, [&](void* item) { return __f90_slr_ia8(&s, item); }).c_str());
        printf("items %lld\n", static_cast<long long>(s.ub->item_count));
        __f90_eslr(&s);
        freading::connect(8, "b");
        s = {};
        s.unit = 8;
        s.flags = SF_ERR_RETURN | LR_END_RETURN;
        s.loc = &lreading::read_at;
        if (__f90_sslr(&s)) abort();
        printf("%s\n", items(1, 8, [&](void* item) { return __f90_slr_ia16(&s, item); }).c_str());
      });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out,
            "44AF0000/44C80000 3FC00000/40200000 3F800000/40000000 3F800000/40000000 "
            "3F800000/40000000 7FAAAAAA/7FAAAAAA -\n"
            "items 7\n"
            "rc=-1\n");
}

// In a child, one INTERVAL item read from unit 7 on a file of the input,
// without error return.
testsupport::ChildResult read_reported(const char* input) {
  return freading::run_with_files({{"a", input}}, [] {
    freading::connect(7, "a");
    list_read_stmt s{};
    s.unit = 7;
    s.loc = &lreading::read_at;
    __f90_sslr(&s);
    u8 item[8];
    __f90_slr_ia8(&s, item);
  });
}

TEST(IntervalListRead, Reports) {
  const std::string banner = freading::banner;
  const auto r = read_reported("  [1 x]\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner + " Error 1210\n" + lreading::location +
                       " Unit:  7\n File:  a\n Input:  [1 x]\n            ^\n");

  // A record end ends a bound as a blank does: what follows it is the rest
  // of a malformed value, to its terminator.
  for (const char* input : {"[1,2\n5 6]\n", "[1\n5 6,2]\n"}) {
    const auto v = read_reported(input);
    const std::string shown = input[2] == ',' ? "[1,2 5\n              ^" : "[1 5\n            ^";
    EXPECT_TRUE(v.signaled && v.signal == SIGABRT) << input;
    EXPECT_EQ(v.err, banner + " Error 1210\n" + lreading::location + " Unit:  7\n File:  a\n Input:  " +
                         shown + "\n")
        << input;
  }

  // 1211: the caret under the value's first character.
  const auto q = testsupport::run_in_child([] {
    internal_file f(const_cast<char*>("  [2,1]"), 7, -1, 0, 0);
    __f90_silr(&f);
    u8 item[8];
    __f90_ilr_ia8(&f, item);
  });
  EXPECT_TRUE(q.signaled && q.signal == SIGABRT);
  EXPECT_EQ(q.err, banner + " Error 1211:  unexpected form of interval value\n\n" +
                       lreading::location + " Input:  [2,1]\n         ^\n");

  // A long value: 30 characters before the fault and 29 after it.
  const std::string text = "[1" + std::string(40, '0') + "x" + std::string(40, '0') + "]";
  const auto t = testsupport::run_in_child([&] {
    internal_file f(const_cast<char*>(text.c_str()), static_cast<i32>(text.size()), -1, 0, 0);
    __f90_silr(&f);
    u8 item[8];
    __f90_ilr_ia8(&f, item);
  });
  EXPECT_TRUE(t.signaled && t.signal == SIGABRT);
  EXPECT_EQ(t.err, banner + " Error 1210\n" + lreading::location + " Input:  " +
                       std::string(30, '0') + "x" + std::string(29, '0') + "\n" +
                       std::string(39, ' ') + "^\n");
}

}  // namespace
