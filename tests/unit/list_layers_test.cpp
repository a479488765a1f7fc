// List-directed output laid out alike over both record layers: one table of
// statements run on a unit and on an internal file, whose records must be
// the same; then each layer's own rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "hand_unit.h"
#include "internal_file.h"
#include "io.h"
#include "unit.h"

namespace {

// Drives list-directed WRITE statements through their entry points and compares the records left
// behind with hand-written ones. An item list goes through put, which picks an entry from a table,
// so on_unit and on_internal run the same data over different statement blocks. Both drivers start
// a statement, pass items until one returns nonzero, and call the end entry only if none did. What
// was written is then cut into an outcome of blank-padded records, so that a file line and an
// array element of the same length compare equal.
const source_location at = {25, 4, "l.f90"};

// One list item, as compiled code passes it to either statement kind.
struct item {
  // Selects the fields that count: i for integers and logicals, x for reals, x and y for complex,
  // text for characters.
  enum kind { i4, i8, u4, l4, l1, r4, r8, c8, ch } k;
  i64 i = 0;
  double x = 0, y = 0;
  std::string text = {};
};
item I4(i32 v) { return {item::i4, v}; }
item I8(i64 v) { return {item::i8, v}; }
// Widening to i64 keeps 4294967295 positive; put narrows it back to u32 without loss.
item U4(u32 v) { return {item::u4, v}; }
item L4(i32 v) { return {item::l4, v}; }
item L1(i32 v) { return {item::l1, v}; }
item R4(float v) { return {item::r4, 0, v}; }
item R8(double v) { return {item::r8, 0, v}; }
item C8(double re, double im) { return {item::c8, 0, re, im}; }
item CH(std::string t) { return {item::ch, 0, 0, 0, std::move(t)}; }

// The item entries of one statement kind.
template <class S>
struct entries {
  i32 (*i4)(S*, i32);
  i32 (*i8)(S*, i64);
  i32 (*u4)(S*, u32);
  i32 (*l4)(S*, i32);
  i32 (*l1)(S*, i32);
  i32 (*r4)(S*, float);
  i32 (*r8)(S*, double);
  i32 (*c8)(S*, const double*);
  i32 (*ch)(S*, const char*, i64);
};
// The initializers are positional. i4, l4 and l1 share one function type, so swapping two of them
// would still compile and send items to the wrong entry.
const entries<list_write_stmt> unit_entries = {__f90_slw_i4, __f90_slw_i8, __f90_slw_u4,
                                               __f90_slw_l4, __f90_slw_l1, __f90_slw_r4,
                                               __f90_slw_r8, __f90_slw_c8, __f90_slw_ch};
const entries<list_internal_write_stmt> internal_entries = {
    __f90_ilw_i4, __f90_ilw_i8, __f90_ilw_u4, __f90_ilw_l4, __f90_ilw_l1,
    __f90_ilw_r4, __f90_ilw_r8, __f90_ilw_c8, __f90_ilw_ch};

template <class S>
i32 put(S* s, const item& it, const entries<S>& e) {
  const double z[2] = {it.x, it.y};
  switch (it.k) {
    case item::i4: return e.i4(s, static_cast<i32>(it.i));
    case item::i8: return e.i8(s, it.i);
    case item::u4: return e.u4(s, static_cast<u32>(it.i));
    case item::l4: return e.l4(s, static_cast<i32>(it.i));
    case item::l1: return e.l1(s, static_cast<i32>(it.i));
    case item::r4: return e.r4(s, static_cast<float>(it.x));
    case item::r8: return e.r8(s, it.x);
    case item::c8: return e.c8(s, z);
    case item::ch: return e.ch(s, it.text.data(), static_cast<i64>(it.text.size()));
  }
  // Reached only for a k outside the enumerators; being nonzero, it stops either driver like a
  // failed call.
  return -99;
}

// What a statement left: its records (each as long as the record length,
// blank-padded, unless that is beyond a thousand) and the first nonzero result of its calls.
struct outcome {
  std::vector<std::string> records;
  i32 rc = 0;
  bool operator==(const outcome&) const = default;
};

// Used by gtest when a comparison fails; the brackets make trailing blanks visible.
std::ostream& operator<<(std::ostream& o, const outcome& r) {
  o << "rc " << r.rc;
  for (const auto& rec : r.records) o << " [" << rec << "]";
  return o;
}

// WRITE (30, *) to a unit with this RECL; the file's lines are its records.
outcome on_unit(i64 recl, u32 flags, const std::vector<item>& items) {
  hand_unit::settings h;
  h.recl = recl;
  h.stmt_flags = SF_ERR_RETURN | flags;
  const std::string bytes = hand_unit::write(h, &at, [&](list_write_stmt* s) {
    i32 rc = 0;
    // A nonzero result has ended the statement, so no further item is passed and the end call is
    // skipped.
    for (const auto& it : items)
      if ((rc = put(s, it, unit_entries)) != 0) break;
    if (rc == 0) __f90_eslw(s);
  });
  outcome r;
  size_t from = 0;
  // Only text closed by a newline becomes a record; anything after the last newline is dropped.
  for (size_t nl; (nl = bytes.find('\n', from)) != std::string::npos; from = nl + 1) {
    std::string rec = bytes.substr(from, nl - from);
    // Lines may be shorter than RECL while array elements have a fixed length, hence the padding.
    // Longer lines are kept uncut, so an overlong record shows in the comparison. The limit avoids
    // building strings of some 2 GB for the largest RECL used below.
    if (recl <= 1000 && static_cast<i64>(rec.size()) < recl)
      rec.resize(static_cast<size_t>(recl), ' ');
    r.records.push_back(rec);
  }
  return r;
}

// WRITE (a, *) to a CHARACTER(len) :: a(4); the elements reached are its
// records.
outcome on_internal(i32 len, u32 flags, const std::vector<item>& items) {
  // The filler marks elements that were not reached. A case must therefore not write a record made
  // up wholly of '#', since it would be left out of the outcome.
  std::string storage(4 * static_cast<size_t>(len), '#');
  internal_file::array1 a(storage.data(), 4, len, len, &at, SF_ERR_RETURN | flags);
  outcome r;
  r.rc = __f90_silw(&a);
  for (const auto& it : items)
    if (r.rc == 0) r.rc = put(&a, it, internal_entries);
  if (r.rc == 0) r.rc = __f90_eilw(&a);
  for (int e = 0; e < 4; ++e) {
    std::string rec = storage.substr(static_cast<size_t>(e * len), static_cast<size_t>(len));
    if (rec != std::string(static_cast<size_t>(len), '#')) r.records.push_back(rec);
  }
  return r;
}

struct layout_case {
  const char* name;
  i32 len;  // RECL of the unit, length of the internal file's elements
  u32 flags;
  std::vector<item> items;
  std::vector<std::string> records;
};

// Also cuts s when it is longer than n, so expected text must fit its record.
std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// At length 12, " 12345 67890" fills the record exactly, so the 1 moves on. A long character value
// restarts after a blank in every record: 26 letters split as 11, 11 and 4. Adjacent character
// values get no separator, but a number next to one does. No case may need more than four records,
// the size of on_internal's array.
std::vector<layout_case> layout_cases() {
  return {
      {"integers", 12, 0, {I4(1), I4(-22), I8(333)}, {pad(" 1 -22 333", 12)}},
      {"a value that does not fit starts the next record", 12, 0,
       {I4(12345), I4(67890), I4(1)}, {" 12345 67890", pad(" 1", 12)}},
      {"the most negative integers", 24, 0, {I4(INT32_MIN), I8(INT64_MIN)},
       {pad(" -2147483648", 24), pad(" -9223372036854775808", 24)}},
      {"unsigned and logical", 12, 0, {U4(4294967295u), L4(1), L1(0)},
       {" 4294967295 ", pad(" T F", 12)}},
      {"reals", 20, 0, {R8(1.5), R4(0.25f), R8(1e10)}, {pad(" 1.5 0.25 1.0E+10", 20)}},
      {"complex", 20, 0, {C8(1.0, -2.0)}, {pad(" (1.0,-2.0)", 20)}},
      {"DECIMAL=COMMA", 20, SF_DECIMAL_COMMA, {R8(0.5), C8(1.5, 2.0)}, {pad(" 0,5 (1,5;2,0)", 20)}},
      {"character values after one another", 12, 0, {CH("ab"), CH("cd"), I4(5), CH("ef")},
       {pad(" abcd 5 ef", 12)}},
      {"a character value across the line width", 12, 0, {CH("abcdefghijklmnopqrstuvwxyz")},
       {" abcdefghijk", " lmnopqrstuv", pad(" wxyz", 12)}},
      {"a character value after a number, across", 8, 0, {I4(7), CH("abcdefgh")},
       {" 7 abcde", pad(" fgh", 8)}},
      {"an empty character value after another value", 8, 0, {I4(2), CH(""), I4(3)},
       {pad(" 2  3", 8)}},
      {"compatible layout", 40, SF_F77_WRITE, {I4(1), CH("ab"), L1(1), R8(2.5)},
       {pad("   1ab  1    2.5000000000000", 40)}},
  };
}

// Each case gives the same records on a unit as in an internal file.
TEST(ListLayers, OneLayoutOverBothLayers) {
  for (const auto& c : layout_cases()) {
    const outcome expected{c.records, 0};
    const outcome unit = on_unit(c.len, c.flags, c.items);
    const outcome internal = on_internal(c.len, c.flags, c.items);
    // Only the records are compared, because on_unit does not pass its calls' results out and its
    // rc stays 0.
    EXPECT_EQ(unit.records, expected.records) << c.name << ": unit";
    EXPECT_EQ(internal, expected) << c.name << ": internal file";
  }
}

// Rules of the internal file alone: it never stores outside an element.
TEST(ListLayers, InternalFileRules) {
  // The blank before a value counts: 1234 needs five columns, so an element of four is left blank
  // and the call returns 1010. With length 3 each value fills one element, and the fifth finds
  // none: 1060. In the compatible layout 1 takes four columns and 22 needs four more, so of six
  // columns the fifth gets the newline.
  struct {
    const char* name;
    i32 len;
    u32 flags;
    std::vector<item> items;
    outcome expected;
  } cases[] = {
      {"a value as long as the element", 4, 0, {I4(1234)}, {{"    "}, 1010}},
      {"past the last element", 3, 0, {I4(12), I4(34), I4(56), I4(78), I4(90)},
       {{" 12", " 34", " 56", " 78"}, 1060}},
      {"a blank in the last column before a character value", 5, 0, {I4(123), CH("xy")},
       {{" 123 ", " xy  "}, 0}},
      {"complex split after its separator", 8, 0, {C8(1.0, 2.0)}, {{" (1.0,  ", " 2.0)   "}, 0}},
      {"compatible layout in an array: 1010", 6, SF_F77_WRITE, {I4(1), I4(22)},
       {{"   1\n "}, 1010}},
      {"an empty character value brings its blank", 6, 0, {CH(""), I4(3)}, {{"  3   "}, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(on_internal(c.len, c.flags, c.items), c.expected) << c.name;

  // A scalar internal file in the compatible layout: 1060.
  std::string s(6, '#');
  internal_file::stmt<0> b{};
  // The length 6 must match s, and rank 0 the stmt<0> block. The runtime writes straight into s,
  // which is inspected after the failure.
  b.s = {SF_ERR_RETURN | SF_F77_WRITE, &at, 6, 0, s.data(), nullptr, nullptr, nullptr};
  ASSERT_EQ(__f90_silw(&b.s), 0);
  EXPECT_EQ(__f90_ilw_i4(&b.s, 1), 0);
  EXPECT_EQ(__f90_ilw_i4(&b.s, 22), 1060);
  EXPECT_EQ(s, "   1\n ");
}

// Rules of the unit alone: its buffer holds what a record cannot.
TEST(ListLayers, UnitRules) {
  // The value takes ten columns with its blank and stays in one record despite RECL 8; the
  // internal file splits the same value after the comma.
  EXPECT_EQ(on_unit(8, 0, {C8(1.0, 2.0)}).records, std::vector<std::string>{" (1.0,2.0)"})
      << "complex never split";
  EXPECT_EQ(on_unit(5, 0, {I4(123), CH("xy")}).records,
            (std::vector<std::string>{" 123 ", " xy  "}))
      << "a separator is not left at the end of a record";
  // " 123" and the separator take five of six columns, leaving room for x; y continues after the
  // next record's blank.
  EXPECT_EQ(on_unit(6, 0, {I4(123), CH("xy")}).records,
            (std::vector<std::string>{" 123 x", " y    "}))
      << "but it is with one column left for the value";
  // The internal file gives two blanks before the 3 for these same items.
  EXPECT_EQ(on_unit(6, 0, {CH(""), I4(3)}).records, std::vector<std::string>{" 3    "})
      << "the record's leading blank serves the first value";
  EXPECT_EQ(on_unit(5, LW_NO_LEADING_BLANK, {I4(1234), CH(""), CH(""), I4(5)}).records,
            (std::vector<std::string>{"1234 ", " 5   "}))
      << "an empty value after one that opened a record without a blank";
  // Each value takes five columns after one leading blank: fifteen end at column 76, and a
  // sixteenth would reach 81. The huge RECL ensures that the record length is not what breaks the
  // line.
  std::vector<item> many(30, I4(123));
  const outcome wide = on_unit(2147483646, SF_F77_WRITE, many);
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "  123";
  EXPECT_EQ(wide.records,
            (std::vector<std::string>{" " + fifteen, " " + fifteen}))
      << "the compatible layout breaks lines at 80";
  auto r = testsupport::run_in_child([] {
    hand_unit::settings h;
    // With its blank, 12 takes three of the four columns, but 1234 would take five. The statement
    // is driven by hand here because the results of the calls are what is checked.
    h.recl = 4;
    __f90_initio_a(nullptr);
    const hand_unit::connected c = hand_unit::connect(h);
    list_write_stmt s = {SF_ERR_RETURN, &at, h.unit, nullptr};
    __f90_sslw(&s);
    printf("%d %d", __f90_slw_i4(&s, 12), __f90_slw_i4(&s, 1234));
    unlink(c.path.c_str());
  });
  EXPECT_EQ(r.out, "0 1010") << "a value and its blank must fit a record";
}

}  // namespace
