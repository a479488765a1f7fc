// List-directed output to internal files: character scalars and arrays.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "child.h"
#include "io.h"

namespace {

const source_location at = {25, 9, "i.f90"};

// The block with room for the odometer of a rank-R array.
template <int R>
struct stmt {
  list_internal_write_stmt s;
  i64 index[R > 0 ? R : 1];
  char* element[R > 0 ? R : 1];
};
static_assert(offsetof(stmt<2>, index) == 56);
static_assert(offsetof(stmt<2>, element) == 72);

struct scalar {
  std::string buf;
  stmt<0> b{};
  explicit scalar(size_t len, u32 flags = SF_ERR_RETURN) : buf(len, '#') {
    b.s = {flags, &at, static_cast<i32>(len), 0, buf.data(), nullptr, nullptr, nullptr};
  }
  list_internal_write_stmt* operator&() { return &b.s; }
};

TEST(InternalWrite, ScalarRecords) {
  {
    scalar c(20);
    ASSERT_EQ(__f90_silw(&c), 0);
    EXPECT_EQ(__f90_ilw_i4(&c, 1), 0);
    EXPECT_EQ(__f90_ilw_i4(&c, 2), 0);
    EXPECT_EQ(__f90_ilw_i4(&c, 3), 0);
    EXPECT_EQ(__f90_eilw(&c), 0);
    EXPECT_EQ(c.buf, " 1 2 3" + std::string(14, ' '));
  }
  {
    scalar c(10);
    __f90_silw(&c);
    __f90_ilw_ch(&c, "ab", 2);
    __f90_ilw_ch(&c, "cd", 2);
    __f90_eilw(&c);
    EXPECT_EQ(c.buf, " abcd     ");
  }
  {
    scalar c(30);
    __f90_silw(&c);
    __f90_ilw_l4(&c, 1);
    __f90_ilw_l8(&c, i64{1} << 40);
    __f90_ilw_l1(&c, 0);
    __f90_ilw_i8(&c, INT64_MIN);
    __f90_eilw(&c);
    EXPECT_EQ(c.buf, " T T F -9223372036854775808   ");
  }
}

TEST(InternalWrite, ScalarOverflow) {
  {
    scalar c(4);  // 1234 and its blank need five characters
    __f90_silw(&c);
    EXPECT_EQ(__f90_ilw_i4(&c, 1234), 1010);
    EXPECT_EQ(c.buf, "    ");
  }
  {
    scalar c(6);
    __f90_silw(&c);
    EXPECT_EQ(__f90_ilw_i4(&c, 12), 0);
    EXPECT_EQ(__f90_ilw_i4(&c, 345), 1060);
    EXPECT_EQ(c.buf, " 12   ");
  }
  {
    scalar c(1);
    __f90_silw(&c);
    EXPECT_EQ(__f90_ilw_ch(&c, "a", 1), 1010);
    EXPECT_EQ(c.buf, " ");
  }
}

TEST(InternalWrite, PastEndReportWithoutErrorReturn) {
  auto r = testsupport::run_in_child([] {
    scalar c(6, 0);
    __f90_silw(&c);
    __f90_ilw_i4(&c, 12);
    __f90_ilw_i4(&c, 345);
    _exit(0);
  });
  EXPECT_EQ(r.err,
            "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n"
            " Error 1060:  tried to write past end of internal file\n"
            " Location:  the WRITE statement at line 9 of \"i.f90\"\n");
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
}

TEST(InternalWrite, NullAndEmpty) {
  stmt<1> b{};
  b.s = {SF_ERR_RETURN, &at, 5, 0, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(__f90_silw(&b.s), 1055);
  struct {
    char* base;
    i64 extent, stride;
  } dv = {nullptr, 3, 5};
  b.s = {SF_ERR_RETURN, &at, 5, 1, &dv, nullptr, nullptr, nullptr};
  EXPECT_EQ(__f90_silw(&b.s), 1055);
  char storage[15];
  dv = {storage, 0, 5};
  EXPECT_EQ(__f90_silw(&b.s), 1057);
}

TEST(InternalWrite, ArrayAdvancesRecordByRecord) {
  // CHARACTER(5) :: a(3), written with 1234 and 5678.
  char storage[16] = "###############";
  struct {
    char* base;
    i64 extent, stride;
  } dv = {storage, 3, 5};
  stmt<1> b{};
  b.s = {SF_ERR_RETURN, &at, 5, 1, &dv, nullptr, nullptr, nullptr};
  ASSERT_EQ(__f90_silw(&b.s), 0);
  EXPECT_EQ(__f90_ilw_i4(&b.s, 1234), 0);
  EXPECT_EQ(__f90_ilw_i4(&b.s, 5678), 0);
  EXPECT_EQ(__f90_eilw(&b.s), 0);
  EXPECT_EQ(std::string(storage, 15), " 1234 5678#####");
}

TEST(InternalWrite, StridedTwoDimensionalArray) {
  // Every other element of a 4 x 2 array of CHARACTER(3): a(1:4:2, 1:2),
  // in array element order, then the end of the file.
  char storage[24];
  memset(storage, '#', sizeof storage);
  struct {
    char* base;
    i64 extent[2], stride[2];
  } dv = {storage, {2, 2}, {6, 12}};
  stmt<2> b{};
  b.s = {SF_ERR_RETURN, &at, 3, 2, &dv, nullptr, nullptr, nullptr};
  ASSERT_EQ(__f90_silw(&b.s), 0);
  for (int v : {1, 2, 3, 4}) EXPECT_EQ(__f90_ilw_i4(&b.s, v), 0);
  EXPECT_EQ(__f90_ilw_i4(&b.s, 5), 1060);
  EXPECT_EQ(std::string(storage, 24), " 1 ### 2 ### 3 ### 4 ###");
}

TEST(InternalWrite, NegativeStride) {
  // a(3:1:-1) of CHARACTER(2): the last element first.
  char storage[7] = "######";
  struct {
    char* base;
    i64 extent, stride;
  } dv = {storage + 4, 3, -2};
  stmt<1> b{};
  b.s = {SF_ERR_RETURN, &at, 2, 1, &dv, nullptr, nullptr, nullptr};
  ASSERT_EQ(__f90_silw(&b.s), 0);
  for (int v : {1, 2, 3}) EXPECT_EQ(__f90_ilw_i4(&b.s, v), 0);
  EXPECT_EQ(std::string(storage, 6), " 3 2 1");
}

TEST(InternalWrite, LongCharacterContinuesAfterBlank) {
  char storage[13] = "############";
  struct {
    char* base;
    i64 extent, stride;
  } dv = {storage, 3, 4};
  stmt<1> b{};
  b.s = {SF_ERR_RETURN, &at, 4, 1, &dv, nullptr, nullptr, nullptr};
  __f90_silw(&b.s);
  EXPECT_EQ(__f90_ilw_ch(&b.s, "abcdefg", 7), 0);
  __f90_eilw(&b.s);
  EXPECT_EQ(std::string(storage, 12), " abc def g  ");
}

TEST(InternalWrite, CompatibleLayout) {
  {
    scalar c(20, SF_ERR_RETURN | SF_F77_WRITE);
    __f90_silw(&c);
    __f90_ilw_i4(&c, 1);
    __f90_ilw_i4(&c, 2);
    __f90_eilw(&c);
    EXPECT_EQ(c.buf, "   1  2" + std::string(13, ' '));
  }
  {
    scalar c(8, SF_ERR_RETURN | SF_F77_WRITE);
    __f90_silw(&c);
    __f90_ilw_i4(&c, 12);
    EXPECT_EQ(__f90_ilw_i4(&c, 34), 1060);
    EXPECT_EQ(c.buf, "   12\n  ");
  }
  {
    scalar c(10, SF_ERR_RETURN | SF_F77_WRITE);
    __f90_silw(&c);
    __f90_ilw_ch(&c, "ab", 2);
    __f90_ilw_u4(&c, 7);
    __f90_eilw(&c);
    EXPECT_EQ(c.buf, " ab 7     ");
  }
}

}  // namespace
