// List-directed READ from internal files: records in array element order
// over any strides, the end of the file, the start's refusals, the stores
// of an INTEGER item out of range, and the reports without unit lines.
#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "list_read_fixture.h"

namespace {

using lreading::internal_file;
using lreading::read_internal;

const std::string banner = freading::banner;

TEST(ListReadInternal, ArrayElementsAreRecords) {
  // A separator at the end of one element and a value in the next make no
  // null value; a value never spans two elements.
  char a[] = "1,2,3   4   ";
  internal_file f(a, 4, 3, 4, SF_ERR_RETURN | LR_END_RETURN);
  EXPECT_EQ(read_internal(f, 5), "1 2 3 4 rc=-1");
  // Every second element, and the elements backwards.
  char b[] = "1   2   3   4   5   6   ";
  internal_file every_second(b, 4, 3, 8, SF_ERR_RETURN | LR_END_RETURN);
  EXPECT_EQ(read_internal(every_second, 4), "1 3 5 rc=-1");
  internal_file backwards(b + 20, 4, 6, -4);
  EXPECT_EQ(read_internal(backwards, 6), "6 5 4 3 2 1");
  char c[] = "2*  7   ,,  /   ";
  internal_file repeats(c, 4, 4, 4);
  EXPECT_EQ(read_internal(repeats, 6), "-1 -1 7 -1 -1 -1");
  // A scalar is one record.
  char d[] = "1 2 3     ";
  internal_file scalar(d, 10, -1, 0, SF_ERR_RETURN | LR_END_RETURN);
  EXPECT_EQ(read_internal(scalar, 4), "1 2 3 rc=-1");
  // Every statement starts again at the first element.
  EXPECT_EQ(read_internal(f, 2), "1 2");
}

// A CHARACTER*2 a(2,3): the first subscript varies fastest, the columns
// lie 6 bytes apart in a larger array.
TEST(ListReadInternal, RankTwoOdometer) {
  char storage[] = "1 2 xx3 4 xx5 6 xx";
  struct {
    char* base;
    i64 extent[2], stride[2];
  } dv = {storage, {2, 3}, {2, 6}};
  lreading::internal_stmt<2> b{};
  b.s.flags = SF_ERR_RETURN;
  b.s.loc = &lreading::read_at;
  b.s.reclen = 2;
  b.s.rank = 2;
  b.s.storage = &dv;
  ASSERT_EQ(__f90_silr(&b.s), 0);
  std::string r;
  for (int i = 0; i < 6; ++i) {
    i32 v = -1;
    ASSERT_EQ(__f90_ilr_i4(&b.s, &v), 0);
    r += std::to_string(v);
  }
  EXPECT_EQ(__f90_eilr(&b.s), 0);
  EXPECT_EQ(r, "123456");
}

TEST(ListReadInternal, StartRefusals) {
  char a[] = "1   ";
  internal_file empty(a, 4, 0, 4);
  EXPECT_EQ(read_internal(empty, 1), "rc=1057");
  internal_file negative(a, 4, 0, 4);
  negative.dv.extent = -3;
  negative.b.s.rank = 1;
  EXPECT_EQ(read_internal(negative, 1), "rc=1057");
  internal_file null_array(nullptr, 4, 1, 4);
  EXPECT_EQ(read_internal(null_array, 1), "rc=1055");
  internal_file null_scalar(nullptr, 4);
  EXPECT_EQ(read_internal(null_scalar, 1), "rc=1055");
}

// An INTEGER item out of range holds the low-order bytes of the value; an
// unsigned one is left alone.
TEST(ListReadInternal, OutOfRangeStores) {
  using namespace lreading;
  const struct {
    const char* text;
    kind k;
    const char* expected;
  } cases[] = {
      {"300", int1, "rc=1030:44"},
      {"-300", int1, "rc=1030:-44"},
      {"2147483648", int4, "rc=1030:-2147483648"},
      {"300", uint1, "rc=1033"},
      {"-1", uint1, "rc=1102"},
      {"127", int1, "127"},
      {"4294967296*1", int4, "rc=1030"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    internal_file f(text.data(), static_cast<i32>(text.size()));
    EXPECT_EQ(read_internal(f, 1, c.k, -1), c.expected) << c.text;
  }
}

// Reports have the location and, for a bad character, the input caret;
// no unit and no file line. The end of the file is reported without END=.
TEST(ListReadInternal, Reports) {
  const std::string loc = lreading::location;
  const struct {
    const char* text;
    u32 flags;
    int items;
    std::string err;
  } cases[] = {
      {"1 2x3", 0, 2,
       banner + " Error 1083:  unexpected character in integer value\n" + loc + " Input:  2x3\n" +
           std::string(10, ' ') + "^\n"},
      {"1 2", SF_ERR_RETURN, 3, banner + " End-of-file:  -1\n" + loc},
      {"1000", 0, 1, banner + " Error 1030:  integer overflow on input\n" + loc},
  };
  for (const auto& c : cases) {
    auto r = testsupport::run_in_child([&] {
      std::string text = c.text;
      internal_file f(text.data(), static_cast<i32>(text.size()), -1, 0, c.flags);
      read_internal(f, c.items, lreading::int1);
      printf("returned");
    });
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_TRUE(r.signaled && r.signal == SIGABRT) << c.text;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
