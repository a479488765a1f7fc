// E, D, ES and EN editing of REAL values and the Infinity, NaN and zero
// fields, over a record layer of the test's own: statements of a parsed
// format whose items are edited as the item entries edit them, the
// routines and layouts one by one, the errors that leave the record as it
// was, the rounding modes against exact references, and the caller's
// floating-point state.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <quadmath.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "edit_real.h"
#include "format_walk.h"
#include "named_fields.h"
#include "quad_harness.h"
#include "real_edit_harness.h"
#include "text_layer.h"

namespace {

using text_layer_support::format_words;
using text_layer_support::text_layer;
using varn::rec::real_value;

real_value r4(float x) { return varn::rec::real_of(&x, 4); }
real_value r8(double x) { return varn::rec::real_of(&x, 8); }
real_value r16(__float128 x) { return varn::rec::real_of(&x, 16); }
real_value r8_bits(u64 b) { return varn::rec::real_of(&b, 8); }
real_value r4_bits(u32 b) { return varn::rec::real_of(&b, 4); }
quadruple quad(__float128 x) {
  quadruple q;
  memcpy(&q, &x, 16);
  return q;
}

constexpr u32 round_mode(u32 m) { return m << SF_ROUND_SHIFT; }
constexpr u32 RU = round_mode(1), RD = round_mode(2), RZ = round_mode(3), RN = round_mode(4),
              RC = round_mode(5), RP = round_mode(6);

struct statement_result {
  std::string text;
  i32 result = 0;
};

// A statement of a parsed format whose items are edited as the item
// entries edit them: the walk, the real editing under the descriptor, the
// walk past it; then the walk after the last item and the record end.
statement_result run(const std::string& format, const std::vector<real_value>& items,
                     u32 flags = 0, bool f77_item_path = false) {
  format_words fw(format, (flags & SF_F77_WRITE) != 0);
  text_layer l(fw, flags, 8000);
  for (const real_value& v : items) {
    const i32 err = varn::rec::edit_next_item(l, [&](const i32* op) {
      return f77_item_path ? varn::rec::edit_real<true>(l, op, v) : varn::rec::edit_real(l, op, v);
    });
    if (err) return {l.out + l.open_record(), err};
  }
  const varn::rec::walk_stop w = varn::rec::walk_after_last_item(l);
  if (w.err) return {l.out + l.open_record(), w.err};
  if (w.op[0] != FOP_DOLLAR) l.advance();
  return {l.out + l.open_record(), 0};
}

struct statement_case {
  const char* format;
  std::vector<real_value> items;
  std::string text;
  u32 flags = 0;
};

void expect_statements(const std::vector<statement_case>& cases) {
  for (const auto& t : cases) {
    const statement_result r = run(t.format, t.items, t.flags);
    EXPECT_EQ(r.result, 0) << t.format;
    EXPECT_EQ(r.text, t.text) << t.format;
  }
}

const double third = 1.0 / 3.0;
const double inf = std::numeric_limits<double>::infinity();

TEST(RealEditing, ExponentForms) {
  expect_statements({
      {"(E10.3,1X,E12.4E3,1X,D12.4)", {r8(1.23), r8(1.23e9), r8(1234.56)},
       " 0.123E+01  0.1230E+010   0.1235D+04\n"},
      {"(2PE10.3)", {r8(0.123)}, " 12.30E-02\n"},
      {"(E9.3,'|',E8.3,'|',E7.3)", {r8(1.23), r8(1.23), r8(1.23)}, "0.123E+01|.123E+01|*******\n"},
      // The letter gives way to a third exponent digit; Ee takes exactly e.
      {"(E10.3,E10.3)", {r8(1.23e99), r8(1.23e-100)}, " 0.123+100 0.123E-99\n"},
      {"(E12.3E2,'|',E10.3E0,'|',E10.3E0)", {r8(1.23e99), r8(0.5), r8(5.0)},
       "************|   0.500E+|**********\n"},
      // Scale factors: k > 0 shows k digits before the point, k <= 0 -k
      // zeros after it.
      {"(5P,E12.4,-3P,E12.4,1P,E10.0)", {r8(1.5), r8(1.5), r8(1.0)},
       "  15000.E-04  0.0002E+04    1.E+00\n"},
      {"(ES10.3,ES12.3E4,EN10.3,EN12.3E1)", {r8(1234.0), r8(-1234.0), r8(1234.0), r8(0.012)},
       " 1.234E+03-1.234E+0003 1.234E+03   12.000E-3\n"},
      {"(EN12.3,ES12.3)", {r8(12346.0), r8(12346.0)}, "  12.346E+03   1.235E+04\n"},
      {"(EN12.3,EN12.3)", {r8(0.000123), r8(999.9999)}, " 123.000E-06   1.000E+03\n"},
      {"(EN10.3,EN9.3)", {r8(12345.0), r8(12345.0)}, "12.345E+03*********\n"},
      {"(DC,E10.3,ES10.3,EN10.3)", {r8(1.23), r8(1.23), r8(1.23)},
       " 0,123E+01 1,230E+00 1,230E+00\n"},
      {"(SP,E10.3,ES10.3,EN10.3,SS,E10.3)", {r8(1.23), r8(1.23), r8(1.23), r8(1.23)},
       "+0.123E+01+1.230E+00+1.230E+00 0.123E+01\n"},
      {"(D10.3,D10.3E3)", {r8(-1.23), r8(1.23)}, "-0.123D+010.123D+001\n"},
      // Without w.d each kind takes its own default; with w alone d = 0.
      {"(E,'|',ES,'|',EN)", {r4(1.0f), r8(1.0), r4(1.0f)},
       "  0.1000000E+01|   1.0000000000000000E+00|  1.0000000E+00\n"},
      {"(E)", {r16(1)}, "   0.100000000000000000000000000000000E+01\n"},
      {"(ES9,EN9)", {r8(25.0), r8(25.0)}, "   2.E+01  25.E+00\n"},
      // REAL(16) exponents of four digits.
      {"(ES12.3,E12.3E3)", {r16(1.5e1234Q), r16(1e1000Q)}, "  1.500+1234************\n"},
      {"(E10.3)", {r4(1.5f)}, " 0.150E+01\n"},
  });
}

TEST(RealEditing, RoundingModes) {
  expect_statements({
      {"(RU,E12.4,1X,RD,E12.4,1X,RZ,E12.4)", {r8(third), r8(third), r8(-2.0 / 3.0)},
       "  0.3334E+00   0.3333E+00  -0.6666E+00\n"},
      // COMPATIBLE rounds the value itself, halves away from zero: 0.145d0
      // lies below the half.
      {"(RC,E10.2,1X,E10.2,1X,E10.2,1X,E10.2)", {r8(0.145), r8(0.125), r8(-0.625), r8(0.625)},
       "  0.14E+00   0.13E+00  -0.63E+00   0.63E+00\n"},
      {"(RC,ES7.0,RN,ES7.0,RC,EN9.0,RN,EN9.0)", {r8(2.5), r8(2.5), r8(1.5), r8(2.5)},
       " 3.E+00 2.E+00   2.E+00   2.E+00\n"},
      {"(RD,ES10.3,RU,ES10.3,RZ,ES10.3)", {r8(12345.0), r8(-12345.0), r8(0.00012345)},
       " 1.234E+04-1.234E+04 1.234E-04\n"},
      // EN rounds once: 123.45346 is 123.453 to six digits, though its
      // seven-digit neighbour ends in a 5.
      {"(RN,EN12.3,RC,EN8.2,RN,EN9.0)", {r8(123.45346), r8(2.675), r8(2.5)},
       " 123.453E+002.67E+00   2.E+00\n"},
      {"(RU,EN10.2,RD,EN10.2,RU,EN10.2,RZ,EN10.2)",
       {r8(1000.1), r8(-1000.1), r8(1000.0), r8(-1009.9)},
       "  1.01E+03 -1.01E+03  1.00E+03 -1.00E+03\n"},
      // The largest finite values under COMPATIBLE: no Infinity, the digits
      // of NEAREST.
      {"(RC,ES23.15,EN25.15,RN,ES23.15)",
       {r8(std::numeric_limits<double>::max()), r8(-std::numeric_limits<double>::max()),
        r8(std::numeric_limits<double>::max())},
       "  1.797693134862316+308 -179.769313486231571+306  1.797693134862316+308\n"},
      // A ROUND= mode of the statement, as the start leaves it.
      {"(E10.2)", {r8(0.625)}, "  0.62E+00\n", RN},
      {"(E10.2)", {r8(0.625)}, "  0.63E+00\n", RC},
  });
}

// One routine called on an empty record of the flags, scale factor and
// sign mode given, and the field it leaves.
struct routine_case {
  const char* what;
  u32 flags;
  i32 scale, sign_mode;
  std::function<i32(text_layer&)> call;
  std::string field;
};

void expect_fields(const std::vector<routine_case>& cases) {
  for (const auto& t : cases) {
    text_layer l(t.flags);
    l.e.scale = t.scale;
    l.e.sign_mode = t.sign_mode;
    EXPECT_EQ(t.call(l), 0) << t.what;
    EXPECT_EQ(l.open_record(), t.field) << t.what;
    EXPECT_EQ(l.c.pos, l.c.high) << t.what;
  }
}

// The fields of Infinity, NaN and zero, and those zero fields' own rules.
TEST(RealEditing, SpecialFields) {
  using namespace varn::rec;
  const u32 F77 = SF_F77_WRITE, DC = SF_DECIMAL_COMMA;
  expect_fields({
      {"Inf w10", 0, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 10, 3, 0); }, "  Infinity"},
      {"-Inf w9", 0, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 9, 3, 1); }, "-Infinity"},
      {"-Inf w8", 0, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 8, 3, 1); }, "    -Inf"},
      {"-Inf w3", 0, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 3, 3, 1); }, "***"},
      {"Inf w3", 0, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 3, 3, 0); }, "Inf"},
      {"-Inf w0", 0, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 0, 3, 1); }, "-Inf"},
      {"SP Inf w0", 0, 0, 1, [](text_layer& l) { return wrt_flt_infinity(l, 0, 3, 0); }, "+Inf"},
      {"F77 E12.4 Inf", F77, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 12, 4, 0); },
       "Inf         "},
      {"F77 E15.8 -Inf", F77, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 15, 8, 1); },
       "-Infinity      "},
      {"F77 w6 d8: cut short", F77, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 6, 8, 1); },
       "-Infin"},
      {"F77 1P d7 shows 8", F77, 1, 2, [](text_layer& l) { return wrt_flt_infinity(l, 12, 7, 0); },
       "Infinity    "},
      {"F77 -1P d8 shows 7", F77, -1, 2, [](text_layer& l) { return wrt_flt_infinity(l, 12, 8, 0); },
       "Inf         "},
      {"F77 G: d as it is", F77 | FMT_G_EDITING, -1, 2,
       [](text_layer& l) { return wrt_flt_infinity(l, 12, 8, 0); }, "Infinity    "},
      {"F77 Inf w3", F77, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 3, 8, 0); }, "***"},
      {"F77 Inf w0", F77, 0, 2, [](text_layer& l) { return wrt_flt_infinity(l, 0, 8, 0); }, ""},
      {"NaN w5", 0, 0, 2, [](text_layer& l) { return wrt_flt_nan(l, 5, 0); }, "  NaN"},
      {"SP NaN w5", 0, 0, 1, [](text_layer& l) { return wrt_flt_nan(l, 5, 0); }, " +NaN"},
      {"-NaN w3", 0, 0, 2, [](text_layer& l) { return wrt_flt_nan(l, 3, 1); }, "***"},
      {"-NaN w5", 0, 0, 2, [](text_layer& l) { return wrt_flt_nan(l, 5, 1); }, " -NaN"},
      {"F77 NaN w6", F77, 0, 2, [](text_layer& l) { return wrt_flt_nan(l, 6, 0); }, "NaN   "},
      {"F77 NaN w3", F77, 0, 2, [](text_layer& l) { return wrt_flt_nan(l, 3, 0); }, "***"},
      {"F77 NaN w0", F77, 0, 2, [](text_layer& l) { return wrt_flt_nan(l, 0, 0); }, ""},
      {"E10.3 zero", 0, 0, 2, [](text_layer& l) { return wrt_ewde_zero(l, 10, 3, 2, 'E'); }, " 0.000E+00"},
      {"E9.3 zero", 0, 0, 2, [](text_layer& l) { return wrt_ewde_zero(l, 9, 3, 2, 'E'); }, "0.000E+00"},
      {"E8.3 zero", 0, 0, 2, [](text_layer& l) { return wrt_ewde_zero(l, 8, 3, 2, 'E'); }, ".000E+00"},
      {"E7.3 zero", 0, 0, 2, [](text_layer& l) { return wrt_ewde_zero(l, 7, 3, 2, 'E'); }, "*******"},
      {"1PE10.3 zero", 0, 1, 2, [](text_layer& l) { return wrt_ewde_zero(l, 10, 3, 2, 'E'); }, " 0.000E+00"},
      {"2PE10.3 zero", 0, 2, 2, [](text_layer& l) { return wrt_ewde_zero(l, 10, 3, 2, 'E'); }, " 00.00E+00"},
      {"F77 2PE10.3 zero", F77, 2, 2, [](text_layer& l) { return wrt_ewde_zero(l, 10, 3, 2, 'E'); },
       " 0.000E+00"},
      {"E12.3E4 zero", 0, 0, 2, [](text_layer& l) { return wrt_ewde_zero(l, 12, 3, 4, 'E'); }, " 0.000E+0000"},
      {"DC E10.3 zero", DC, 0, 2, [](text_layer& l) { return wrt_ewde_zero(l, 10, 3, 2, 'E'); }, " 0,000E+00"},
      {"SP D10.3 zero", 0, 0, 1, [](text_layer& l) { return wrt_ewde_zero(l, 10, 3, 2, 'D'); }, "+0.000D+00"},
      {"F77 E0.3 zero", F77, 0, 2, [](text_layer& l) { return wrt_ewde_zero(l, 0, 3, 2, 'E'); }, "E+00"},
      {"ES10.3 zero", 0, 0, 2, [](text_layer& l) { return wrt_eswde_zero(l, 10, 3, 2); }, " 0.000E+00"},
      {"ES8.3 zero", 0, 0, 2, [](text_layer& l) { return wrt_eswde_zero(l, 8, 3, 2); }, "********"},
      {"SP ES12.3E4 zero", 0, 0, 1, [](text_layer& l) { return wrt_eswde_zero(l, 12, 3, 4); }, "+0.000E+0000"},
      {"F6.2 zero", 0, 0, 2, [](text_layer& l) { return wrt_fwd_zero(l, 6, 2, 0); }, "  0.00"},
      {"F3.2 zero", 0, 0, 2, [](text_layer& l) { return wrt_fwd_zero(l, 3, 2, 0); }, ".00"},
      {"F5.0 zero", 0, 0, 2, [](text_layer& l) { return wrt_fwd_zero(l, 5, 0, 0); }, "   0."},
      {"F6.2 -zero", 0, 0, 2, [](text_layer& l) { return wrt_fwd_zero(l, 6, 2, 1); }, " -0.00"},
      {"F77 F6.2 -zero", F77, 0, 2, [](text_layer& l) { return wrt_fwd_zero(l, 6, 2, 1); }, "  0.00"},
      {"F0.2 zero", 0, 0, 2, [](text_layer& l) { return wrt_fwd_zero(l, 0, 2, 0); }, "0.00"},
      {"F0.2 -zero", 0, 0, 2, [](text_layer& l) { return wrt_fwd_zero(l, 0, 2, 1); }, "-0.00"},
      {"G10.3 zero", 0, 0, 2, [](text_layer& l) { return wrt_gwde_zero(l, 10, 3, 2); }, "  0.00    "},
      {"G10.1 zero", 0, 0, 2, [](text_layer& l) { return wrt_gwde_zero(l, 10, 1, 2); }, "    0.    "},
      {"G5.1 zero", 0, 0, 2, [](text_layer& l) { return wrt_gwde_zero(l, 5, 1, 2); }, "*****"},
      {"1PG10.0 zero", 0, 1, 2, [](text_layer& l) { return wrt_gwde_zero(l, 10, 0, 2); }, "   0.0E+00"},
      {"F77 G10.3 zero", F77, 0, 2, [](text_layer& l) { return wrt_gwde_zero(l, 10, 3, 2); }, "    0.    "},
      {"F77 G0.3 zero", F77, 0, 2, [](text_layer& l) { return wrt_gwde_zero(l, 0, 3, 2); }, ""},
      {"F77 G3.1 zero", F77, 0, 2, [](text_layer& l) { return wrt_gwde_zero(l, 3, 1, 2); }, "***"},
  });
}

// The layouts, given the digits and the point a caller converted.
TEST(RealEditing, DigitLayouts) {
  using namespace varn::rec;
  const u32 DC = SF_DECIMAL_COMMA;
  expect_fields({
      {"E10.3 p1", 0, 0, 2, [](text_layer& l) { return wrt_ewd_normal(l, 10, 3, 'E', 0, 1, "123"); }, " 0.123E+01"},
      {"E7.3", 0, 0, 2, [](text_layer& l) { return wrt_ewd_normal(l, 7, 3, 'E', 0, 1, "123"); }, "*******"},
      {"E10.3 p100", 0, 0, 2, [](text_layer& l) { return wrt_ewd_normal(l, 10, 3, 'E', 0, 100, "123"); }, " 0.123+100"},
      {"E10.3 p-99", 0, 0, 2, [](text_layer& l) { return wrt_ewd_normal(l, 10, 3, 'E', 0, -99, "123"); }, " 0.123E-99"},
      {"2PE10.3", 0, 2, 2, [](text_layer& l) { return wrt_ewd_normal(l, 10, 3, 'E', 0, 1, "1230"); }, " 12.30E-01"},
      {"leading zeros skipped", 0, 0, 2, [](text_layer& l) { return wrt_ewd_normal(l, 10, 3, 'E', 0, 3, "00123"); },
       " 0.123E+01"},
      {"E12.3E3 p10", 0, 0, 2, [](text_layer& l) { return wrt_ewde_normal(l, 12, 3, 3, 'E', 0, 10, "123"); },
       "  0.123E+010"},
      {"E12.3E2 p1000", 0, 0, 2, [](text_layer& l) { return wrt_ewde_normal(l, 12, 3, 2, 'E', 0, 1000, "123"); },
       "************"},
      {"F77 E10.3E0", SF_F77_WRITE, 0, 2,
       [](text_layer& l) { return wrt_ewde_normal(l, 10, 3, 0, 'E', 0, 0, "500"); }, "**********"},
      {"short digits padded", 0, 0, 2, [](text_layer& l) { return wrt_ewd_normal(l, 12, 5, 'D', 1, 2, "12"); },
       "-0.12000D+02"},
      {"ES10.3 p3", 0, 0, 2, [](text_layer& l) { return wrt_eswd_normal(l, 10, 3, 0, 3, "1234"); }, " 1.234E+02"},
      {"ES not digits", 0, 0, 2, [](text_layer& l) { return wrt_eswd_normal(l, 10, 3, 0, 0, "Inf"); }, "**********"},
      {"ES10.3E1", 0, 0, 2, [](text_layer& l) { return wrt_eswde_normal(l, 10, 3, 1, 1, -5, "1234"); }, " -1.234E-6"},
      {"EN cut 5 nearest", RN, 0, 2, [](text_layer& l) { return wrt_enwd_normal(l, 10, 3, 0, 7, -3, "1234567"); },
       " 1.235E+03"},
      {"EN nines", RN, 0, 2, [](text_layer& l) { return wrt_enwd_normal(l, 10, 3, 0, 7, -4, "9999999"); },
       " 1.000E+03"},
      {"EN10.3 fills", 0, 0, 2, [](text_layer& l) { return wrt_enwd_normal(l, 10, 3, 0, 5, 0, "12345"); }, "12.345E+03"},
      {"EN9.3 short", 0, 0, 2, [](text_layer& l) { return wrt_enwd_normal(l, 9, 3, 0, 5, 0, "12345"); }, "*********"},
      {"EN UP dropped 1", RU, 0, 2, [](text_layer& l) { return wrt_enwd_normal(l, 10, 2, 0, 5, -1, "10001"); },
       "  1.01E+03"},
      {"EN DOWN negative", RD, 0, 2, [](text_layer& l) { return wrt_enwd_normal(l, 10, 2, 1, 5, -1, "10001"); },
       " -1.01E+03"},
      {"EN UP nothing dropped", RU, 0, 2, [](text_layer& l) { return wrt_enwd_normal(l, 10, 2, 0, 5, -1, "10000"); },
       "  1.00E+03"},
      {"EN DOWN cut 5", RD, 0, 2, [](text_layer& l) { return wrt_enwd_normal(l, 10, 2, 1, 5, -1, "10051"); },
       " -1.01E+03"},
      {"EN ZERO never", RZ, 0, 2, [](text_layer& l) { return wrt_enwd_normal(l, 10, 2, 0, 5, -1, "10099"); },
       "  1.00E+03"},
      {"EN10.3E0 exponent 0", 0, 0, 2,
       [](text_layer& l) { return wrt_enwde_normal(l, 10, 3, 0, 0, 4, -3, "1000"); }, "**********"},
      {"EN three up to four digits", RN, 0, 2,
       [](text_layer& l) { return wrt_enwde_normal(l, 12, 2, 3, 0, 6, -3, "999999"); }, "   1.00E+003"},
      {"F8.3", 0, 0, 2, [](text_layer& l) { return wrt_fwd_normal(l, 8, 3, 0, 2, "12345"); }, "  12.345"},
      {"F6.3", 0, 0, 2, [](text_layer& l) { return wrt_fwd_normal(l, 6, 3, 0, 0, "5"); }, " 0.500"},
      {"F5.3", 0, 0, 2, [](text_layer& l) { return wrt_fwd_normal(l, 5, 3, 0, 0, "5"); }, "0.500"},
      {"F4.3", 0, 0, 2, [](text_layer& l) { return wrt_fwd_normal(l, 4, 3, 0, 0, "5"); }, ".500"},
      {"F3.3", 0, 0, 2, [](text_layer& l) { return wrt_fwd_normal(l, 3, 3, 0, 0, "5"); }, "***"},
      {"F0.3 negative", 0, 0, 2, [](text_layer& l) { return wrt_fwd_normal(l, 0, 3, 1, 0, "5"); }, "-0.500"},
      {"F0.1 p3", 0, 0, 2, [](text_layer& l) { return wrt_fwd_normal(l, 0, 1, 0, 3, "1234"); }, "123.4"},
      {"F6.2 01", 0, 0, 2, [](text_layer& l) { return wrt_fwd_normal(l, 6, 2, 0, 0, "01"); }, "  0.01"},
      {"F6.2 000", 0, 0, 2, [](text_layer& l) { return wrt_fwd_normal(l, 6, 2, 1, 1, "000"); }, " -0.00"},
      {"2PF7.1", 0, 2, 2, [](text_layer& l) { return wrt_fwd_normal(l, 7, 1, 0, 1, "1250"); }, "  125.0"},
      {"G in progress 2P", FMT_G_EDITING, 2, 2, [](text_layer& l) { return wrt_fwd_normal(l, 8, 3, 0, 2, "12345"); },
       "  12.345"},
      {"DC F8.3", DC, 0, 2, [](text_layer& l) { return wrt_fwd_normal(l, 8, 3, 0, 2, "12345"); }, "  12,345"},
      {"SP F8.3", 0, 0, 1, [](text_layer& l) { return wrt_fwd_normal(l, 8, 3, 0, 2, "12345"); }, " +12.345"},
  });
}

// Refused operands fail the statement before anything is stored: the
// record is as it was, and the layer's exit saw the number once.
TEST(RealEditing, RefusedOperandsLeaveTheRecord) {
  using namespace varn::rec;
  const u32 F77 = SF_F77_WRITE;
  struct refusal {
    const char* what;
    u32 flags;
    i32 scale;
    std::function<i32(text_layer&)> call;
    i32 err;
  };
  const std::vector<refusal> cases = {
      {"E-1.4", 0, 0, [](text_layer& l) { return wrt_ewd_r8(l, -1, 4, 'E', 1.0); }, 1072},
      {"E10.-1", 0, 0, [](text_layer& l) { return wrt_ewd_r8(l, 10, -1, 'E', 1.0); }, 1072},
      {"F77 E10.-1", F77, 0, [](text_layer& l) { return wrt_ewd_r4(l, 10, -1, 'E', 1.0f); }, 1072},
      {"E10.3E-1", 0, 0, [](text_layer& l) { return wrt_ewde_r8(l, 10, 3, -1, 'E', 1.0); }, 1072},
      {"E10.3E-1 zero", 0, 0, [](text_layer& l) { return wrt_ewde_r16(l, 10, 3, -1, 'E', quad(0)); }, 1072},
      {"ES10.3E-3 zero", 0, 0, [](text_layer& l) { return wrt_eswde_r8(l, 10, 3, -3, 0.0); }, 1072},
      {"EN10.3E-1 Inf", 0, 0, [](text_layer& l) { return wrt_enwde_r8(l, 10, 3, -1, inf); }, 1072},
      {"E zero field e -1", 0, 0, [](text_layer& l) { return wrt_ewde_zero(l, 10, 3, -1, 'E'); }, 1072},
      {"ES zero field e -1", 0, 0, [](text_layer& l) { return wrt_eswde_zero(l, 10, 3, -1); }, 1072},
      {"G zero field e -1", 0, 0, [](text_layer& l) { return wrt_gwde_zero(l, 10, 3, -1); }, 1072},
      {"E0.4 1.5", 0, 0, [](text_layer& l) { return wrt_ewd_r8(l, 0, 4, 'E', 1.5); }, 1073},
      {"E0.4 Inf", 0, 0, [](text_layer& l) { return wrt_ewd_r8(l, 0, 4, 'E', inf); }, 1073},
      {"E0.4 NaN", 0, 0, [](text_layer& l) { return wrt_ewd_r4(l, 0, 4, 'E', NAN); }, 1073},
      {"E0.3 zero", 0, 0, [](text_layer& l) { return wrt_ewd_r8(l, 0, 3, 'E', 0.0); }, 1073},
      {"ES0.3", F77, 0, [](text_layer& l) { return wrt_eswd_r8(l, 0, 3, 1.0); }, 1073},
      {"EN0.3 zero", F77, 0, [](text_layer& l) { return wrt_enwd_r4(l, 0, 3, 0.0f); }, 1073},
      {"E10.0 1.0", 0, 0, [](text_layer& l) { return wrt_ewd_r8(l, 10, 0, 'E', 1.0); }, 1078},
      {"6PE12.4", 0, 6, [](text_layer& l) { return wrt_ewd_r8(l, 12, 4, 'E', 1.5); }, 1078},
      {"-4PE12.4", 0, -4, [](text_layer& l) { return wrt_ewd_r16(l, 12, 4, 'E', quad(1.5)); }, 1078},
      {"F77 E10.0E2", F77, 0, [](text_layer& l) { return wrt_ewde_r8(l, 10, 0, 2, 'E', 1.0); }, 1078},
      {"-3PE10.3 zero", 0, -3, [](text_layer& l) { return wrt_ewd_r8(l, 10, 3, 'E', -0.0); }, 1078},
      {"G10.0 zero", 0, 0, [](text_layer& l) { return wrt_gwde_zero(l, 10, 0, 2); }, 1078},
  };
  for (const auto& t : cases) {
    text_layer l(t.flags);
    l.e.scale = t.scale;
    // Something of the record already stands before the field.
    ASSERT_EQ(varn::rec::write_string(l, "ab", 2), 0);
    EXPECT_EQ(t.call(l), t.err) << t.what;
    EXPECT_EQ(l.failures, std::vector<i32>{t.err}) << t.what;
    EXPECT_EQ(l.c.pos - l.c.start, 2) << t.what;
    EXPECT_EQ(l.c.high - l.c.start, 2) << t.what;
  }
  // Operands far beyond any field are counted in 64 bits: asterisks.
  text_layer l;
  EXPECT_EQ(wrt_ewd_r8(l, 10, INT_MAX, 'E', 1.0), 0);
  EXPECT_EQ(wrt_eswd_r8(l, 10, INT_MAX, 1.0), 0);
  EXPECT_EQ(wrt_enwde_r8(l, 10, INT_MAX, INT_MAX, 1.0), 0);
  EXPECT_EQ(wrt_ewde_zero(l, 10, INT_MAX, INT_MAX, 'E'), 0);
  l.e.scale = INT_MAX;
  EXPECT_EQ(wrt_ewd_r8(l, 10, INT_MAX, 'E', 1.0), 0);
  EXPECT_EQ(l.open_record(), std::string(50, '*'));
  EXPECT_TRUE(l.failures.empty());
}

TEST(RealEditing, FortranSeventySevenForms) {
  using namespace varn::rec;
  const u32 F77 = SF_F77_WRITE;
  // E and D of zero width: a nonzero value writes nothing, a zero its
  // exponent part; an out-of-range scale factor under Ew.d, asterisks.
  EXPECT_EQ(run("(E0.3,'|',E0.3,'|',D0.3)", {r8(1.5), r8(inf), r8(0.0)}, F77).text, "||D+00\n");
  EXPECT_EQ(run("(E10.0,'|',-4PE12.4)", {r8(1.5), r4(2.0f)}, F77).text, "**********|************\n");
  // REAL(16) E and D without w.d on the item path take three exponent
  // digits while they suffice, after the scale factor.
  struct quad_case {
    __float128 x;
    i32 scale;
    std::string field;
  };
  const quad_case quads[] = {
      {1, 0, "  0.100000000000000000000000000000000E+001"},
      {1e-1000Q, 0, "  0.100000000000000000000000000000000E-999"},
      {1e1199Q, 0, "  0.100000000000000000000000000000000+1200"},
      {1e999Q, 0, "  0.100000000000000000000000000000000+1000"},
      {1e999Q, 1, "  1." + std::string(33, '0') + "E+999"},
  };
  for (const auto& t : quads) {
    text_layer l(F77);
    l.e.scale = t.scale;
    EXPECT_EQ(wrt_e_r16(l, 42, 33, 'E', quad(t.x)), 0);
    EXPECT_EQ(l.open_record(), t.field);
  }
  EXPECT_EQ(run("(E,D)", {r16(1), r16(-1)}, F77, true).text,
            "  0.100000000000000000000000000000000E+001 -0.100000000000000000000000000000000D+001\n");
  // Elsewhere, and for Ew.d, the plain form.
  EXPECT_EQ(run("(E)", {r16(1)}, F77).text, "   0.100000000000000000000000000000000E+01\n");
  EXPECT_EQ(run("(E42.33)", {r16(1)}, F77, true).text, "   0.100000000000000000000000000000000E+01\n");
  EXPECT_EQ(run("(E)", {r16(1)}, 0, true).text, "   0.100000000000000000000000000000000E+01\n");
}

// The special values reach their fields from every form; a NaN shows the
// sign its bit gives, a zero never a minus.
TEST(RealEditing, SpecialValuesUnderEveryForm) {
  const real_value neg_nan = r8_bits(0xfff8000000000000ull), snan = r4_bits(0x7fa00000u);
  expect_statements({
      {"(E10.3,'|',E10.3,'|',E10.3,'|',E8.3,'|',ES8.3,'|',E5.2)",
       {r8(0.0), r8(-0.0), r8(inf), r8(-inf), r8(0.0), neg_nan},
       " 0.000E+00| 0.000E+00|  Infinity|    -Inf|********| -NaN\n"},
      {"(SP,EN10.3,ES10.3,EN12.3E4,ES5.2)", {r4(-0.0f), r16(0), r8(0.0), snan},
       "+0.000E+00+0.000E+00+0.000E+0000 +NaN\n"},
      {"(-5P,E10.3,9P,E10.3,E5.2)", {r8(inf), r4(-INFINITY), r16(-__builtin_infq())},
       "  Infinity -Infinity -Inf\n"},
  });
}

// At most 511 significant digits are converted; the places after them
// show zeros.
TEST(RealEditing, DigitCountCap) {
  mpfr_t x;
  mpfr_init2(x, 53);
  mpfr_set_d(x, third, MPFR_RNDN);
  mpfr_exp_t e;
  char* d = mpfr_get_str(nullptr, &e, 10, 511, x, MPFR_RNDN);
  const std::string digits = d;
  mpfr_free_str(d);
  mpfr_clear(x);
  ASSERT_EQ(e, 0);
  EXPECT_EQ(run("(E530.520)", {r8(third)}).text,
            std::string(4, ' ') + "0." + digits + std::string(9, '0') + "E+00\n");
  EXPECT_EQ(run("(ES610.598)", {r8(third)}).text,
            std::string(6, ' ') + "3." + digits.substr(1) + std::string(598 - 510, '0') + "E-01\n");
  // The field alone would need 604 characters.
  EXPECT_EQ(run("(ES600.598)", {r8(third)}).text, std::string(600, '*') + "\n");
  const statement_result en = run("(EN700.597)", {r8(third)});
  EXPECT_EQ(en.text.substr(en.text.size() - 606, 601), "333." + digits.substr(3) + std::string(597 - 508, '0'));
  EXPECT_EQ(en.text.substr(en.text.size() - 5), "E-03\n");
}

// Wide fields: long runs of blanks and zeros between the digits, and
// exponents of many digits, each field exactly w characters.
TEST(RealEditing, WideFields) {
  const statement_result e = run("(E5100.5000)", {r8(0.5)});
  EXPECT_EQ(e.text, std::string(94, ' ') + "0.5" + std::string(4999, '0') + "E+00\n");
  EXPECT_EQ(run("(ES100.3E60,E100.3E60)", {r8(1.5), r8(0.0)}).text,
            std::string(33, ' ') + "1.500E+" + std::string(60, '0') + std::string(33, ' ') + "0.000E+" +
                std::string(60, '0') + "\n");
  EXPECT_EQ(run("(EN100.2E61)", {r8(-1.5e-7)}).text,
            std::string(30, ' ') + "-150.00E-" + std::string(60, '0') + "9\n");
  EXPECT_EQ(run("(-40P,E100.50)", {r8(2.0)}).text,
            std::string(44, ' ') + "0." + std::string(40, '0') + "2" + std::string(9, '0') + "E+41\n");
  EXPECT_EQ(run("(E3000.20E2)", {r8(1e200)}).text, std::string(3000, '*') + "\n");
}

// REAL(16) 1/3 in the four directions against MPFR's digits of the same
// binary128 value.
TEST(RealEditing, QuadThirdAgainstMpfr) {
  const __float128 q = 1 / (__float128)3;
  unsigned __int128 bits;
  memcpy(&bits, &q, 16);
  mpfr_t x;
  mpfr_init2(x, 113);
  quad_harness::to_mpfr(x, bits);
  const struct {
    u32 flags;
    mpfr_rnd_t rnd;
  } modes[] = {{RU, MPFR_RNDU}, {RD, MPFR_RNDD}, {RZ, MPFR_RNDZ}, {RN, MPFR_RNDN}};
  for (const auto& m : modes) {
    mpfr_exp_t e;
    char* d36 = mpfr_get_str(nullptr, &e, 10, 36, x, m.rnd);
    ASSERT_EQ(e, 0);
    char* d37 = mpfr_get_str(nullptr, &e, 10, 37, x, m.rnd);
    const std::string s36 = d36, s37 = d37;
    mpfr_free_str(d36);
    mpfr_free_str(d37);
    EXPECT_EQ(run("(E45.36)", {r16(q)}, m.flags).text, "   0." + s36 + "E+00\n");
    EXPECT_EQ(run("(ES45.36)", {r16(q)}, m.flags).text, "   " + s37.substr(0, 1) + "." + s37.substr(1) + "E-01\n");
    EXPECT_EQ(run("(E45.36)", {r16(-q)}, m.flags).text.find("-0."), 2u);
  }
  mpfr_clear(x);
}

// Nothing of the caller's floating-point state changes; the thread's
// rounding direction counts only where the statement leaves the choice to
// the processor, and only for REAL(16).
TEST(RealEditing, CallersFloatingPointStateIsUntouched) {
  const std::vector<real_value> values = {
      r4(1.0f / 3), r4_bits(1), r4_bits(0x7fa00000u), r8(third), r8_bits(1), r8(1e300), r8_bits(0x7ff4000000000000ull),
      r16(1 / (__float128)3), r16(1e-4940Q), r16(__builtin_nanq(""))};
  const char* formats[] = {"(E30.20)", "(ES30.20)", "(EN30.20)", "(E600.515)", "(EN40.30E4)",
                           "(F40.20)", "(-3P,F20.2)", "(G30.20)", "(F1100.1080)"};
  for (int raised : {0, FE_INEXACT | FE_UNDERFLOW}) {
    for (u32 mode = 0; mode <= 6; ++mode) {
      for (const char* f : formats) {
        feclearexcept(FE_ALL_EXCEPT);
        feraiseexcept(raised);
        fesetround(FE_UPWARD);
        (void)run(f, values, round_mode(mode));
        EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), raised) << f << " mode " << mode;
        EXPECT_EQ(fegetround(), FE_UPWARD);
        fesetround(FE_TONEAREST);
      }
    }
  }
  feclearexcept(FE_ALL_EXCEPT);

  const __float128 q = 1 / (__float128)3;
  auto in_direction = [&](int dir, const std::vector<real_value>& items, u32 flags) {
    std::string text;
    std::thread t([&] {
      fesetround(dir);
      text = run("(ES45.36,ES25.16)", items, flags).text;
    });
    t.join();
    return text;
  };
  // REAL(16) under PROCESSOR_DEFINED rounds as the thread does; REAL(8)
  // to nearest, and the named modes whatever the thread does.
  const std::vector<real_value> items = {r16(q), r8(third)};
  const std::string up = in_direction(FE_TONEAREST, items, RU),
                    down = in_direction(FE_TONEAREST, items, RD),
                    nearest = in_direction(FE_TONEAREST, items, RN);
  ASSERT_NE(up.substr(0, 46), down.substr(0, 46));
  EXPECT_EQ(in_direction(FE_UPWARD, items, RP).substr(0, 46), up.substr(0, 46));
  EXPECT_EQ(in_direction(FE_DOWNWARD, items, RP).substr(0, 46), down.substr(0, 46));
  EXPECT_EQ(in_direction(FE_TONEAREST, items, RP), nearest);
  EXPECT_EQ(in_direction(FE_UPWARD, items, RP).substr(46), nearest.substr(46));
  EXPECT_EQ(in_direction(FE_UPWARD, items, RN), nearest);
  EXPECT_EQ(in_direction(FE_DOWNWARD, items, RU), up);
}

// A field that the record cannot take fails with the layer's number and
// stores nothing of itself.
TEST(RealEditing, FieldBeyondTheRecord) {
  text_layer l(0, 12);
  ASSERT_EQ(varn::rec::write_string(l, "abc", 3), 0);
  EXPECT_EQ(varn::rec::wrt_eswd_r8(l, 10, 3, 1.5), err::record_too_long);
  EXPECT_EQ(l.open_record(), "abc");
  EXPECT_EQ(varn::rec::wrt_eswd_r8(l, 9, 3, 1.5), 0);
  EXPECT_EQ(l.open_record(), "abc1.500E+00");
}

// A reduced run of the differential check (the full one is the tool
// real_edit_differential): every field of ES and EN against the exact
// decimal expansion, in the six modes.
TEST(RealEditing, DifferentialAgainstExactExpansions) {
  for (int size : {4, 8, 16}) {
    const real_edit_harness::tally t = real_edit_harness::check(real_edit_harness::values(size, 140, 7));
    EXPECT_EQ(t.passed, t.cases) << "REAL(" << size << ")";
    for (const auto& f : t.failures) ADD_FAILURE() << f;
  }
}

// The same for G, with the values nearest its bounds.
TEST(RealEditing, GeneralDifferentialAgainstExactExpansions) {
  for (int size : {4, 8, 16}) {
    const real_edit_harness::tally t =
        real_edit_harness::check_general(real_edit_harness::values(size, 140, 27));
    EXPECT_EQ(t.passed, t.cases) << "REAL(" << size << ")";
    for (const auto& f : t.failures) ADD_FAILURE() << f;
  }
}

// The same for F: every scale factor from -3 to 3 and d from 0 to 25.
TEST(RealEditing, FixedDifferentialAgainstExactExpansions) {
  for (int size : {4, 8, 16}) {
    const real_edit_harness::tally t =
        real_edit_harness::check_fixed(real_edit_harness::values(size, 140, 17));
    EXPECT_EQ(t.passed, t.cases) << "REAL(" << size << ")";
    for (const auto& f : t.failures) ADD_FAILURE() << f;
  }
}

// ---------------------------------------------------------------------------
// F and G editing.

TEST(RealEditing, FixedForms) {
  expect_statements({
      {"(F10.3)", {r8(3.14159)}, "     3.142\n"},
      {"(2P,F6.1)", {r8(1.25)}, " 125.0\n"},
      {"(F8.3,'|',F8.3,'|',SP,F8.3)", {r8(-0.0), r8(0.0), r4(-0.0f)},
       "   0.000|   0.000|  +0.000\n"},
      // The minimal width; F0.d keeps its '0'.
      {"(F0.3,'|',F0.1,'|',F0.0,'|',F0.2)", {r8(0.0), r8(-12.34), r8(0.4), r8(0.004)},
       "0.000|-12.3|0.|0.00\n"},
      {"(F5.1,'|',F4.1,'|',F3.1,'|',F2.1)", {r8(-0.04), r8(-0.04), r8(-0.04), r8(-0.04)},
       " -0.0|-0.0|-.0|**\n"},
      {"(F5.1)", {r8(-0.04)}, "  0.0\n", SF_F77_WRITE},
      {"(F0.3,'|',F4.1)", {r8(1.5), r8(1.5)}, "| 1.5\n", SF_F77_WRITE},
      {"(F10.2,F10.2,F10.2,F3.1,F3.1)",
       {r8(inf), r8(-inf), r8_bits(0x7ff8000000000000ull), r8(inf), r8(-inf)},
       "  Infinity -Infinity       NaNInf***\n"},
      // Without w.d each kind takes its default, with w alone d = 0.
      {"(F,'|',F,'|',F5)", {r4(1.5f), r8(-2.25), r8(2.5)},
       "      1.5000000|      -2.2500000000000000|   2.\n"},
      {"(F)", {r16(1)}, "       1.000000000000000000000000000000000\n"},
      {"(F6.2,DC,F6.2)", {r8(1.5), r8(1.5)}, "  1.50  1,50\n"},
      {"(F4.2,'|',F5.2,'|',F3.0)", {r8(12.5), r8(12.5), r8(99.6)}, "****|12.50|***\n"},
      // Scale factors multiply the value by 10^k; a negative one drops
      // places of the value.
      {"(-2P,F8.2,1P,F8.2,-1P,F8.4)", {r8(1234.6), r8(1.23456), r8(0.05)}, "   12.35   12.35  0.0050\n"},
      // The value rounds at the place 10^-(d+k): 1234.5 to even, and
      // 1.2345 is 1.23449999... in binary.
      {"(-2P,F8.2,1P,F8.2)", {r8(1234.5), r8(1.2345)}, "   12.34   12.34\n"},
      {"(F14.3,F9.0,F8.0)", {r8(1e9), r8(12345678.0), r8(-1234567.0)},
       "1000000000.00012345678.********\n"},
  });
}

// Every ROUND= mode rounds the value itself once, at the last place shown.
TEST(RealEditing, FixedRoundingModes) {
  expect_statements({
      {"(RU,F6.2,1X,RD,F6.2,1X,RZ,F6.2,1X,F6.2)", {r8(1.001), r8(-1.001), r8(1.009), r8(-1.009)},
       "  1.01  -1.01   1.00  -1.00\n"},
      {"(RD,F12.3,RU,F12.3)", {r4(16777216.0f), r4(16777216.0f)}, "16777216.00016777216.000\n"},
      {"(RD,F25.20,RU,F25.20)", {r8(0.1), r8(0.1)},
       "   0.10000000000000000555   0.10000000000000000556\n"},
      {"(RN,F5.2,RN,F3.0,RC,F5.2,RC,F4.1,RC,F4.1)",
       {r8(2.675), r8(2.5), r8(0.145), r8(0.25), r8(-0.25)}, " 2.67 2. 0.14 0.3-0.3\n"},
      // Ties to even under NEAREST for every kind, away under COMPATIBLE.
      {"(RN,F3.0,F3.0,F3.0,F3.0,RC,F3.0,F3.0)", {r8(0.5), r8(1.5), r4(2.5f), r16(2.5), r8(0.5), r16(2.5)},
       " 0. 2. 2. 2. 1. 3.\n"},
      {"(RN,F4.1,RC,F4.1,RN,F3.0)", {r8(0.05), r8(0.05), r8(-0.5)}, " 0.1 0.1-0.\n"},
      // Directed rounding of values below one unit of the place.
      {"(RU,F6.3,RD,F6.3,RU,F6.3,RD,F6.3,RZ,F6.3)",
       {r8(0.0004), r8(0.0004), r8(-0.0004), r8(-0.0004), r8(-0.0004)},
       " 0.001 0.000-0.000-0.001-0.000\n"},
      {"(RU,F6.1,RU,F6.1,RD,F7.0)", {r8(9.96), r8(0.0999), r8(-999.5)}, "  10.0   0.1 -1000.\n"},
      {"(RU,F15.1,RD,F15.1)", {r4(200000.7f), r4(200000.7f)}, "       200000.8       200000.7\n"},
      // The thread's direction counts only for REAL(16) under
      // PROCESSOR_DEFINED; REAL(8) rounds to nearest.
      {"(RP,F5.1,F5.1)", {r8(0.25), r8(0.35)}, "  0.2  0.3\n"},
  });
}

TEST(RealEditing, FixedScaleFactors) {
  expect_statements({
      {"(RU,-200P,F10.2,RD,-200P,F10.2)", {r4(0.5f), r4(0.5f)}, "      0.01      0.00\n"},
      {"(RD,-200P,F10.2,RU,-200P,F10.2)", {r4(-0.5f), r4(-0.5f)}, "     -0.01     -0.00\n"},
      {"(RN,-200P,F10.2,RC,-200P,F10.2)", {r8(1e197), r8(5e197)}, "      0.00      0.01\n"},
      {"(RU,-1000P,F10.2,RU,-100000P,F10.2)", {r16(1e900Q), r16(-1.0)}, "      0.01     -0.00\n"},
      {"(RU,-3P,F10.2,RD,-3P,F10.2,RN,-3P,F10.2)", {r8(57.0), r8(57.0), r8(5.0)},
       "      0.06      0.05      0.00\n"},
      {"(3P,F12.2,-1P,F6.2,F6.2)", {r8(1.23456), r8(-0.15), r8(-0.25)}, "     1234.56 -0.01 -0.02\n"},
  });
}

TEST(RealEditing, GeneralForms) {
  const double below_999_5 = std::nextafter(999.5, 0.0);
  expect_statements({
      {"(G25.16)", {r8(1.0e16)}, "   0.1000000000000000E+17\n"},
      {"(G15.7)", {r4(9999999.0f)}, "   9999999.    \n"},
      {"(RN,G10.3,RN,G10.3)", {r8(999.7), r8(1000.2)}, " 0.100E+04 0.100E+04\n"},
      {"(RC,G10.3)", {r8(below_999_5)}, "  999.    \n"},
      {"(RD,G10.3)", {r8(-999.5)}, "-0.100E+04\n"},
      {"(RC,G10.3,RC,G10.3)", {r8(123.456), r8(0.1)}, "  123.     0.100    \n"},
      {"(G4.1,'|',G5.1,'|',G6.1)", {r8(1.0), r8(1.0), r8(1.0)}, "****|*****|1.    \n"},
      // The bounds by mode: COMPATIBLE 0.09995 and 999.5, DOWN 0.1 and
      // 1000, UP 0.0999 and 999, ZERO by the sign.
      {"(RC,G10.3,G10.3,G10.3,G10.3)", {r8(999.4), r8(999.6), r8(0.05), r8(0.09996)},
       "  999.     0.100E+04 0.500E-01 0.100    \n"},
      {"(RD,G10.3,G10.3,G10.3)", {r8(999.6), r8(0.1), r8(0.09999)}, "  999.     0.100     0.999E-01\n"},
      {"(RU,G10.3,G10.3,G10.3,G10.3)", {r8(999.2), r8(998.9), r8(0.0999), r8(0.09989)},
       " 0.100E+04  999.     0.100     0.999E-01\n"},
      {"(RZ,G10.3,G10.3)", {r8(999.2), r8(-999.2)}, " 0.999E+03 -999.    \n"},
      // Rounding that gains an integer digit costs a fraction digit.
      {"(G10.3,G10.3)", {r8(99.96), r8(0.99996)}, "  100.      1.00    \n"},
      // Gw.dEe: e + 2 trailing blanks; asterisks follow an F form that
      // does not fit.
      {"(G12.3E3,'|',G8.3E3,'|',G7.1)", {r8(12.5), r8(12.5), r8(-12.5)},
       "   12.5     |********|-.1E+02\n"},
      {"(G12.3E3,G12.3E3)", {r8(1.5e10), r8(0.0)}, "  0.150E+011   0.00     \n"},
      // The scale factor changes the E form only and holds for later items.
      {"(2P,G10.3,G10.3,G10.3)", {r8(1.5e10), r8(1.5), r8(1.5e10)}, " 15.00E+09  1.50     15.00E+09\n"},
      {"(G10.3,'|',G10.3,'|',G3.1,'|',G10.3)", {r8(0.0), r8(inf), r8(-inf), r8_bits(0x7ff8000000000000ull)},
       "  0.00    |  Infinity|***|       NaN\n"},
      {"(G,'|',G,'|',G)", {r4(2.5f), r8(1.0e-5), r16(1)},
       "   2.500000    |   0.1000000000000000E-04|    1.00000000000000000000000000000000    \n"},
      {"(SP,G10.3,DC,G10.3)", {r8(1.5), r8(-1.5e5)}, " +1.50    -0,150E+06\n"},
      // The bounds are exact at every d: 10^d - 1/2 and the value.
      {"(G30.17,G30.17)", {r8(99999999999999999.0), r8(0.1)},
       "       0.10000000000000000E+18       0.10000000000000001    \n"},
  });
}

// Zero under G, and G on the FORTRAN 77 compatible path.
TEST(RealEditing, GeneralFormsOfFortranSeventySeven) {
  const u32 F77 = SF_F77_WRITE;
  expect_statements({
      {"(G10.3,'|',G10.3)", {r8(0.0), r8(1.5)}, "    0.    |  1.50    \n", F77},
      // A zero leaves no room for its F form in w = e + 2 characters.
      {"(G0.3,'|',G0.3,'|',G3.1,'|',G4.1,'|',G6.1)", {r8(0.0), r8(1.5), r8(0.0), r8(0.0), r8(0.0)},
       "||***|****|0.    \n", F77},
      {"(G12.3E4,'|',G5.1E4)", {r8(0.0), r8(0.0)}, "    0.      |*****\n", F77},
      {"(G12.3)", {r16(0)}, "     0.     \n", F77},
      {"(G12.3E3)", {r8(1.5e10)}, "  0.150E+011\n", F77},
  });
}

// The directed conversions: exact at the place, in a buffer no longer
// than the digits before the point, those after it and one carry.
TEST(RealEditing, DirectedConversions) {
  using namespace varn::rec;
  struct conversion {
    const char* what;
    std::function<char*(int, int*, int*, char*)> convert;
    int n;
    long long magnitude_digits;  // P: the value is below 10^P
    std::string digits;
    int point, sign;
  };
  auto s_down = [](float x) {
    return [x](int n, int* p, int* sg, char* b) { return sfconvert_down(&x, n, p, sg, b); };
  };
  auto s_up = [](float x) {
    return [x](int n, int* p, int* sg, char* b) { return sfconvert_up(&x, n, p, sg, b); };
  };
  auto d_down = [](double x) {
    return [x](int n, int* p, int* sg, char* b) { return fconvert_down(x, n, p, sg, b); };
  };
  auto d_up = [](double x) {
    return [x](int n, int* p, int* sg, char* b) { return fconvert_up(x, n, p, sg, b); };
  };
  auto q_down = [](__float128 x) {
    return [x](int n, int* p, int* sg, char* b) {
      const quadruple q = quad(x);
      return qfconvert_down(&q, n, p, sg, b);
    };
  };
  auto q_up = [](__float128 x) {
    return [x](int n, int* p, int* sg, char* b) {
      const quadruple q = quad(x);
      return qfconvert_up(&q, n, p, sg, b);
    };
  };
  const conversion cases[] = {
      {"s_down 1.25", s_down(1.25f), 1, 1, "12", 1, 0},
      {"s_up 1.25", s_up(1.25f), 1, 1, "13", 1, 0},
      {"s_down -1.25", s_down(-1.25f), 1, 1, "13", 1, 1},
      {"s_up -1.25", s_up(-1.25f), 1, 1, "12", 1, 1},
      {"d_up 9.96", d_up(9.96), 1, 1, "100", 2, 0},
      {"d_up 0.0999", d_up(0.0999), 3, 0, "100", 0, 0},
      {"d_up 0.0004", d_up(0.0004), 3, 0, "001", 0, 0},
      {"d_down 0.0004", d_down(0.0004), 3, 0, "000", 0, 0},
      // Every digit of the value, not 16 and zeros.
      {"d_down 0.05 n18", d_down(0.05), 18, 0, "050000000000000002", 0, 0},
      {"s_down 16777216", s_down(16777216.0f), 3, 8, "16777216000", 8, 0},
      {"s_up 200000.7", s_up(200000.7f), 0, 6, "200001", 6, 0},
      {"s_down 200000.7", s_down(200000.7f), 0, 6, "200000", 6, 0},
      {"d_down 57 n-1", d_down(57.0), -1, 2, "50", 2, 0},
      {"d_up 57 n-1", d_up(57.0), -1, 2, "60", 2, 0},
      {"d_up 0.3 n0", d_up(0.3), 0, 0, "1", 1, 0},
      {"d_down 0.3 n0", d_down(0.3), 0, 0, "0", 1, 0},
      {"d_down 999.5 n-2", d_down(999.5), -2, 3, "900", 3, 0},
      {"d_up 999.5 n0", d_up(999.5), 0, 3, "1000", 4, 0},
      {"d_up -999.5 n0", d_up(-999.5), 0, 3, "999", 3, 1},
      // Far places give one digit, whatever the place.
      {"s_up 0.5 n-198", s_up(0.5f), -198, 0, "1", 199, 0},
      {"s_down 0.5 n-198", s_down(0.5f), -198, 0, "0", 199, 0},
      {"d_down -0.5 n-198", d_down(-0.5), -198, 0, "1", 199, 1},
      {"q_up 1e900 n-2000", q_up(1e900Q), -2000, 901, "1", 2001, 0},
      {"q_down 1e-4000 n600", q_down(1e-4000Q), 600, 0, std::string(600, '0'), 0, 0},
      {"d_up tiny n3", d_up(5e-324), 3, 0, "001", 0, 0},
      {"s_up inf", s_up(INFINITY), 2, 0, "Inf", 0, 0},
      {"d_down -inf", d_down(-inf), 2, 0, "Inf", 0, 1},
      {"q_up nan", q_up(__builtin_nanq("")), 2, 0, "NaN", 0, 0},
      {"d_down -0", d_down(-0.0), 3, 0, "000", 0, 1},
      {"s_up 0 n0", s_up(0.0f), 0, 0, "0", 0, 0},
  };
  for (const auto& c : cases) {
    // Exactly the characters the value needs, so that the sanitizers see
    // any store past them.
    const size_t size = static_cast<size_t>(std::max<long long>(
        4, std::max(c.magnitude_digits, 0LL) + std::max(c.n, 0) + 2));
    std::vector<char> buf(size);
    int p = -7, sign = -7;
    char* r = c.convert(c.n, &p, &sign, buf.data());
    EXPECT_EQ(r, buf.data()) << c.what;
    EXPECT_EQ(std::string(r), c.digits) << c.what;
    EXPECT_EQ(p, c.point) << c.what;
    EXPECT_EQ(sign, c.sign) << c.what;
  }
}

// REAL(8) values of more than 511 digits down to the place are rounded
// exactly there: the smallest subnormals to all their 1074 places.
TEST(RealEditing, FixedFormOfEveryDigitOfAReal8) {
  mpz_t z;
  mpz_init(z);
  for (u64 m : {1ull, 3ull, 0xfffffffffffffull}) {
    double x;
    memcpy(&x, &m, 8);
    mpz_ui_pow_ui(z, 5, 1074);
    mpz_mul_ui(z, z, m);
    char* t = mpz_get_str(nullptr, 10, z);
    const std::string digits = std::string(1074 - strlen(t), '0') + t;  // x times 10^1074
    free(t);
    EXPECT_EQ(run("(RD,F1076.1074)", {r8(x)}).text, "0." + digits + "\n") << m;
    EXPECT_EQ(run("(RN,F1086.1080)", {r8(x)}).text, "    0." + digits + "000000\n") << m;
    // At 760 places: cut, or one more unit at the last.
    std::string cut = digits.substr(0, 760);
    const bool dropped = digits.find_first_not_of('0', 760) != std::string::npos;
    ASSERT_TRUE(dropped);
    std::string up = cut;
    int i = 759;
    while (up[static_cast<size_t>(i)] == '9') up[static_cast<size_t>(i--)] = '0';
    ++up[static_cast<size_t>(i)];
    EXPECT_EQ(run("(RZ,F762.760,RU,F762.760)", {r8(x), r8(x)}).text, "0." + cut + "0." + up + "\n")
        << m;
    EXPECT_EQ(run("(RU,F763.760)", {r8(-x)}).text, "-0." + cut + "\n") << m;
  }
  mpz_clear(z);
}

// REAL(16) under PROCESSOR_DEFINED rounds F in the thread's direction; G
// then writes the E form where that rounding gains the digit it has no
// fraction digit to give for.
TEST(RealEditing, FixedAndGeneralFollowTheThreadForReal16) {
  auto in_direction = [](int dir, const char* format, const std::vector<real_value>& items) {
    std::string text;
    std::thread t([&] {
      fesetround(dir);
      text = run(format, items, RP).text;
    });
    t.join();
    return text;
  };
  const std::vector<real_value> items = {r16(0.25), r8(0.25), r16(999.2), r16(-999.2)};
  EXPECT_EQ(in_direction(FE_UPWARD, "(2F5.1,2G10.3)", items), "  0.3  0.2 0.100E+04 -999.    \n");
  EXPECT_EQ(in_direction(FE_DOWNWARD, "(2F5.1,2G10.3)", items), "  0.2  0.2  999.    -0.100E+04\n");
  EXPECT_EQ(in_direction(FE_TONEAREST, "(2F5.1,2G10.3)", items), "  0.2  0.2  999.     -999.    \n");
}

}  // namespace
