// The output record layer and the element odometer that every engine
// builds on: storing, field reservation, tabs, and the walk over the
// elements of a character array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal_records.h"
#include "record.h"

namespace {

using varn::rec::cursor;

// A record of `len` characters in a larger buffer (the rest marks what was
// never stored). grow: the layer's rule for a field that does not fit is
// to make the record longer; else 1010.
struct test_layer {
  std::string buf = std::string(64, '#');
  cursor c;
  i64 len;
  bool grow;
  u32 f = 0;
  std::vector<i32> failures;
  int rooms = 0;

  test_layer(i64 n, bool grows) : len(n), grow(grows) {
    c = {buf.data(), buf.data(), buf.data(), buf.data() + n};
  }
  cursor& record() { return c; }
  char* limit() { return c.end; }
  i32 make_room(u64 n) {
    ++rooms;
    if (!grow) return fail(err::record_too_long, 0);
    c.end = c.pos + n;
    return 0;
  }
  i32 advance() { return 0; }
  i32 fail(i32 err, u64) {
    failures.push_back(err);
    return err;
  }
  u32& flags() { return f; }
  std::string text() const {
    return std::string(buf.data(), static_cast<size_t>(c.high - buf.data()));
  }
};
static_assert(varn::rec::output_record<test_layer>);

TEST(RecordLayer, FieldReservation) {
  {
    test_layer l(10, false);
    ASSERT_EQ(varn::rec::allocate_field(l, 3), 0);
    EXPECT_EQ(l.c.pos, l.buf.data());  // the caller stores the field
    EXPECT_EQ(l.c.high, l.buf.data() + 3);
    EXPECT_EQ(varn::rec::allocate_field(l, -1), err::negative_field_width);
    EXPECT_EQ(l.failures, std::vector<i32>{err::negative_field_width});
  }
  {
    // A field exactly as long as the room fits; one more is the layer's.
    test_layer l(10, false);
    varn::rec::tab_to(l.c, 6);
    EXPECT_EQ(varn::rec::allocate_field(l, 5), 0);
    EXPECT_EQ(l.text(), "     #####");  // the gap blank, the field left to the caller
    EXPECT_EQ(l.rooms, 0);
    EXPECT_EQ(varn::rec::allocate_field(l, 6), err::record_too_long);
    EXPECT_EQ(l.rooms, 1);
  }
  {
    // After a long tab the layer makes room, then the gap is filled.
    test_layer l(4, true);
    varn::rec::tab_right(l.c, 8);
    ASSERT_EQ(varn::rec::allocate_field(l, 2), 0);
    EXPECT_EQ(l.rooms, 1);
    ASSERT_EQ(varn::rec::put(l, "ab", 2), 0);
    EXPECT_EQ(l.text(), "        ab");
  }
  {
    // A field that ends before the high-water mark leaves it where it is.
    test_layer l(10, false);
    varn::rec::allocate_field(l, 6);
    varn::rec::put(l, "abcdef", 6);
    varn::rec::tab_left(l.c, 5);
    varn::rec::allocate_field(l, 2);
    varn::rec::put(l, "XY", 2);
    EXPECT_EQ(l.text(), "aXYdef");
  }
}

TEST(RecordLayer, Tabs) {
  std::string b(20, ' ');
  cursor c{b.data() + 4, b.data() + 10, b.data() + 10, b.data() + 20};
  struct {
    void (*tab)(cursor&, i64);
    i64 n;
    i64 expected;  // from the record start
  } cases[] = {
      {varn::rec::tab_to, 1, 0},    {varn::rec::tab_to, 0, 0},     {varn::rec::tab_to, -5, 0},
      {varn::rec::tab_to, 30, 29},  {varn::rec::tab_left, 2, 4},   {varn::rec::tab_left, 9, 0},
      {varn::rec::tab_right, 3, 9}, {varn::rec::tab_right, -2, 4}, {varn::rec::tab_right, -99, 0},
  };
  for (const auto& t : cases) {
    c.pos = b.data() + 10;  // column 7 of the record
    t.tab(c, t.n);
    EXPECT_EQ(c.pos - c.start, t.expected) << t.n;
  }
}

// A layer that streams: make_room hands what it holds on and starts empty.
struct streaming_layer : test_layer {
  std::string out;
  streaming_layer() : test_layer(3, false) {}
  i32 make_room(u64) {
    out.append(buf.data(), static_cast<size_t>(c.pos - buf.data()));
    c.pos = buf.data();
    return 0;
  }
};

TEST(RecordLayer, PutAndFillAcrossTheLimit) {
  streaming_layer l;
  ASSERT_EQ(varn::rec::put(l, "abcdefgh", 8), 0);
  ASSERT_EQ(varn::rec::fill(l, 4), 0);
  ASSERT_EQ(varn::rec::put(l, nullptr, 0), 0);
  l.make_room(0);
  EXPECT_EQ(l.out, "abcdefgh    ");

  // A record layer that refuses keeps what fitted.
  test_layer r(5, false);
  EXPECT_EQ(varn::rec::put(r, "abcdefg", 7), err::record_too_long);
  EXPECT_EQ(std::string(r.buf.data(), 6), "abcde#");
}

// CHARACTER(1) :: a(0:1, 0:2, 0:1) seen through a section of strides 1, 4
// and 16: the elements in array element order, then the end.
struct array_walk {
  i64 ext[3] = {2, 3, 2};
  i64 str[3] = {1, 4, 16};
  i64 cnt[3];
  const char* el[3];
  i64& counter(int d) { return cnt[d]; }
  i64 extent(int d) const { return ext[d]; }
  i64 stride(int d) const { return str[d]; }
  const char* element(int d) const { return el[d]; }
  void set_element(int d, const char* p) { el[d] = p; }
};

TEST(ElementOdometer, ArrayElementOrder) {
  const char base[32] = {};
  array_walk w;
  varn::internal::first_element(w, 3, &base[0]);
  std::vector<i64> offsets{0};
  while (const char* e = varn::internal::next_element(w, 3)) offsets.push_back(e - base);
  EXPECT_EQ(offsets, (std::vector<i64>{0, 1, 4, 5, 8, 9, 16, 17, 20, 21, 24, 25}));
  EXPECT_EQ(w.cnt[0] + w.cnt[1] + w.cnt[2], 0);
  // A walk of rank 0 has no next element.
  EXPECT_EQ(varn::internal::next_element(w, 0), nullptr);
}

// The odometer of a statement block: counters, then element pointers, in
// the block's 64-bit words, over a dope vector's extents and strides.
TEST(ElementOdometer, BlockOdometer) {
  char storage[12] = {};
  struct {
    char* base;
    i64 extents[2];
    i64 strides[2];
  } dope = {storage, {2, 2}, {1, 6}};
  i64 words[4];
  varn::internal::block_odometer o(words, 2, &dope);
  varn::internal::first_element(o, 2, storage);
  std::vector<i64> offsets{0};
  while (char* e = varn::internal::next_element(o, 2)) offsets.push_back(e - storage);
  EXPECT_EQ(offsets, (std::vector<i64>{0, 1, 6, 7}));
}

}  // namespace
