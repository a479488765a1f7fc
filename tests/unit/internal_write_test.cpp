// List-directed output to internal files: character scalars and arrays.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include "child.h"
#include "internal_file.h"
#include "io.h"

namespace {

// Runs list-directed WRITE statements against small character buffers and checks the returned
// status together with the exact bytes left in memory. A statement block is filled in first, then
// goes through the start call, the item calls and, in many tests, the end call, all sharing the
// position kept in that block. Buffers that get written are prefilled with '#', so a byte the
// library never touched differs from a blank it stored. A scalar is a file of one record; an array
// gives one record per element, in array element order.
const source_location at = {25, 9, "i.f90"};

using internal_file::array1;
using internal_file::stmt;

// The block holds a raw pointer into buf, so a copy of this object would still write to the
// original's buffer. Rank 0 marks the storage pointer as the characters themselves, not a
// descriptor.
struct scalar {
  std::string buf;
  stmt<0> b{};
  explicit scalar(size_t len, u32 flags = SF_ERR_RETURN) : buf(len, '#') {
    b.s = {flags, &at, static_cast<i32>(len), 0, buf.data(), nullptr, nullptr, nullptr};
  }
  // Lets tests pass &c straight to the library; it yields the statement block, not the address of
  // this wrapper.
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
    // Only bit 40 is set, so a test of the low 32 bits alone would print F.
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
    // The value would not fit even in an empty record, which gives 1010. Without an end call, the
    // blanks show that the '#' fill is already gone.
    EXPECT_EQ(__f90_ilw_i4(&c, 1234), 1010);
    EXPECT_EQ(c.buf, "    ");
  }
  {
    scalar c(6);
    __f90_silw(&c);
    EXPECT_EQ(__f90_ilw_i4(&c, 12), 0);
    // " 12" takes three of the six characters and " 345" needs four. It would fit in a fresh
    // record, but a scalar has no second one, hence 1060 and not 1010.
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
    // Reached only if the library returns instead of aborting; the signal check below then fails.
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
  // The block still points at dv, so refilling it is enough for the next start: the base is now
  // valid and the zero extent is what gets refused.
  dv = {storage, 0, 5};
  EXPECT_EQ(__f90_silw(&b.s), 1057);
}

TEST(InternalWrite, ArrayAdvancesRecordByRecord) {
  // CHARACTER(5) :: a(3), written with 1234 and 5678.
  char storage[16] = "###############";
  array1 a(storage, 3, 5, 5, &at);
  ASSERT_EQ(__f90_silw(&a), 0);
  EXPECT_EQ(__f90_ilw_i4(&a, 1234), 0);
  EXPECT_EQ(__f90_ilw_i4(&a, 5678), 0);
  EXPECT_EQ(__f90_eilw(&a), 0);
  EXPECT_EQ(std::string(storage, 15), " 1234 5678#####");
}

TEST(InternalWrite, StridedTwoDimensionalArray) {
  // Every other element of a 4 x 2 array of CHARACTER(3): a(1:4:2, 1:2),
  // in array element order, then the end of the file.
  char storage[24];
  memset(storage, '#', sizeof storage);
  // Descriptor layout: base address, then all extents, then all strides, with strides in bytes.
  // Here 6 skips one CHARACTER(3) element and 12 is a full column of four, so the records start at
  // 0, 6, 12 and 18.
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
  // The base is the first element in array order, not the lowest address: records go to offsets 4,
  // 2 and 0.
  array1 a(storage + 4, 3, -2, 2, &at);
  ASSERT_EQ(__f90_silw(&a), 0);
  for (int v : {1, 2, 3}) EXPECT_EQ(__f90_ilw_i4(&a, v), 0);
  EXPECT_EQ(std::string(storage, 6), " 3 2 1");
}

TEST(InternalWrite, LongCharacterContinuesAfterBlank) {
  char storage[13] = "############";
  array1 a(storage, 3, 4, 4, &at);
  __f90_silw(&a);
  // Each record gives one character to its leading blank, so seven characters split as abc, def
  // and g over three records.
  EXPECT_EQ(__f90_ilw_ch(&a, "abcdefg", 7), 0);
  __f90_eilw(&a);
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
    // "   12" uses five of eight characters and "  34" needs four more. The compatible layout
    // closes the record with a newline before it fails, and blanks the rest.
    EXPECT_EQ(__f90_ilw_i4(&c, 34), 1060);
    EXPECT_EQ(c.buf, "   12\n  ");
  }
  {
    scalar c(10, SF_ERR_RETURN | SF_F77_WRITE);
    __f90_silw(&c);
    __f90_ilw_ch(&c, "ab", 2);
    // The unsigned item takes one blank before it, not the two that the signed integers above get.
    __f90_ilw_u4(&c, 7);
    __f90_eilw(&c);
    EXPECT_EQ(c.buf, " ab 7     ");
  }
}


TEST(InternalWrite, RankThreeWithMixedStrides) {
  // CHARACTER(2) elements at base + 2i - 4j + 8k for i, j, k in 0..1.
  char storage[17] = "################";
  struct {
    char* base;
    // Starting at offset 4 keeps the -4 stride inside the buffer. Values 1 to 8 land at offsets 4,
    // 6, 0, 2, 12, 14, 8 and 10.
    i64 extent[3], stride[3];
  } dv = {storage + 4, {2, 2, 2}, {2, -4, 8}};
  stmt<3> b{};
  b.s = {SF_ERR_RETURN, &at, 2, 3, &dv, nullptr, nullptr, nullptr};
  ASSERT_EQ(__f90_silw(&b.s), 0);
  for (int v = 1; v <= 8; ++v) EXPECT_EQ(__f90_ilw_i4(&b.s, v), 0) << v;
  EXPECT_EQ(__f90_ilw_i4(&b.s, 9), 1060);
  EXPECT_EQ(std::string(storage, 16), " 3 4 1 2 7 8 5 6");
  // Running past the last element leaves every subscript wrapped back to 0.
  for (int d = 0; d < 3; ++d) EXPECT_EQ(b.index[d], 0) << d;
}

TEST(InternalWrite, ItemTable) {
  // Each case returns the status of its last item.
  const struct {
    const char* name;
    size_t len;
    u32 flags;
    std::function<i32(list_internal_write_stmt*)> items;
    std::string out;
    i32 rc;
  } cases[] = {
      {"unsigned extremes", 40, 0,
       [](auto s) { __f90_ilw_u4(s, 4294967295u); return __f90_ilw_u8(s, UINT64_MAX); },
       " 4294967295 18446744073709551615        ", 0},
      {"most negative 4-byte integer", 12, 0, [](auto s) { return __f90_ilw_i4(s, INT32_MIN); },
       " -2147483648", 0},
      {"negative length", 4, 0, [](auto s) { return __f90_ilw_ch(s, "x", -2); }, "    ", 0},
      {"characters after characters", 8, 0,
       [](auto s) {
         __f90_ilw_ch(s, "ab", 2);
         // The empty value must not break the run of characters: "cd" still follows "ab" without a
         // blank.
         __f90_ilw_ch(s, "", 0);
         return __f90_ilw_ch(s, "cd", 2);
       },
       " abcd   ", 0},
      {"character after a number", 8, 0,
       [](auto s) {
         __f90_ilw_i4(s, 1);
         __f90_ilw_ch(s, "ab", 2);
         return __f90_ilw_l4(s, 0);
       },
       " 1 ab F ", 0},
      {"character value past the end", 4, 0,
       [](auto s) { __f90_ilw_i4(s, 12); return __f90_ilw_ch(s, "ab", 2); }, " 12 ", 1060},
      {"logical(1) bit 8", 4, 0, [](auto s) { return __f90_ilw_l1(s, 0x100); }, " T  ", 0},
      {"zero length", 0, 0, [](auto s) { return __f90_ilw_i4(s, 1); }, "", 1010},
      {"zero length character", 0, 0, [](auto s) { return __f90_ilw_ch(s, "", 0); }, "", 1010},
      {"compatible logicals", 16, SF_F77_WRITE,
       [](auto s) {
         // Compatible LOGICAL(1) items print as integers, -3 included, while the 8-byte logical
         // still prints T.
         __f90_ilw_l1(s, 1);
         __f90_ilw_l1(s, 0);
         __f90_ilw_l1(s, -3);
         return __f90_ilw_l8(s, 1);
       },
       "   1  0  -3  T  ", 0},
      {"compatible 8-byte integer", 24, SF_F77_WRITE,
       [](auto s) { return __f90_ilw_i8(s, INT64_MIN); }, "   -9223372036854775808 ", 0},
      {"compatible character too long", 5, SF_F77_WRITE,
       [](auto s) { return __f90_ilw_ch(s, "abcdef", 6); }, " abcd", 1060},
      {"compatible character after text", 10, SF_F77_WRITE,
       [](auto s) {
         // The number fills eight of ten characters, so "abc" does not fit: a newline closes the
         // record and the scalar has no next one.
         __f90_ilw_i4(s, 12345);
         return __f90_ilw_ch(s, "abc", 3);
       },
       "   12345\n ", 1060},
      {"compatible zero length", 0, SF_F77_WRITE, [](auto s) { return __f90_ilw_i4(s, 1); }, "",
       1060},
  };
  for (const auto& c : cases) {
    scalar v(c.len, SF_ERR_RETURN | c.flags);
    ASSERT_EQ(__f90_silw(&v), 0) << c.name;
    EXPECT_EQ(c.items(&v), c.rc) << c.name;
    // The end returns 0 even after a failed item, so only the item's own status tells of the
    // failure.
    EXPECT_EQ(__f90_eilw(&v), 0) << c.name;
    EXPECT_EQ(v.buf, c.out) << c.name;
  }
}

TEST(InternalWrite, CompatibleArrayFailsWithRecordTooLong) {
  char storage[17] = "################";
  array1 a(storage, 2, 8, 8, &at, SF_ERR_RETURN | SF_F77_WRITE);
  ASSERT_EQ(__f90_silw(&a), 0);
  EXPECT_EQ(__f90_ilw_i4(&a, 12), 0);
  // The same overflow on a compatible scalar gives 1060. Here it is 1010 although a second element
  // exists, and that element stays untouched.
  EXPECT_EQ(__f90_ilw_i4(&a, 34), 1010);
  EXPECT_EQ(std::string(storage, 16), "   12\n  ########");
}

// A character value that meets a full record moves on before its blank.
TEST(InternalWrite, CharacterAtFullRecord) {
  char storage[10] = "#########";
  array1 a(storage, 3, 3, 3, &at);
  ASSERT_EQ(__f90_silw(&a), 0);
  EXPECT_EQ(__f90_ilw_i4(&a, 12), 0);
  EXPECT_EQ(__f90_ilw_ch(&a, "x", 1), 0);
  EXPECT_EQ(__f90_ilw_ch(&a, "yz", 2), 0);
  // "w" fills the last place of the last record and stays there; "v" has nowhere to go, so the
  // item fails after a partial store.
  EXPECT_EQ(__f90_ilw_ch(&a, "wv", 2), 1060);
  EXPECT_EQ(std::string(storage, 9), " 12 xy zw");
}


// Compiled code may pass no address with a zero length.
TEST(InternalWrite, EmptyValueWithoutAddress) {
  for (u32 flags : {0u, u32{SF_F77_WRITE}}) {
    scalar v(4, SF_ERR_RETURN | flags);
    ASSERT_EQ(__f90_silw(&v), 0);
    EXPECT_EQ(__f90_ilw_ch(&v, nullptr, 0), 0);
    EXPECT_EQ(__f90_ilw_ch(&v, nullptr, -1), 0);
    EXPECT_EQ(__f90_eilw(&v), 0);
    EXPECT_EQ(v.buf, "    ");
  }
}

}  // namespace
