// B, O, Z, A, L and real input editing, written once over the input record
// layer, run over a record of a string (missing positions are blanks): the
// bit patterns and their overflow, the characters an A field takes, the
// decimal record a real field scans into, and what each editor does with a
// replacement for an offending character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edit_input.h"
#include "real_input.h"
#include "string_record.h"

namespace {

using namespace varn;
using testsupport::string_record;

std::string hex(const u8* b, size_t n) {
  std::string r;
  char t[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(t, sizeof t, "%02x", b[i]);
    r += t;
  }
  return r;
}

// The bytes of the item in memory order, or rc=N; '.' bytes untouched.
template <int bits>
std::string bits_of(string_record& r, i32 w, i64 n, bool least_first) {
  std::vector<u8> item(n > 0 ? static_cast<size_t>(n) : 0, 0x2e);
  const i32 rc = rec::read_bits<bits>(r, w, item.data(), n, least_first);
  const std::string got = hex(item.data(), item.size());
  return rc ? "rc=" + std::to_string(rc) + ":" + got : got;
}

TEST(BitInput, Fields) {
  struct {
    const char* record;
    char letter;  // B, O or Z
    i32 w;
    i64 n;
    bool least_first;
    u32 flags;
    const char* expected;
    i64 position;  // after the field; the field's start when it failed
  } cases[] = {
      {"11111111", 'B', 8, 1, true, 0, "ff", 8},
      {"011111111", 'B', 9, 1, true, 0, "ff", 9},
      {"111111111", 'B', 9, 1, true, 0, "rc=1030:ff", 0},
      {"111111111", 'B', 9, 1, true, SF_F77_READ, "rc=1030:ff", 0},
      {"12", 'B', 2, 1, true, 0, "rc=1079:2e", 0},
      {"1A", 'B', 2, 1, true, 0, "rc=1080:2e", 0},
      {"-1", 'B', 2, 1, true, 0, "rc=1080:2e", 0},
      {"1111111112", 'B', 10, 1, true, 0, "rc=1079:2e", 0},  // the character wins
      {"1 1", 'B', 3, 1, true, 0, "03", 3},
      {"1 1", 'B', 3, 1, true, FR_BLANK_ZERO, "05", 3},
      {"1", 'B', 4, 1, true, FR_BLANK_ZERO, "08", 4},
      {"1", 'B', 4, 1, true, 0, "01", 4},
      {"1,0", 'B', 3, 1, true, 0, "01", 2},
      {"    ", 'B', 4, 2, true, 0, "0000", 4},
      {"000", 'B', 3, 2, true, 0, "0000", 3},
      {"1", 'B', 1, 0, true, 0, "rc=1030:", 0},
      {"0", 'B', 1, 0, true, 0, "", 1},
      {"377", 'O', 3, 1, true, 0, "ff", 3},
      {"400", 'O', 3, 1, true, 0, "rc=1030:00", 0},
      {"400", 'O', 3, 1, true, SF_F77_READ, "00", 3},
      {"8", 'O', 1, 1, true, 0, "rc=1079:2e", 0},
      {"A", 'O', 1, 1, true, 0, "rc=1080:2e", 0},
      {"177777", 'O', 6, 2, true, 0, "ffff", 6},
      {"200000", 'O', 6, 2, true, 0, "rc=1030:0000", 0},
      {"7", 'O', 1, 3, true, 0, "070000", 1},
      {"DEADBEEF", 'Z', 8, 4, true, 0, "efbeadde", 8},
      {"deadbeef", 'Z', 8, 4, true, 0, "efbeadde", 8},
      {"G", 'Z', 1, 4, true, 0, "rc=1080:2e2e2e2e", 0},
      {"8", 'Z', 1, 4, true, 0, "08000000", 1},
      {"+1", 'Z', 2, 4, true, 0, "rc=1080:2e2e2e2e", 0},
      {"1DEADBEEF", 'Z', 9, 4, true, 0, "rc=1030:deadbeef", 0},
      {"1DEADBEEF", 'Z', 9, 4, true, SF_F77_READ, "efbeadde", 9},
      {"1234", 'Z', 4, 2, false, 0, "1234", 4},
      {"12", 'Z', 2, 2, false, 0, "0012", 2},
      {"F F", 'Z', 3, 2, false, 0, "00ff", 3},
      {"F F", 'Z', 3, 2, false, FR_BLANK_ZERO, "0f0f", 3},
      {"FF", 'Z', 4, 2, false, FR_BLANK_ZERO, "ff00", 4},
      {"FF", 'Z', 5, 2, false, FR_BLANK_ZERO, "rc=1030:f000", 0},
      {"ff", 'Z', 4, 2, false, 0, "00ff", 4},
      {"0000000000ff", 'Z', 12, 1, true, 0, "ff", 12},
      {"1;2", 'Z', 3, 1, true, SF_DECIMAL_COMMA, "01", 2},
  };
  for (const auto& c : cases) {
    string_record r(c.record, c.flags);
    const std::string got = c.letter == 'B'   ? bits_of<1>(r, c.w, c.n, c.least_first)
                            : c.letter == 'O' ? bits_of<3>(r, c.w, c.n, c.least_first)
                                              : bits_of<4>(r, c.w, c.n, c.least_first);
    EXPECT_EQ(got, c.expected) << c.letter << c.w << " '" << c.record << "' " << c.n;
    EXPECT_EQ(r.at(), c.position) << c.letter << c.w << " '" << c.record << "'";
  }
}

TEST(BitInput, EmptyFieldPastTheEndUnderPadNo) {
  string_record r("  ");
  r.pad_no = true;
  EXPECT_EQ(bits_of<1>(r, 4, 2, true), "rc=1190:2e2e");
  string_record z("  0");
  z.pad_no = true;
  EXPECT_EQ(bits_of<4>(z, 4, 2, true), "rc=1190:2e2e");
  string_record v("  1");
  v.pad_no = true;
  EXPECT_EQ(bits_of<4>(v, 4, 2, true), "rc=1190:0100");
}

// A replacement is examined again; a blank or a separator delimits the
// field again; the field counts once.
TEST(BitInput, OffendingCharacterReplaced) {
  struct {
    const char* record;
    const char* replacements;
    const char* expected;
    i64 position, size;
  } cases[] = {
      {"1x1", "0", "05", 3, 3},
      {"1x1", "2", "rc=1079:2e", 0, 3},
      {"1x1", "21", "07", 3, 3},
      {"1x1", ",", "01", 2, 3},
      {"1x1", " ", "03", 3, 3},
  };
  for (const auto& c : cases) {
    string_record r(c.record);
    r.replacements = c.replacements;
    EXPECT_EQ(bits_of<1>(r, 3, 1, true), c.expected) << c.replacements;
    EXPECT_EQ(r.at(), c.position) << c.replacements;
    EXPECT_EQ(r.size, c.size) << c.replacements;
  }
}

TEST(CharacterInput, Fields) {
  struct {
    const char* record;
    i64 w, len;
    bool pad_no;
    const char* expected;  // the item, '.' where untouched; or rc=N:item
    i64 position, size;
  } cases[] = {
      {"abcdefghij", 10, 4, false, "ghij", 10, 10},
      {"abc", 3, 5, false, "abc  ", 3, 3},
      {"ab", 4, 4, false, "ab  ", 4, 2},
      {"ab", 4, 4, true, "rc=1190:ab..", 4, 2},
      {"ab", 4, 2, true, "rc=1190:..", 4, 2},  // the rightmost two lie past the end
      {"abc", 4, 2, false, "c ", 4, 3},
      {"a,b;c", 5, 5, false, "a,b;c", 5, 5},
      {"abc", 0, 3, false, "   ", 0, 0},
      {"abc", 0, 0, false, "", 0, 0},
      {"", 2, 2, false, "  ", 2, 0},
  };
  for (const auto& c : cases) {
    string_record r(c.record);
    r.pad_no = c.pad_no;
    std::string item(static_cast<size_t>(c.len), '.');
    const i32 rc = rec::read_characters(r, c.w, item.data(), c.len);
    EXPECT_EQ(rc ? "rc=" + std::to_string(rc) + ":" + item : item, c.expected) << c.record << c.w;
    EXPECT_EQ(r.at(), c.position) << c.record << c.w;
    EXPECT_EQ(r.size, c.size) << c.record << c.w;
  }
  // Past the record end a tab left the position: nothing to take.
  string_record r("abc");
  r.c.pos += 5;
  char item[2] = {'.', '.'};
  EXPECT_EQ(rec::read_characters(r, 2, item, 2), 0);
  EXPECT_EQ(std::string(item, 2), "  ");
  EXPECT_EQ(r.size, 0);
  string_record n("abc");
  EXPECT_EQ(rec::read_characters(n, -1, item, 2), 1072);
}

TEST(LogicalInput, OffendingCharacterReplaced) {
  struct {
    const char* record;
    const char* replacements;
    const char* expected;
    i64 position;
  } cases[] = {
      {"x", "T", "1", 3},
      {"x", "yf", "0", 3},
      {".x", "T", "1", 3},
      {" x,", " ", "0", 3},
      {"x,T", ",", "0", 1},
      {"x", "", "rc=1082", 0},
  };
  for (const auto& c : cases) {
    string_record r(c.record);
    r.replacements = c.replacements;
    u32 v = 7;
    const i32 rc = rec::read_logical<u32>(r, 3, &v);
    EXPECT_EQ(rc ? "rc=" + std::to_string(rc) : std::to_string(v), c.expected) << c.record;
    EXPECT_EQ(r.at(), c.position) << c.record;
  }
}

// What a real field scans into: sign, digits, the exponent of the last
// digit, the more-digits flag, the count; or the class.
std::string scanned(string_record& r, i32 w, i32 d) {
  decimal_record x;
  memset(&x, 0x55, sizeof x);
  const i32 rc = rec::scan_real(r, w, d, &x);
  if (rc) return "rc=" + std::to_string(rc);
  if (x.fpclass == fp_infinity) return x.sign ? "-inf" : "inf";
  if (x.fpclass == fp_quiet) return x.sign ? "-nan" : "nan";
  std::string t = x.sign ? "-" : "+";
  if (x.ndigits < 0) return "none";
  t += x.ndigits ? std::string(x.ds, static_cast<size_t>(x.ndigits)) : "0";
  if (strlen(x.ds) != static_cast<size_t>(x.ndigits)) return "unterminated";
  t += "e" + std::to_string(x.exponent);
  if (x.more) t += " more";
  return t;
}

TEST(RealInput, Scan) {
  const std::string many(600, '7');
  const std::string ones = "1" + std::string(599, '0');
  const std::string fraction = "." + many;
  const std::string tail = std::string(511, '1') + std::string(88, '0') + "1";
  struct {
    std::string record;
    i32 w, d, scale;
    u32 flags;
    std::string expected;
  } cases[] = {
      {"  1.5", 5, 0, 0, 0, "+15e-1"},
      {"12345", 5, 2, 0, 0, "+12345e-2"},
      {"12345", 5, 2, 2, 0, "+12345e-4"},
      {"12345+1", 7, 2, 2, 0, "+12345e-1"},
      {"-00012", 6, 0, 0, 0, "-12e0"},
      {"-0", 2, 0, 0, 0, "-0e0"},
      {"+", 1, 0, 0, 0, "+0e0"},
      {"0.0012", 6, 0, 0, 0, "+12e-4"},
      {"0. 012", 6, 0, 0, FR_BLANK_ZERO, "+12e-4"},
      {"0. 012", 6, 0, 0, 0, "+12e-3"},
      {"1.0500", 6, 0, 0, 0, "+10500e-4"},
      {"1 2", 3, 0, 0, FR_BLANK_ZERO, "+102e0"},
      {"12", 5, 2, 0, FR_BLANK_ZERO, "+12e1"},
      {"1.2", 5, 0, 0, FR_BLANK_ZERO, "+12e-1"},
      {"1E1", 5, 0, 0, FR_BLANK_ZERO, "+1e100"},
      {"1E 1", 4, 0, 0, FR_BLANK_ZERO, "+1e1"},
      {"1E+ 1", 5, 0, 0, FR_BLANK_ZERO, "+1e1"},
      {"1E-", 3, 0, 0, 0, "+1e0"},
      {"5.", 2, 0, 3, 0, "+5e-3"},
      {"7E2147483647", 12, 0, 0, 0, "+7e1000000000"},
      {"7E-9999999999999999999999", 25, 0, 0, 0, "+7e-1000000000"},
      {".5E-2147483000", 14, 0, 0, 0, "+5e-1000000001"},
      {"1", 1, 2147483647, 0, 0, "+1e-2147481600"},
      {"1", 1, 0, -2147483647, 0, "+1e2147481600"},
      // 511 digits are kept; the dropped ones of the integer part still
      // count, and set the flag only when not zero.
      {many, 600, 0, 0, 0, "+" + std::string(511, '7') + "e89 more"},
      {ones, 600, 0, 0, 0, "+1" + std::string(510, '0') + "e89"},
      {fraction, 601, 0, 0, 0, "+" + std::string(511, '7') + "e-511 more"},
      {"." + tail, 601, 0, 0, 0, "+" + std::string(511, '1') + "e-511 more"},
      {"INF", 3, 0, 0, 0, "inf"},
      {"-Infinity", 9, 0, 0, 0, "-inf"},
      {"inf  x", 6, 0, 0, 0, "inf"},
      {"Infinity(7)", 11, 0, 0, 0, "inf"},
      {"nan(17)", 7, 0, 0, 0, "nan"},
      {"-NaN", 4, 0, 0, 0, "-nan"},
      {"INFX", 4, 0, 0, 0, "rc=1081"},
      {"INFINIT", 7, 0, 0, 0, "rc=1081"},
      {"INFINITX", 8, 0, 0, 0, "rc=1081"},
      {"IN", 2, 0, 0, 0, "rc=1081"},
      {"NA", 2, 0, 0, 0, "rc=1081"},
      {"1.5x", 4, 0, 0, 0, "rc=1081"},
      {"x", 1, 0, 0, 0, "rc=1081"},
      {"1,5", 3, 0, 0, SF_DECIMAL_COMMA, "+15e-1"},
      {"1.5", 3, 0, 0, SF_DECIMAL_COMMA, "rc=1081"},
      {"", 3, 0, 0, 0, "+0e0"},
      {"1", 0, 0, 0, 0, "rc=1073"},
      {"1", -1, 0, 0, 0, "rc=1072"},
      {"1", 1, -1, 0, 0, "rc=1072"},
  };
  for (const auto& c : cases) {
    string_record r(c.record, c.flags);
    r.e.scale = c.scale;
    EXPECT_EQ(scanned(r, c.w, c.d), c.expected) << "'" << c.record << "' w" << c.w;
  }
  string_record r("   ");
  r.pad_no = true;
  EXPECT_EQ(scanned(r, 5, 0), "rc=1190");
}

// A replacement is scanned again from the start of the field; a blank or a
// separator delimits it again; the field counts once. The rest of a field
// after INF or NAN goes to the handler only when there is one; the
// characters that end the scan at once never do.
TEST(RealInput, OffendingCharacterReplaced) {
  struct {
    const char* record;
    const char* replacements;
    const char* expected;
    i64 position;
    const char* offered;
  } cases[] = {
      {"1.x5", "2", "+125e-2", 4, "x"},
      {"1.x5", " ", "+15e-1", 4, "x"},
      {"1.x5", ",", "+1e0", 3, "x"},
      {"1.x5", "yE", "+1e5", 4, "xy"},
      {"1.x5", "", "rc=1081", 0, "x"},
      {"inf x", " ", "inf", 5, "x"},
      {"nan()", "  ", "nan", 5, "()"},
      {"INFX", "F", "rc=1081", 0, ""},
      {"IXF", "N", "inf", 3, "X"},
  };
  for (const auto& c : cases) {
    string_record r(c.record);
    r.replacements = c.replacements;
    EXPECT_EQ(scanned(r, static_cast<i32>(strlen(c.record)), 0), c.expected) << c.record;
    EXPECT_EQ(r.at(), c.position) << c.record;
    EXPECT_EQ(r.size, static_cast<i64>(strlen(c.record))) << c.record;
    EXPECT_EQ(std::string(r.offered.begin(), r.offered.end()), c.offered) << c.record;
  }
}

// The stored patterns of the special values, and a value at any alignment.
TEST(RealInput, StoredPatterns) {
  struct {
    const char* record;
    int bytes;
    const char* expected;  // memory order
  } cases[] = {
      {"inf", 4, "0000807f"},
      {"-inf", 8, "000000000000f0ff"},
      {"nan", 4, "ffffff7f"},
      {"-nan", 16, "ffffffffffffffffffffffffffffffff"},
      {"inf", 16, "0000000000000000000000000000ff7f"},
      {"nan", 16, "ffffffffffffffffffffffffffffff7f"},
      {"-0", 16, "00000000000000000000000000000080"},
      {"1", 8, "000000000000f03f"},
  };
  for (const auto& c : cases) {
    string_record r(c.record);
    u8 buf[20];
    memset(buf, 0x2e, sizeof buf);
    ASSERT_EQ(rec::read_real(r, static_cast<i32>(strlen(c.record)), 0, buf + 1, c.bytes), 0);
    EXPECT_EQ(hex(buf + 1, static_cast<size_t>(c.bytes)), c.expected) << c.record << c.bytes;
    EXPECT_EQ(buf[0], 0x2e);
    EXPECT_EQ(buf[1 + c.bytes], 0x2e);
  }
}

}  // namespace
