// I editing on input, written once over the input record layer: the field
// rules, every member of the family, the radix and its limit tables, and
// the contract with a layer that replaces an offending character. Most
// cases run over a record of a string whose missing positions are blanks,
// as direct-access and internal files have them; the unit's own rules are
// in formatted_read_statement_test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edit_input.h"
#include "formatted_read.h"
#include "sfr_record.h"
#include "string_record.h"

namespace {

using namespace varn;
using testsupport::string_record;


enum class kind { i1, i2, i4, i8, u1, u2, u4, u8 };

// The editor of a kind over the record: the value read, or "rc=N".
std::string edit(string_record& r, kind k, i32 w) {
  unsigned char item[8];
  memset(item, 0x5a, sizeof item);
  i32 rc = 0;
  i64 v = 0;
  switch (k) {
    case kind::i1: rc = rec::read_integer<rec::i1_spec>(r, w, item); v = static_cast<i8>(item[0]); break;
    case kind::i2: { rc = rec::read_integer<rec::i2_spec>(r, w, item); i16 t; memcpy(&t, item, 2); v = t; break; }
    case kind::i4: { rc = rec::read_integer<rec::i4_spec>(r, w, item); i32 t; memcpy(&t, item, 4); v = t; break; }
    case kind::i8: rc = rec::read_integer<rec::i8_spec>(r, w, item); memcpy(&v, item, 8); break;
    case kind::u1: rc = rec::read_integer<rec::u1_spec>(r, w, item); v = item[0]; break;
    case kind::u2: { rc = rec::read_integer<rec::u2_spec>(r, w, item); u16 t; memcpy(&t, item, 2); v = t; break; }
    case kind::u4: { rc = rec::read_integer<rec::u4_spec>(r, w, item); u32 t; memcpy(&t, item, 4); v = t; break; }
    case kind::u8: {
      rc = rec::read_integer<rec::u8_spec>(r, w, item);
      u64 t;
      memcpy(&t, item, 8);
      if (!rc) return std::to_string(t);
      break;
    }
  }
  return rc ? "rc=" + std::to_string(rc) : std::to_string(v);
}

TEST(IntegerInput, Fields) {
  struct {
    const char* record;
    i32 w;
    kind k;
    i32 radix;
    u32 flags;
    const char* expected;
    i64 position;  // after the field; -1: where it began (the field failed)
  } cases[] = {
      {" 1 2 3", 6, kind::i4, 10, 0, "123", 6},
      {" 1 2 3", 6, kind::i4, 10, FR_BLANK_ZERO, "10203", 6},
      {"12", 5, kind::i4, 10, 0, "12", 5},
      {"12", 5, kind::i4, 10, FR_BLANK_ZERO, "12000", 5},
      {"12,34", 5, kind::i4, 10, 0, "12", 3},
      {"12;34", 5, kind::i4, 10, SF_DECIMAL_COMMA, "12", 3},
      {"1,2", 3, kind::i4, 10, SF_DECIMAL_COMMA, "rc=1080", -1},
      {"12,", 2, kind::i4, 10, 0, "12", 2},
      {"", 3, kind::i4, 10, 0, "0", 3},
      {"- 5", 3, kind::i4, 10, FR_BLANK_ZERO, "-5", 3},
      {"5-", 2, kind::i4, 10, 0, "rc=1080", -1},
      {"99999999999x", 12, kind::i4, 10, 0, "rc=1080", -1},
      {"99999999999", 11, kind::i4, 10, 0, "rc=1030", -1},
      {"214748364", 12, kind::i4, 10, FR_BLANK_ZERO, "rc=1030", -1},
      {"-32768", 6, kind::i2, 10, 0, "-32768", 6},
      {"32768", 5, kind::i2, 10, 0, "rc=1030", -1},
      {"-32769", 6, kind::i2, 10, 0, "rc=1030", -1},
      {"65535", 5, kind::u2, 10, 0, "65535", 5},
      {"65536", 5, kind::u2, 10, 0, "rc=1033", -1},
      {"1x", 2, kind::u2, 10, 0, "rc=1101", -1},
      {"4294967295", 10, kind::u4, 10, 0, "4294967295", 10},
      {"4294967296", 10, kind::u4, 10, 0, "rc=1033", -1},
      {"4294967300", 10, kind::u4, 10, 0, "rc=1033", -1},
      {"ffffffffffffffff", 16, kind::u8, 16, 0, "18446744073709551615", 16},
      {"10000000000000000", 17, kind::u8, 16, 0, "rc=1033", -1},
      {"-7fffffffffffffff", 17, kind::i8, 16, 0, "-9223372036854775807", 17},
      {"1", 65, kind::i8, 2, FR_BLANK_ZERO, "rc=1030", -1},
      {"1", 63, kind::i8, 2, FR_BLANK_ZERO, "4611686018427387904", 63},
      {"-1", 65, kind::i8, 2, FR_BLANK_ZERO, "-9223372036854775808", 65},
      {"Zz", 2, kind::u2, 36, 0, "1295", 2},
      {"FG", 2, kind::i4, 16, 0, "rc=1079", -1},
      {"9", 1, kind::i4, 8, 0, "rc=1079", -1},
      {"A", 1, kind::i4, 8, 0, "rc=1080", -1},
      {"A", 1, kind::i4, 11, 0, "10", 1},
      {"B", 1, kind::i4, 11, 0, "rc=1079", -1},
      // A radix that no R descriptor could give reads as 10.
      {"   42", 5, kind::i4, 0, 0, "42", 5},
      {"   42", 5, kind::i4, 1, 0, "42", 5},
      {"   42", 5, kind::i4, 37, 0, "42", 5},
      {"   42", 5, kind::i4, -16, 0, "42", 5},
      {"   4z", 5, kind::i4, 1000, 0, "rc=1080", -1},
  };
  for (const auto& c : cases) {
    string_record r(c.record, c.flags, c.radix);
    EXPECT_EQ(edit(r, c.k, c.w), c.expected) << c.record << " w" << c.w << " r" << c.radix;
    EXPECT_EQ(r.at(), c.position < 0 ? 0 : c.position) << c.record;
  }
}

TEST(IntegerInput, WidthsAreCheckedFirst) {
  for (i32 w : {0, -1}) {
    string_record r("x");
    EXPECT_EQ(edit(r, kind::i4, w), w ? "rc=1072" : "rc=1073");
    EXPECT_EQ(r.size, 0);
  }
}

// The characters a field takes from the record count once, also when a
// replacement makes it shorter.
TEST(IntegerInput, OffendingCharacterReplaced) {
  struct {
    const char* record;
    const char* replacements;
    const char* expected;
    i64 position, size;
    const char* offered;
  } cases[] = {
      {"12x45", "3", "12345", 5, 5, "x"},
      {"12x45", "y3", "12345", 5, 5, "xy"},
      {"12x45", ",", "12", 3, 5, "x"},
      {"12x45", " ", "1245", 5, 5, "x"},
      {"12x45", "", "rc=1080", 0, 5, "x"},
      {"-1x", "+", "rc=1080", 0, 3, "x+"},
  };
  for (const auto& c : cases) {
    string_record r(c.record);
    r.replacements = c.replacements;
    EXPECT_EQ(edit(r, kind::i4, static_cast<i32>(strlen(c.record))), c.expected) << c.replacements;
    EXPECT_EQ(r.at(), c.position) << c.replacements;
    EXPECT_EQ(r.size, c.size) << c.replacements;
    EXPECT_EQ(std::string(r.offered.begin(), r.offered.end()), c.offered);
  }
  // Wide integers start again from a cleared item.
  string_record r("9x");
  r.replacements = "1";
  u8 item[2] = {0x5a, 0x5a};
  EXPECT_EQ(rec::read_wide_integer(r, 2, item, 2, false), 0);
  EXPECT_EQ(item[0], 0);
  EXPECT_EQ(item[1], 91);
}

// Integers of any size, built in the item as a base-256 number.
TEST(IntegerInput, WideIntegers) {
  struct {
    const char* record;
    i64 n;
    bool least_first;
    i32 radix;
    const char* expected;  // the bytes in hex, or rc=N
  } cases[] = {
      {"258", 2, false, 10, "0102"},
      {"-1", 2, false, 10, "ffff"},
      {"-32768", 2, false, 10, "8000"},
      {"32767", 2, false, 10, "7fff"},
      {"32768", 2, false, 10, "rc=1030"},
      {"-32769", 2, false, 10, "rc=1030"},
      {"65536", 2, false, 10, "rc=1030"},
      {"  000", 2, false, 10, "0000"},
      {"-0", 2, false, 10, "0000"},
      {"1", 16, true, 10, "01000000000000000000000000000000"},
      {"-1", 16, true, 10, "ffffffffffffffffffffffffffffffff"},
      {"ff", 1, false, 16, "rc=1030"},
      {"-80", 1, false, 16, "80"},
      {"7f", 1, false, 16, "7f"},
      {"1g", 2, false, 16, "rc=1079"},
      {"1 2", 3, false, 10, "00000c"},
      {"0", 0, false, 10, ""},
      {"1", 0, false, 10, "rc=1030"},
      {"1", -3, false, 10, "rc=1030"},
  };
  for (const auto& c : cases) {
    string_record r(c.record, 0, c.radix);
    std::vector<u8> item(c.n > 0 ? static_cast<size_t>(c.n) : 0, 0x5a);
    const i32 rc = rec::read_wide_integer(r, static_cast<i32>(strlen(c.record)), item.data(),
                                          c.n, c.least_first);
    std::string got;
    char hex[3];
    for (u8 b : item) {
      snprintf(hex, sizeof hex, "%02x", b);
      got += hex;
    }
    EXPECT_EQ(rc ? "rc=" + std::to_string(rc) : got, c.expected) << c.record << " " << c.n;
  }
  // Missing positions are zeros under BZ.
  string_record r("12", FR_BLANK_ZERO);
  u8 item[2];
  EXPECT_EQ(rec::read_wide_integer(r, 4, item, 2, false), 0);
  EXPECT_EQ(item[0] * 256 + item[1], 1200);
}

// Entry r of each table is floor(top / r): what may still be multiplied by r.
TEST(IntegerInput, LimitTables) {
  EXPECT_EQ(__f95_max_multiplicand_4[0], 0u);
  EXPECT_EQ(__f95_max_multiplicand_4[1], 0u);
  EXPECT_EQ(__f95_max_multiplicand_8[1], 0u);
  EXPECT_EQ(__f95_max_multiplicand_u4[1], 0u);
  EXPECT_EQ(__f95_max_multiplicand_u8[0], 0u);
  for (u64 r = 2; r <= 36; ++r) {
    EXPECT_EQ(__f95_max_multiplicand_4[r], (u64{1} << 31) / r) << r;
    EXPECT_EQ(__f95_max_multiplicand_8[r], (u64{1} << 63) / r) << r;
    EXPECT_EQ(__f95_max_multiplicand_u4[r], 0xffffffffu / r) << r;
    EXPECT_EQ(__f95_max_multiplicand_u8[r], ~u64{0} / r) << r;
  }
  EXPECT_EQ(__f95_max_multiplicand_4[10], 0xcccccccu);
  EXPECT_EQ(__f95_max_multiplicand_8[10], 0xcccccccccccccccull);
  EXPECT_EQ(__f95_max_multiplicand_u4[10], 0x19999999u);
  EXPECT_EQ(__f95_max_multiplicand_u8[10], 0x1999999999999999ull);
}

// The editors of a unit's record, called as the item entries call them,
// with radixes that only a run-time value could give.
TEST(IntegerInput, UnitEditorsTakeAnyRadix) {
  auto r = freading::run_with_files({{"fort.12", "   42   42   42   4f\n"}}, [] {
    freading::parsed p = freading::parse("(I5)");
    fmt_read_stmt s = freading::block(12, p, SF_ERR_RETURN);
    if (__f90_ssfr(&s)) _exit(3);
    std::string out;
    for (i32 radix : {0, 1, 37, 16}) {
      s.edit.radix = radix;
      i32 v = -1;
      const i32 rc = sfr::rd_iw_i4(&s, 5, &v);
      out += std::to_string(rc) + ":" + std::to_string(v) + " ";
      if (rc) break;
    }
    printf("%s", out.c_str());
  });
  EXPECT_EQ(r.out, "0:42 0:42 0:42 0:79 ");
}

}  // namespace
