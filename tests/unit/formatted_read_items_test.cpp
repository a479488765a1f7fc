// Formatted READ of every kind of item through the item entries: CHARACTER,
// LOGICAL, REAL and COMPLEX items, the descriptors each one takes and those
// it refuses, real fields with their exponents, Infinity and NaN, the
// rounding direction of the thread, B, O and Z into numeric items, Q, and
// the FORTRAN 77 compatible reader that chooses by the item's size.
#include <cfenv>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formatted_read.h"

namespace {

using freading::run_with_files;

// An item of the list: the entry, the bytes of each part (a COMPLEX item
// has two), and how the test shows what it holds: 'x' the bits of each
// part in hex, 'f' the value of each REAL part, 'i' a signed integer, 'c'
// characters, 'h' the bytes in memory order.
struct item {
  i32 (*entry)(fmt_read_stmt*, void*);
  int bytes;
  char shown;
  int parts = 1;
  bool character = false;  // __f90_sfr_ch with bytes as the length
};

std::string show(const item& it, const unsigned char* b) {
  std::string r;
  char t[80];
  for (int k = 0; k < it.parts; ++k) {
    const unsigned char* p = b + k * it.bytes;
    if (k) r += ',';
    switch (it.shown) {
      case 'x':
        r += "0x";
        for (int i = it.bytes - 1; i >= 0; --i) {
          snprintf(t, sizeof t, "%02X", p[i]);
          r += t;
        }
        break;
      case 'f':
        if (it.bytes == 4) {
          float f;
          memcpy(&f, p, 4);
          snprintf(t, sizeof t, "%.9g", f);
        } else {
          double d;
          memcpy(&d, p, 8);
          snprintf(t, sizeof t, "%.17g", d);
        }
        r += t;
        break;
      case 'i': {
        i64 v = 0;
        memcpy(&v, p, static_cast<size_t>(it.bytes));
        if (it.bytes < 8) v = (v << (64 - 8 * it.bytes)) >> (64 - 8 * it.bytes);
        r += std::to_string(v);
        break;
      }
      case 'c':
        r.append(reinterpret_cast<const char*>(p), static_cast<size_t>(it.bytes));
        break;
      default:
        for (int i = 0; i < it.bytes; ++i) {
          snprintf(t, sizeof t, "%s%02X", i ? " " : "", p[i]);
          r += t;
        }
    }
  }
  return r;
}

// One READ statement of the items: what each holds, "rc=N" where a call
// ended the statement (":" and what the item holds when it changed), then
// "end=N" when the end failed. Items start as '.' characters (0x2E).
std::string read_items(i64 unit, const std::string& fmt, const std::vector<item>& items,
                       u32 flags, const char* advance) {
  freading::parsed p = freading::parse(fmt);
  fmt_read_stmt s = freading::block(unit, p, flags);
  std::string r;
  auto done = [&](const std::string& t) {
    free(p.words);
    return t;
  };
  i32 rc = __f90_ssfr(&s);
  if (!rc && advance) rc = __f90_sfr_advance(&s, advance, static_cast<i64>(strlen(advance)));
  if (rc) return done("rc=" + std::to_string(rc));
  for (const item& it : items) {
    unsigned char b[64];
    memset(b, '.', sizeof b);
    rc = it.character ? __f90_sfr_ch(&s, reinterpret_cast<char*>(b), it.bytes) : it.entry(&s, b);
    if (!r.empty()) r += ' ';
    const size_t n = static_cast<size_t>(it.bytes * it.parts);
    bool changed = false;
    for (size_t i = 0; i < n; ++i) changed |= b[i] != '.';
    if (rc) return done(r + "rc=" + std::to_string(rc) + (changed ? ":" + show(it, b) : ""));
    r += show(it, b);
  }
  rc = __f90_esfr(&s);
  if (rc) r += " end=" + std::to_string(rc);
  return done(r);
}

constexpr item r4{__f90_sfr_r4, 4, 'x'};
constexpr item r4f{__f90_sfr_r4, 4, 'f'};
constexpr item r8{__f90_sfr_r8, 8, 'x'};
constexpr item r8f{__f90_sfr_r8, 8, 'f'};
constexpr item r16{__f90_sfr_r16, 16, 'x'};
constexpr item c4f{__f90_sfr_c4, 4, 'f', 2};
constexpr item c8f{__f90_sfr_c8, 8, 'f', 2};
constexpr item c16{__f90_sfr_c16, 16, 'x', 2};
constexpr item i1{__f90_sfr_i1, 1, 'i'};
constexpr item i1x{__f90_sfr_i1, 1, 'x'};
constexpr item i2x{__f90_sfr_i2, 2, 'x'};
constexpr item i4{__f90_sfr_i4, 4, 'i'};
constexpr item i4x{__f90_sfr_i4, 4, 'x'};
constexpr item i8x{__f90_sfr_i8, 8, 'x'};
constexpr item u1{__f90_sfr_u1, 1, 'i'};
constexpr item u1x{__f90_sfr_u1, 1, 'x'};
constexpr item l1{__f90_sfr_l1, 1, 'i'};
constexpr item l4{__f90_sfr_l4, 4, 'i'};
constexpr item l8x{__f90_sfr_l8, 8, 'x'};
constexpr item ch(int n) { return {nullptr, n, 'c', 1, true}; }
constexpr item chx(int n) { return {nullptr, n, 'h', 1, true}; }

constexpr u32 err_return = SF_ERR_RETURN;
constexpr u32 f77 = SF_ERR_RETURN | SF_F77_READ;
constexpr u32 eor = SF_ERR_RETURN | FR_EOR_RETURN | FR_EOR_GIVEN;

struct item_case {
  const char* record;  // the file; a record without a newline gets one
  const char* format;
  std::vector<item> items;
  const char* expected;
  u32 flags = err_return;
  u32 unit_flags = 0;
  const char* advance = nullptr;
  int rounding = FE_TONEAREST;
};

// All cases of a table in one child, each on a unit of its own over a file
// of its own.
void run_cases(const std::vector<item_case>& cases) {
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string rec = cases[i].record;
    if (rec.empty() || rec.back() != '\n') rec += '\n';
    files["in" + std::to_string(i)] = rec;
  }
  auto r = run_with_files(files, [&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      const item_case& c = cases[i];
      const i64 unit = 20 + static_cast<i64>(i);
      freading::connect(unit, ("in" + std::to_string(i)).c_str(), c.unit_flags);
      fesetround(c.rounding);
      const std::string t = read_items(unit, c.format, c.items, c.flags, c.advance);
      fesetround(FE_TONEAREST);
      printf("%s\n", t.c_str());
    }
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  size_t at = 0;
  for (const item_case& c : cases) {
    const size_t nl = r.out.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(r.out.substr(at, nl - at), c.expected) << "'" << c.record << "' " << c.format;
    at = nl + 1;
  }
}

TEST(FormattedReadItems, MixedRecordAndComplex) {
  run_cases({
      {"12345   1.5E+01  Tabcd", "(F5.2,E10.3,L3,A4)", {r4, r4, l4, ch(4)},
       "0x42F6E666 0x41700000 1 abcd"},
      // Each part takes its own descriptor: the imaginary part comes from
      // the next record after the reversion.
      {"    1.25\n   -2.50", "(F8.2)", {c8f}, "1.25,-2.5"},
      {"  1.5 -0.25", "(2F6.2)", {c4f}, "1.5,-0.25"},
      {"1.5 2.5", "(2F4.1)", {c16}, "0x3FFF8000000000000000000000000000,"
                                    "0x40004000000000000000000000000000"},
      {"1.5", "(F3.0)", {r16}, "0x3FFF8000000000000000000000000000"},
      {"1.5", "(F3.0)", {r8f}, "1.5"},
  });
}

// The scan of a real field, through the REAL(4) entry.
TEST(FormattedReadItems, RealFields) {
  run_cases({
      {"1 2", "(F3.0)", {r4f}, "12"},
      {"1 2", "(BZ,F3.0)", {r4f}, "102"},
      {"  12.5e3", "(F8.0)", {r4}, "0x46435000"},
      {"1,5", "(DC,F3.1)", {r4f}, "1.5"},
      {"1,5", "(2F5.1)", {r4f, r4f}, "0.100000001 0.5"},  // ',' ends the field under DECIMAL='POINT'
      {"1;5", "(DC,2F5.1)", {r4f, r4f}, "0.100000001 0.5"},
      {"INF", "(F3.0)", {r4}, "0x7F800000"},
      {"Infinity", "(F8.0)", {r4}, "0x7F800000"},
      {"-inf", "(F4.0)", {r4}, "0xFF800000"},
      {"inf  x", "(F6.0)", {r4}, "0x7F800000"},  // the rest of the field is no part of the value
      {"inf,2.5", "(2F5.1)", {r4f, r4f}, "inf 2.5"},  // but a separator still ends it
      {"nan ;1", "(DC,2F6.0)", {r4, r4f}, "0x7FFFFFFF 1"},
      {"NaN", "(F3.0)", {r4}, "0x7FFFFFFF"},
      {"nan(17)", "(F7.0)", {r4}, "0x7FFFFFFF"},
      {"-NaN", "(F4.0)", {r8}, "0xFFFFFFFFFFFFFFFF"},
      {"INFX", "(F4.0)", {r4}, "rc=1081"},
      {"IN", "(F2.0)", {r4}, "rc=1081"},
      {"INFINITE", "(F8.0)", {r4}, "rc=1081"},
      {"NAX", "(F3.0)", {r4}, "rc=1081"},
      {"-0", "(F2.0)", {r4}, "0x80000000"},
      {"-", "(F1.0)", {r4}, "0x80000000"},
      {"     ", "(F5.0)", {r4}, "0x00000000"},
      {",5", "(F5.0,F1.0)", {r4f, r4f}, "0 5"},
      {"12345", "(F5.2)", {r4f}, "123.449997"},
      {"12345", "(2P,F5.2)", {r4f}, "1.23450005"},
      {"1.5", "(F3.0)", {r4f}, "1.5"},
      {"12345+1", "(2P,F7.2)", {r4f}, "1234.5"},
      {"12345E+1", "(2P,F8.2)", {r4f}, "1234.5"},
      {"1.5E", "(F4.0)", {r4f}, "1.5"},
      {"1.5E+", "(F5.0)", {r4f}, "1.5"},
      {"1.5D1 1.5d1 1.5Q1 1.5q1", "(4F6.0)", {r4f, r4f, r4f, r4f}, "15 15 15 15"},
      {"1.5E 1", "(F6.0)", {r4f}, "15"},
      {"1.5E- 1", "(BZ,F7.0)", {r4f}, "0.150000006"},
      {"12", "(BZ,F5.2)", {r4f}, "120"},
      {"1E1", "(BZ,F5.0)", {r8}, "0x54B249AD2594C37D"},  // 1E100
      {"0.000", "(F5.0)", {r4}, "0x00000000"},
      {".", "(F1.0)", {r4}, "0x00000000"},
      {"  .25", "(F5.0)", {r4f}, "0.25"},
      {"1.2.3", "(F5.0)", {r4}, "rc=1081"},
      {"1.5x", "(F4.0)", {r4}, "rc=1081"},
      {"      1.5E+01", "(D13.5E3)", {r8f}, "15"},
      {"15", "(E10.3)", {r4f}, "0.0149999997"},
      {"15", "(ES10.1)", {r4f}, "1.5"},
      {"15", "(EN10.1)", {r4f}, "1.5"},
      {"15", "(G10.1)", {r4f}, "1.5"},
      {"15", "(G10)", {r4f}, "15"},
      {"  -12.5", "(F)", {r4f}, "-12.5"},  // the default width, 15
      // The exponent saturates: the value overflows or underflows as any
      // value out of range does.
      {"1E2147483648", "(E12.0)", {r8}, "0x7FF0000000000000"},
      {"1E2147483648", "(E12.0)", {r8}, "rc=1031:0x7FF0000000000000", err_return | FR_REAL_OVERFLOW},
      {"1E-2147483649", "(E13.0)", {r8}, "0x0000000000000000"},
      {"1E99999999999999999999", "(E22.0)", {r16}, "0x7FFF0000000000000000000000000000"},
      {"-1E-99999999999999999999", "(E24.0)", {r4}, "0x80000000"},
      {"1E999", "(E5.0)", {r4}, "0x7F800000"},
      {"1E999", "(E5.0)", {r4}, "rc=1031:0x7F800000", err_return | FR_REAL_OVERFLOW},
      {"1", "(F1.2147483647)", {r4}, "0x00000000"},
      {"1", "(2147483647P,F1.2147483647)", {r4}, "0x00000000"},
  });
}

// Fields past the end of the record.
TEST(FormattedReadItems, RealFieldsPastTheRecordEnd) {
  run_cases({
      {"12", "(F5.0)", {r4f}, "12"},
      {"12", "(F5.0)", {r4f}, "rc=1190", err_return, UF_PAD_NO},
      {"12", "(F5.0)", {r4f}, "rc=-2:12", eor, 0, "NO"},
      {"12", "(F5.0)", {r4f}, "rc=-2:12", eor, UF_PAD_NO, "NO"},
      {"", "(F5.0)", {r4f}, "rc=-2", eor, UF_PAD_NO, "NO"},
      {"", "(F5.0)", {r4f}, "rc=-2:0", eor, 0, "NO"},
      {"12", "(F5.0)", {r4f}, "rc=-1", f77 | FR_END_RETURN, UF_PAD_NO},
      {"1E999", "(E6.0)", {r4}, "rc=-2:0x7F800000", eor | FR_REAL_OVERFLOW, 0, "NO"},
      // An INTEGER(1) item takes the low byte of the REAL(16) only when the
      // whole read succeeds.
      {"1", "(F5.0)", {i1x}, "rc=-2", eor, 0, "NO"},
  });
}

// The rounding direction is the calling thread's; the statement's ROUND=
// mode takes no part in input.
TEST(FormattedReadItems, RoundingDirectionOfTheThread) {
  run_cases({
      {"0.1", "(F3.1)", {r4}, "0x3DCCCCCD"},
      {"0.1", "(F3.1)", {r4}, "0x3DCCCCCD", err_return, 0, nullptr, FE_UPWARD},
      {"0.1", "(F3.1)", {r4}, "0x3DCCCCCC", err_return, 0, nullptr, FE_DOWNWARD},
      {"0.1", "(F3.1)", {r4}, "0x3DCCCCCC", err_return, 0, nullptr, FE_TOWARDZERO},
      {"-0.1", "(F4.1)", {r4}, "0xBDCCCCCD", err_return, 0, nullptr, FE_DOWNWARD},
      {"0.1", "(RU,F3.1)", {r4}, "0x3DCCCCCD"},
      {"0.1", "(RD,F3.1)", {r4}, "0x3DCCCCCD"},
      {"0.1", "(RZ,F3.1)", {r8}, "0x3FB999999999999A"},
      {"0.1", "(F3.1)", {r8}, "0x3FB9999999999999", err_return, 0, nullptr, FE_DOWNWARD},
      {"0.1", "(F3.1)", {r16}, "0x3FFB999999999999999999999999999A"},
      {"0.1", "(F3.1)", {r16}, "0x3FFB9999999999999999999999999999", err_return, 0, nullptr,
       FE_TOWARDZERO},
  });
}

// Which descriptors an item takes, and what a descriptor of another type
// gives it: never a conversion between integer and real values.
TEST(FormattedReadItems, DescriptorsOfEachType) {
  run_cases({
      {"DEADBEEF", "(Z8)", {i4}, "-559038737"},
      {"11111111", "(B8)", {i1}, "-1"},
      {"400", "(O3)", {i1}, "rc=1030:0"},  // the bytes placed stay
      {"377", "(O3)", {i1x}, "0xFF"},
      {"7FF00000", "(Z8)", {r4}, "0x7FF00000"},
      {"1", "(B)", {l1}, "1"},
      {"    1", "(I5)", {r4}, "0x00000001"},
      {"   -1", "(I5)", {r8}, "0xFFFFFFFFFFFFFFFF"},
      {"1", "(I5)", {r16}, "0x00000000000000000000000000000001"},
      {"   1.000E0", "(E10.3)", {i4}, "1065353216"},
      {"   1.000E0", "(E10.3)", {i1}, "0"},
      {"   1.000E0", "(E10.3)", {i2x}, "0x0000"},
      {"   1.000E0", "(E10.3)", {i8x}, "0x3FF0000000000000"},
      {"1.5", "(F3.0)", {u1}, "0"},
      {"ab", "(A)", {i4x}, "0x20206261"},
      {"ab", "(A)", {i4x}, "rc=1190:0x2E2E6261", err_return, UF_PAD_NO},
      {"ab", "(A)", {i4x}, "rc=-2:0x20206261", eor, 0, "NO"},
      {"abcdefgh", "(A3)", {r8}, "0x2020202020636261"},
      {"abcdefgh", "(A)", {r4}, "0x64636261"},
      {"T", "(G)", {l4}, "1"},
      {" F", "(G2)", {l4}, "0"},
      {"   42", "(G5)", {i4}, "42"},
      // Refusals.
      {"T", "(L1)", {i4}, "rc=1215"},
      {"1", "(F1.0)", {l4}, "rc=1215"},
      {"1", "(Q)", {r8}, "rc=1215"},
      {"1", "(Q)", {ch(1)}, "rc=1215"},
      {"T", "(L1)", {ch(1)}, "rc=1215"},
      {"1", "(E1.0)", {ch(1)}, "rc=1215"},
      {"T", "(L1)", {r4}, "rc=1215"},
      {"1", "(VF5.1)", {r4}, "rc=1215"},
  });
}

TEST(FormattedReadItems, CharacterItems) {
  run_cases({
      {"abcdefghij", "(A10)", {ch(4)}, "ghij"},
      {"abc", "(A3)", {ch(5)}, "abc  "},
      {"ab", "(A4)", {ch(4)}, "ab  "},
      {"ab", "(A4)", {ch(4)}, "rc=1190:ab..", err_return, UF_PAD_NO},
      {"ab", "(A4)", {ch(4)}, "rc=-2:ab  ", eor, 0, "NO"},
      {"a,b;c", "(A5)", {ch(5)}, "a,b;c"},
      {"abc", "(A,A)", {ch(0), ch(3)}, "abc"},
      {"abc", "(A)", {ch(2)}, "ab"},
      {"abc", "(G)", {ch(3)}, "abc"},
      {"abcdef", "(G4)", {ch(2)}, "cd"},
      {"abc", "(A0,A3)", {ch(2), ch(3)}, "   abc"},
      {"1234", "(Z4)", {chx(2)}, "12 34"},
      {"12", "(Z2)", {chx(2)}, "00 12"},
      {"0100000101000010", "(B)", {ch(2)}, "AB"},
      {"101", "(O3)", {chx(1)}, "41"},
      {"258", "(I3)", {chx(2)}, "01 02"},
      {"-1", "(I2)", {chx(2)}, "FF FF"},
      {"  65", "(I)", {chx(1)}, "41"},  // the default width of one character, 4
  });
}

TEST(FormattedReadItems, LogicalItems) {
  run_cases({
      {"  .t ", "(L5)", {l4}, "1"},
      {"TRUE ", "(L5)", {l4}, "1"},
      {".F", "(L5)", {l4}, "0"},
      {"false", "(L5)", {l4}, "0"},
      {"     ", "(L5)", {l4}, "0"},
      {" .   ", "(L5)", {l4}, "0"},
      {"Tuesday", "(L7)", {l4}, "1"},
      {"x", "(L1)", {l4}, "rc=1082"},
      {"..T", "(L3)", {l4}, "rc=1082"},
      {"T,xyz", "(L5,A3)", {l4, ch(3)}, "1 xyz"},
      {"T,xyz", "(DC,L5,A3)", {l4, ch(3)}, "1    "},
      {"T", "(L)", {l8x}, "0x0000000000000001"},
      {"", "(L3)", {l4}, "rc=1190", err_return, UF_PAD_NO},
      {"", "(L3)", {l4}, "0"},
      {"T", "(L3)", {l4}, "rc=-2:1", eor, 0, "NO"},
      {"T", "(L0)", {l4}, "rc=1073"},
  });
}

// Q counts what is left of the record, in the range of the item's kind.
TEST(FormattedReadItems, CharacterCount) {
  const std::string wide(200, '7'), wider(300, '7');
  run_cases({
      {wide.c_str(), "(Q)", {i1}, "rc=1030"},
      {wide.c_str(), "(Q)", {u1x}, "0xC8"},
      {wider.c_str(), "(Q)", {u1}, "rc=1033"},
      {wide.c_str(), "(Q)", {l1}, "rc=1030"},
      {"abcd", "(Q,A)", {i4, ch(4)}, "4 abcd"},
      {"abcd", "(T9,Q)", {i4}, "0"},
      {wide.c_str(), "(Q)", {i1}, "rc=1030", f77},
      {"abcd", "(Q)", {r16}, "0x2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E2E", f77},  // nothing stored
      {"abcd", "(Q)", {r8}, "0x0000000000000004", f77},
  });
}

// The FORTRAN 77 compatible reader takes the item by its size alone.
TEST(FormattedReadItems, Fortran77Reader) {
  run_cases({
      {"1", "(B1)", {i4}, "rc=1000", f77},
      {"1", "(B1)", {ch(1)}, "rc=1000", f77},
      {"400", "(O3)", {i1x}, "0x00", f77},
      {"1DEADBEEF", "(Z9)", {i4x}, "0xDEADBEEF", f77},
      {"        1.0", "(G)", {i4}, "rc=-2:1065353216", eor | SF_F77_READ, 0, "NO"},
      {"         1.0", "(G12.1)", {i4}, "1065353216", f77},
      {"T", "(L1)", {chx(3)}, "2E 2E 01", f77},
      {"F", "(L1)", {chx(3)}, "2E 2E 00", f77},
      {"-1", "(I2)", {r16}, "0x2E2E2E2E2E2E2E2EFFFFFFFFFFFFFFFF", f77},
      {"1", "(E1.0)", {chx(20)},
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF 3F 2E 2E 2E 2E", f77},
      {"1", "(E1.0)", {i1x}, "0x00", f77},
      {"abc", "(A)", {ch(3)}, "abc", f77},
      {"T", "(L)", {l4}, "1", f77},
      {"12", "(A1,TL1,I2)", {ch(1), r4}, "1 0x0000000C", f77},
      {"1", "(F1.0)", {l4}, "1065353216", f77},
      {"7", "(O)", {chx(3)}, "07 00 00", f77},  // the bits in the machine's order
  });
}

}  // namespace
