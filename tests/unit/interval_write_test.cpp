// Formatted output of INTERVAL items driven as compiled code drives it:
// statements on units of their own, items through __f90_sfw_ia8 and
// __f90_sfw_ia16, the file's bytes compared. Then the decimal stepping the
// single-number form rests on, and a property test of outward rounding
// against exact rational comparison.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "edit_interval.h"
#include "formatted_files.h"
#include "internal_formatted.h"
#include "intervals.h"
#include "named_fields.h"
#include "text_layer.h"

namespace {

using namespace formatted_files;

// One I/O list item: an INTERVAL of either kind, or a REAL(4) to show a
// refusal.
struct item {
  enum kind { ia8, ia16, r4 } k;
  double lo, hi;
};
item ia8(double lo, double hi) { return {item::ia8, lo, hi}; }
item ia16(double lo, double hi) { return {item::ia16, lo, hi}; }
item r4(double x) { return {item::r4, x, x}; }

// The item through the entry of the statement's engine: a unit's or an
// internal file's.
template <class S>
i32 send(S* s, const item& it) {
  constexpr bool unit = std::is_same_v<S, fmt_stmt>;
  switch (it.k) {
    case item::ia8: {
      const float b[2] = {static_cast<float>(it.lo), static_cast<float>(it.hi)};
      if constexpr (unit) return __f90_sfw_ia8(s, b);
      else return __f90_ifw_ia8(s, b);
    }
    case item::ia16: {
      const double b[2] = {it.lo, it.hi};
      if constexpr (unit) return __f90_sfw_ia16(s, b);
      else return __f90_ifw_ia16(s, b);
    }
    case item::r4:
      if constexpr (unit) return __f90_sfw_r4(s, static_cast<float>(it.lo));
      else return __f90_ifw_r4(s, static_cast<float>(it.lo));
  }
  return -99;
}

struct statement_case {
  std::string format;
  std::vector<item> items;
  std::string record;  // the file after the statement, when it succeeds
  i32 result = 0;      // the first nonzero result
  u32 flags = 0;       // besides the error return
  std::vector<i32> ops = {};  // instead of the text: op words after the header
};

fmt_stmt statement_of(i64 unit, const statement_case& c) {
  if (c.ops.empty()) return statement(unit, c.format, SF_ERR_RETURN | c.flags);
  const i32 n = static_cast<i32>(c.ops.size());
  i32* w = static_cast<i32*>(malloc(4 * (c.ops.size() + 4)));
  const i32 header[4] = {PF_MAGIC, 4, n, 1};
  memcpy(w, header, sizeof header);
  memcpy(w + 4, c.ops.data(), 4 * c.ops.size());
  return {unit, u32{SF_ERR_RETURN} | FMT_OWNED_FORMAT | c.flags, &write_at, {0, w, nullptr},
          nullptr, {}};
}

std::vector<case_outcome> run_cases(const std::vector<statement_case>& cases) {
  return run_statement_cases(cases, statement_of, send<fmt_stmt>);
}

// The same statement on a CHARACTER variable as long as its one record (64
// for a case that fails): the result and what the variable holds.
case_outcome run_internal(const statement_case& c) {
  const size_t n = c.result ? 64 : c.record.size() - 1;
  internal_formatted::file f(static_cast<i32>(n), SF_ERR_RETURN | c.flags);
  if (c.ops.empty())
    f.format(c.format);
  else
    f.ops(c.ops);
  i32 rc = f(__f90_sifw(&f.s));
  for (size_t k = 0; rc == 0 && k < c.items.size(); ++k) rc = f(send(&f.s, c.items[k]));
  if (rc == 0) rc = f(__f90_eifw(&f.s));
  return {rc, f.storage() + "\n"};
}

// Each case on a unit, and those of one record on an internal file too.
void check(const std::vector<statement_case>& cases) {
  const std::vector<case_outcome> got = run_cases(cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    const statement_case& c = cases[i];
    EXPECT_EQ(got[i].result, c.result) << c.format;
    if (c.result == 0) {
      EXPECT_EQ(got[i].file, c.record) << c.format;
    }
    if (c.record.find('\n') != c.record.size() - 1 && c.result == 0) continue;
    const case_outcome internal = run_internal(c);
    EXPECT_EQ(internal.result, c.result) << c.format << " on an internal file";
    if (c.result == 0) {
      EXPECT_EQ(internal.file, c.record) << c.format << " on an internal file";
    }
  }
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The fields of the V forms through the parsed path.
TEST(IntervalWrite, VForms) {
  check({
      // Both precisions, the lower bound cut and the upper raised.
      {"(VE29.6)", {ia16(0.1, 0.2)}, "[0.100000E+000,0.200001E+000]\n"},
      {"(VE29.6)", {ia8(0.1, 0.2)}, "[0.100000E+000,0.200001E+000]\n"},
      {"VD29.6", {ia8(0.1, 0.2)}, "[0.100000E+000,0.200001E+000]\n", 0, 0, {FOP_VDWD, 29, 6, 1, FOP_END, 4}},
      {"(VE29.6E3)", {ia8(0.1, 0.2)}, "[0.100000E+000,0.200001E+000]\n"},
      {"(VF17.3)", {ia16(0.1, 0.2)}, "[  0.100,  0.201]\n"},
      {"(VE21.3)", {ia8(1, 2)}, "[.100E+001,.200E+001]\n"},
      {"(VE22.3)", {ia8(0.1, 0.1)}, " [.100E+000,.101E+000]\n"},
      {"(VE9.2)", {ia8(1, 2)}, "[***,***]\n"},
      {"(VE10.2)", {ia8(1, 2)}, " [***,***]\n"},
      // A REAL(4) bound under E is laid out in any sub-field it fits.
      {"(VE13.1E1)", {ia8(1, 2)}, "[.1E+1,.2E+1]\n"},
      {"(VE13.1E1)", {ia16(1, 2)}, "[*****,*****]\n"},
      {"(VES13.1E1)", {ia8(1, 2)}, "[*****,*****]\n"},
      {"(VE7.1)", {ia16(1, 2)}, "[**,**]\n"},
      {"(VE16.3)", {ia16(1, 2)}, " [******,******]\n"},
      {"(VE6.1)", {ia16(nan, nan)}, "******\n"},
      {"(VF3.1)", {ia8(1, 2)}, "***\n"},
      {"VG0.0", {ia8(1, 2)}, "\n", 0, 0, {FOP_VGWD, 0, 0, 1, FOP_END, 4}},
      {"(VE12.3)", {ia16(nan, nan)}, "[EMPTY     ]\n"},
      {"(VF7.2)", {ia8(nan, nan)}, "[EMPTY]\n"},
      {"(VF16.2)", {ia16(1, 2)}, " [******,******]\n"},
      {"(VF17.2)", {ia16(1, 2)}, "[   1.00,   2.00]\n"},
      // One NaN bound is no empty interval.
      {"(VE25.4)", {ia16(nan, 2)}, "[        NaN,0.2000E+001]\n"},
      {"(VE25.4)", {ia16(-inf, inf)}, "[  -Infinity,   Infinity]\n"},
      {"(VE19.4)", {ia16(-inf, -0.0)}, "[    -Inf,********]\n"},
      // Zero bounds never show a sign.
      {"(VE27.4)", {ia16(-0.0, 0.0)}, "[ 0.0000E+000, 0.0000E+000]\n"},
      {"(VF17.2)", {ia16(-0.001, -0.001)}, "[  -0.01,   0.00]\n"},
      {"(VES23.3)", {ia16(-1234.5, 1e23)}, "[**********,1.000E+023]\n"},
      {"(VES25.3)", {ia16(-1234.5, 1e23)}, "[-1.235E+003, 1.000E+023]\n"},
      {"(VES19.3E1)", {ia16(1e9, 1e23)}, "[1.000E+9,1.000+23]\n"},
      {"(VES19.3E1)", {ia16(1e9, 1e308)}, "[1.000E+9,********]\n"},
      {"(VE23.3)", {ia16(1e-120, 1e-120)}, "[0.999E-120,0.100E-119]\n"},
      {"(VEN21.2)", {ia16(999.996, 999.996)}, "[*********,1.00E+003]\n"},
      {"(VEN25.2)", {ia16(-1234.567, 0.0123)}, "[ -1.24E+003, 12.31E-003]\n"},
      {"(VG25.3)", {ia16(9.9996, 9.9996)}, "[  9.99     ,  10.0     ]\n"},
      {"(VG23.3)", {ia16(999.7, 999.7)}, "[ 999.     ,0.100E+004]\n"},
      {"(VG23.3)", {ia16(0.5, 0.5)}, "[0.500     ,0.500     ]\n"},
      {"(VG21.3)", {ia16(0.5, 0.5)}, "[.500     ,.500     ]\n"},
      {"(VG19.3)", {ia16(0.5, 0.5)}, "[********,********]\n"},
      {"(VG26.4)", {ia16(1.23456E10, 1.23456E10)}, " [0.1234E+011,0.1235E+011]\n"},
      {"(-1P,VG25.4)", {ia16(1.23456E10, 1.23456E10)}, "[0.0123E+012,0.0124E+012]\n"},
      {"(1P,VE27.4)", {ia16(1.23456E10, 1.23456E10)}, "[ 1.2345E+010, 1.2346E+010]\n"},
      {"(2P,VF21.2)", {ia16(1.005, 1.005)}, "[   100.49,   100.50]\n"},
      {"(SP,VE28.4)", {ia16(1, 2)}, " [+0.1000E+001,+0.2000E+001]\n"},
      {"(DC,VE29.6)", {ia16(0.1, 0.2)}, "[0,100000E+000;0,200001E+000]\n"},
      // The rounding modes have no say.
      {"(RU,VE29.6)", {ia16(0.1, 0.2)}, "[0.100000E+000,0.200001E+000]\n"},
      {"(RD,VF17.3)", {ia16(0.1, 0.2)}, "[  0.100,  0.201]\n"},
      {"(RN,VE22.3)", {ia8(0.1, 0.1)}, " [.100E+000,.101E+000]\n"},
      // Several items, reversion.
      {"(VE19.3E1)", {ia16(1, 1), ia8(2, 2)}, "[0.100E+1,0.100E+1]\n[0.200E+1,0.200E+1]\n"},
      {"(VF9.2,1X,VF17.1)", {ia8(1, 2), ia16(-3, 4)}, "[***,***] [   -3.0,    4.0]\n"},
  });
}

// VF bounds of every length: a REAL(8) bound of 302 integer digits, and
// fraction digits past the 24 of a short conversion; the digits from
// glibc's exact expansion (the values are exact, or cut and raised by hand).
TEST(IntervalWrite, LongFFormBounds) {
  char t[400];
  snprintf(t, sizeof t, "%.1f", std::ldexp(1.0, 1000));
  const std::string big = t, big_pad(314 - big.size(), ' ');
  snprintf(t, sizeof t, "%.60f", 0.1);
  const std::string tenth_down = std::string(t).substr(0, 42);
  std::string tenth_up = tenth_down;
  ++tenth_up.back();  // its last digit is 1
  snprintf(t, sizeof t, "%.40f", std::ldexp(1.0f, 127));
  const std::string big4 = t;
  check({
      {"(VF631.1)", {ia16(std::ldexp(1.0, 1000), std::ldexp(1.0, 1000))},
       "[" + big_pad + big + "," + big_pad + big + "]\n"},
      {"(VF91.40)", {ia16(0.1, 0.1)}, "[  " + tenth_down + ",  " + tenth_up + "]\n"},
      {"(VF185.40)", {ia8(std::ldexp(1.0f, 127), std::ldexp(1.0f, 127))},
       "[" + std::string(91 - big4.size(), ' ') + big4 + "," + std::string(91 - big4.size(), ' ') + big4 +
           "]\n"},
  });
}

// Y editing and the real descriptors on INTERVAL items.
TEST(IntervalWrite, YForms) {
  check({
      {"(Y15.4)", {ia16(1, 2)}, "   2.          \n"},
      {"(Y15.4)", {ia16(1.5, 1.625)}, "   1.6         \n"},
      {"(Y15.4)", {ia16(-2, -1)}, "  -2.          \n"},
      {"(Y15.4)", {ia16(0, 1)}, "   1.          \n"},
      {"(Y15.4)", {ia16(-1, 0)}, "  -1.          \n"},
      {"(Y15.4)", {ia16(-1, 1)}, "   0.          \n"},
      {"(Y15.4)", {ia16(1, inf)}, "[******,******]\n"},
      {"(Y11.2)", {ia16(1, 2)}, "***********\n"},
      {"(E11.2)", {ia16(1, 2)}, "***********\n"},
      {"(Y11.2)", {ia16(nan, nan)}, "***********\n"},
      {"(Y15.4)", {ia16(nan, nan)}, "[EMPTY        ]\n"},
      // The mends: the number covers the interval, digits of equal weight.
      {"(Y15.4)", {ia16(1.92, 2.91)}, "   2.          \n"},
      {"(Y15.4)", {ia16(0.95, 1.94)}, "   1.          \n"},
      {"(Y15.4)", {ia16(0.095, 1.0)}, "   1.          \n"},
      // The point form of a degenerate interval.
      {"(Y15.4)", {ia16(1, 1)}, "[  1.000000000]\n"},
      {"(E15.4)", {ia16(1, 1)}, "[  0.1000E+001]\n"},
      {"(E15.4)", {ia8(0.01, 0.01)}, "[  0.1000E-001]\n"},
      {"(Y15.4)", {ia16(0, 0)}, "[  0.0000E+000]\n"},
      {"(F15.4)", {ia16(0, 0)}, "[  0.0000E+000]\n"},
      {"(-4P,Y15.4)", {ia16(0, 0)}, "", 1078},
      // Seven digits of the float after 1 read back as 1: eight do not.
      {"(Y20.4)", {ia8(1.00000012, 1.00000012)}, "[       1.000000100]\n"},
      {"(Y20.4)", {ia16(0.1, 0.1)}, "[       0.100000000]\n"},
      // Wide enough for the pair: zero among the bounds, or between them.
      {"(Y25.4)", {ia16(-1, 1)}, "[-1.000     , 1.000     ]\n"},
      {"(Y25.4)", {ia16(0, 1)}, "[ 0.000     , 1.000     ]\n"},
      {"(DC,Y25.4)", {ia16(0, 1)}, "[ 0,000     ; 1,000     ]\n"},
      {"(DC,Y15.4)", {ia16(1.5, 1.625)}, "   1,6         \n"},
      {"(DC,Y15.4)", {ia16(1, 1)}, "[  1,000000000]\n"},
      {"(DC,E15.4)", {ia8(0.01, 0.01)}, "[  0,1000E-001]\n"},
      {"(Y25.4)", {ia16(2, 1)}, "[ 2.000     , 1.000     ]\n"},
      {"(Y25.4)", {ia16(nan, 1)}, "[        NaN, 1.000     ]\n"},
      // The pair's retries with fewer digits than the scale factor allows
      // end the attempts; they fail no statement.
      {"(-2P,Y21.4)", {ia16(-1e5, 1e5)}, "         0.0   E+006 \n"},
      {"(-4P,Y21.4)", {ia16(-1e5, 1e5)}, "", 1078},
      // The certain digits.
      {"(Y15.4)", {ia16(1.2344, 1.2346)}, "   1.234       \n"},
      // Below its decimal literal: the number steps down to cover it.
      {"(Y15.4)", {ia16(1.2344, 1.2345)}, "   1.2344      \n"},
      {"(F15.4)", {ia8(123.4, 123.5)}, " 123.5         \n"},
      {"(E15.4)", {ia8(123.4, 123.5)}, "   0.1235E+003 \n"},
      {"(G15.4E2)", {ia16(-0.0012344, -0.0012340)}, "   -0.1234E-02 \n"},
      // Digits the field has no room for are left out.
      {"(Y20.4)", {ia16(1.0, 1.0000000000000004)}, "        1.000000000 \n"},
      {"(Y30.12)", {ia16(1.0, 1.0000000000000004)}, "          1.000000000000001   \n"},
      // A, B, I, O, Z write asterisks; L refuses the item.
      {"(Z)", {ia8(1, 2)}, "********\n"},
      {"(Z)", {ia16(1, 2)}, "****************\n"},
      {"(A)", {ia16(1, 2)}, "****************\n"},
      {"(I5)", {ia16(1, 2)}, "*****\n"},
      {"(I10.3)", {ia8(1, 2)}, "**********\n"},
      {"(A0)", {ia8(1, 2)}, "\n"},
      {"(L2)", {ia16(1, 2)}, "", 1215},
      {"(E12)", {ia16(1, 2)}, "", 1215},
      {"(F8)", {ia16(1, 2)}, "", 1215},
      {"(G)", {ia16(1, 2)}, "", 1215},
      {"(Q)", {ia8(1, 2)}, "", 1215},
      {"(VE20.3)", {r4(1)}, "", 1215},
  });
}

// The errors an INTERVAL item meets: returned with the unit given up, or
// reported before the program ends; the op position past the descriptor
// after an editor's error, on it after a refusal.
TEST(IntervalWrite, ErrorExits) {
  for (bool returns : {true, false}) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      open_file(10, "out.txt");
      const u32 flags = returns ? u32{SF_ERR_RETURN} : 0u;
      fmt_stmt s = statement(10, "('x',L2)", flags);
      __f90_ssfw(&s);
      const i32 first = s.fmt.format[1];
      const double b[2] = {1, 2};
      const i32 rc = __f90_sfw_ia16(&s, b);
      printf("%d %s %d %d\n", rc, s.fmt.format ? "kept" : "freed", s.fmt.op_pos - first,
             other_thread_completes(10));
      // Negative operands of a hand-built format are a corrupted one.
      for (const std::vector<i32>& ops : {std::vector<i32>{FOP_VFWD, 17, -1, 1, FOP_END, 4},
                                          std::vector<i32>{FOP_YWD, -1, 2, 1, FOP_END, 4},
                                          std::vector<i32>{FOP_VEWDE, 20, 2, -1, 1, FOP_END, 4}}) {
        statement_case c{"", {}, "", 0, 0, ops};
        fmt_stmt t = statement_of(10, c);
        __f90_ssfw(&t);
        const i32 rc_ops = __f90_sfw_ia16(&t, b);
        printf("%d %d %d\n", rc_ops, t.fmt.op_pos, other_thread_completes(10));
      }
      __f90_cleanup();
    });
    if (returns) {
      EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
      // The refusal leaves the position on L2 (two words after 'x'); the
      // editors' errors move it past their descriptor.
      EXPECT_EQ(r.out, "1215 freed 3 1\n1067 8 1\n1067 8 1\n1067 9 1\n");
      EXPECT_EQ(d.file("out.txt"), "x\nother\nother\nother\nother\n");
    } else {
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
      EXPECT_EQ(r.err, banner +
                           " Error 1215:  a data edit descriptor and I/O list item type are "
                           "incompatible\n" +
                           location + " Unit:  10\n File:  out.txt\n");
      EXPECT_EQ(d.file("out.txt"), "x\n");
    }
  }
}

using text_layer_support::format_words;
using text_layer_support::text_layer;
namespace rec = varn::rec;
namespace interval = varn::rec::interval;

// A scale factor E editing cannot show: 1078 from the lower bound, after
// the bracket, whether the bound is finite or zero; infinite, NaN and
// narrow bounds need no check.
TEST(IntervalWrite, ScaleFactorOutOfRange) {
  struct scale_case {
    double lo, hi;
    i32 w, d, k;
    std::string record;
    i32 err;
  };
  const scale_case cases[] = {
      {1, 2, 20, 5, -5, " [", 1078},
      {0, 2, 20, 5, -5, " [", 1078},
      {1, 2, 21, 0, 0, "[", 1078},
      {-inf, nan, 20, 5, -5, " [    -Inf,     NaN]", 0},
      {1, 2, 16, 5, -5, " [******,******]", 0},
  };
  for (const scale_case& c : cases) {
    text_layer l;
    l.e.scale = c.k;
    const double b[2] = {c.lo, c.hi};
    EXPECT_EQ(rec::wrt_ewde_ia16(l, c.w, c.d, 3, b), c.err);
    EXPECT_EQ(l.open_record(), c.record) << c.w << "." << c.d;
    EXPECT_EQ(l.c.pos - l.c.start, static_cast<long>(c.record.size()));
    if (c.err) {
      EXPECT_EQ(l.failures, std::vector<i32>{c.err});
    }
  }
  // G in the E form checks the same range; in the F form the factor does
  // nothing.
  text_layer g;
  g.e.scale = 5;
  const double big[2] = {1e10, 1e10};
  EXPECT_EQ(rec::wrt_gwde_ia16(g, 25, 2, 3, big), 1078);
  text_layer f;
  f.e.scale = 5;
  const double one[2] = {1, 1};
  EXPECT_EQ(rec::wrt_gwde_ia16(f, 23, 2, 3, one), 0);
  EXPECT_EQ(f.open_record(), "[  1.0     ,  1.0     ]");
}

// A layer that keeps what fits of an ordinary field (as a FORTRAN 77
// internal file does) must refuse an INTERVAL field that does not fit.
struct clipping_layer : text_layer {
  using text_layer::text_layer;
  i32 make_room(u64) {
    c.pos = limit();
    return 0;
  }
  i32 make_whole_room(i64) { return fail(err::record_too_long, 0); }
};

TEST(IntervalWrite, FieldsReservedWhole) {
  const float b[2] = {1, 2};
  clipping_layer l(0, 10);
  EXPECT_EQ(rec::wrt_fwd_ia8(l, 17, 3, b), 1010);
  EXPECT_EQ(rec::fill_by_asterisk(l, 11), 1010);
  EXPECT_EQ(rec::wrt_ywde_ia8(l, 15, 4, 3, b, 0), 1010);
  EXPECT_EQ(l.failures, (std::vector<i32>{1010, 1010, 1010}));
  EXPECT_EQ(rec::wrt_ywde_ia8(l, 10, 0, 3, b, 0), 0);
  EXPECT_EQ(l.open_record(), "  2.      ");
  EXPECT_EQ(rec::fill_by_asterisk(l, -1), 1072);
}

// ---------------------------------------------------------------------------
// Decimal stepping.

decimal_record record_of(const std::string& digits, i32 exponent, bool negative,
                         u32 cls = fp_normal) {
  decimal_record r{};
  r.fpclass = cls;
  r.sign = negative;
  r.exponent = exponent;
  memcpy(r.ds, digits.data(), digits.size());
  r.ndigits = static_cast<i32>(digits.size());
  return r;
}

std::string text_of(const decimal_record& r) {
  if (r.fpclass == fp_zero) return std::string(r.sign ? "-" : "") + "zero e" + std::to_string(r.exponent);
  EXPECT_EQ(static_cast<size_t>(r.ndigits), strlen(r.ds));
  return std::string(r.sign ? "-" : "") + r.ds + " e" + std::to_string(r.exponent);
}

TEST(DecimalStepping, OneUnitOfTheLastDigit) {
  struct step_case {
    decimal_record r;
    bool up;
    std::string result;
  };
  const step_case cases[] = {
      {record_of("125", -2, false), false, "124 e-2"},
      {record_of("100", 0, false), false, "99 e0"},
      {record_of("1", 3, false), false, "zero e3"},
      {record_of("", 4, false, fp_zero), false, "-1 e4"},
      {record_of("", 4, true, fp_zero), true, "1 e4"},
      {record_of("100", 0, true), true, "-99 e0"},
      {record_of("1", 0, true), true, "-zero e0"},
      {record_of("999", -1, false), true, "1000 e-1"},
      {record_of("999", 0, true), false, "-1000 e0"},
      {record_of("999", 0, true), true, "-998 e0"},
      {record_of("000", 0, false), false, "-001 e0"},
      {record_of("000", 0, true), true, "001 e0"},
      // Leading zeros stay; a zero only when every digit is 0.
      {record_of("005", 0, false), false, "004 e0"},
      {record_of("001", 0, false), false, "zero e0"},
      {record_of("0100", 0, false), false, "0099 e0"},
      // A subnormal record steps like a normal one.
      {record_of("25", -320, false, fp_subnormal), false, "24 e-320"},
      {record_of("", 5, false, fp_normal), true, "1 e5"},
      {record_of("", 0, false, fp_infinity), true, " e0"},
      {record_of("7", 0, true, fp_quiet), false, "-7 e0"},
  };
  for (const step_case& c : cases) {
    decimal_record r = c.r;
    (c.up ? __decimal_record_plus1 : __decimal_record_minus1)(&r);
    EXPECT_EQ(text_of(r), c.result) << c.r.ds << (c.up ? " + 1" : " - 1");
  }
  // 511 nines need a 512th digit: the string stays 511 long, one place up.
  decimal_record nines = record_of(std::string(511, '9'), -600, false);
  __decimal_record_plus1(&nines);
  EXPECT_EQ(text_of(nines), "1" + std::string(510, '0') + " e-599");
  decimal_record negative = record_of(std::string(511, '9'), 0, true);
  __decimal_record_minus1(&negative);
  EXPECT_EQ(text_of(negative), "-1" + std::string(510, '0') + " e1");
  // A zero that becomes one loses its more-digits mark.
  decimal_record z = record_of("", 0, false, fp_zero);
  z.more = 1;
  __decimal_record_plus1(&z);
  EXPECT_EQ(z.more, 0);
}

TEST(DecimalStepping, SingleNumberOfTwoRecords) {
  struct compare_case {
    std::string a, b;
    i32 b_exponent;
    std::string out;
  };
  const compare_case cases[] = {
      {"124", "123", 0, "124 e0"},
      {"124", "122", 0, "123 e0"},
      {"124", "120", 0, "12 e1"},
      {"7", "2", 0, "1 e1"},
      {"1", "", 0, "1 e0"},    // one unit above zero
      {"2", "", 0, "1 e0"},    // two units
      {"3", "", 0, "1 e1"},
      // Values are compared, not digit strings: 123 at 10^0 is 1230 at 10^-1.
      {"124", "1230", -1, "124 e0"},
      {"124", "1220", -1, "123 e0"},
      {"124", "0123", 0, "124 e0"},
  };
  for (const compare_case& c : cases) {
    const decimal_record a = record_of(c.a, 0, false);
    const decimal_record b =
        c.b.empty() ? record_of("", 0, false, fp_zero) : record_of(c.b, c.b_exponent, false);
    decimal_record out;
    memset(&out, 0x55, sizeof out);
    __cmp_decimal_records(&a, &b, &out, static_cast<int>(c.b.size()));
    EXPECT_EQ(text_of(out), c.out) << c.a << " " << c.b;
    EXPECT_EQ(out.fpclass, u32{fp_normal});
  }
}

// ---------------------------------------------------------------------------
// Outward rounding, checked exactly: every bound printed by a V form lies
// on the outer side of the stored one, and every Y number X with the unit
// u of its last digit covers the interval.

// A decimal number as printed: sign, digits with a decimal symbol, and an
// exponent with or without its letter; the value exactly, and the unit of
// its last digit.
struct printed {
  bool ok = false;
  mpq_t value, unit;
  printed() {
    mpq_init(value);
    mpq_init(unit);
  }
  ~printed() {
    mpq_clear(value);
    mpq_clear(unit);
  }
  printed(const printed&) = delete;
};

void power_of_ten(mpq_t q, long n) {
  mpz_t p;
  mpz_init(p);
  mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(n < 0 ? -n : n));
  mpq_set_z(q, p);
  if (n < 0) mpq_inv(q, q);
  mpz_clear(p);
}

void parse(const std::string& t, printed& out) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  std::string digits;
  long after = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (t[i] == '.' && !point) {
      point = true;
    } else if (t[i] >= '0' && t[i] <= '9') {
      digits += t[i];
      after += point;
    } else {
      break;
    }
  }
  while (i < t.size() && t[i] == ' ') ++i;
  if (i < t.size() && t[i] == 'E') ++i;
  long x = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    const bool minus = t[i++] == '-';
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) x = 10 * x + (t[i] - '0');
    if (minus) x = -x;
  }
  while (i < t.size() && t[i] == ' ') ++i;
  if (digits.empty() || !point || i != t.size()) return;
  mpz_t m;
  mpz_init_set_str(m, digits.c_str(), 10);
  if (negative) mpz_neg(m, m);
  power_of_ten(out.unit, x - after);
  mpq_set_z(out.value, m);
  mpq_mul(out.value, out.value, out.unit);
  mpz_clear(m);
  out.ok = true;
}

template <class T>
void exact(mpq_t q, T x) {
  mpq_set_d(q, static_cast<double>(x));
}

std::mt19937_64 rng(20261227);

// A finite value: random bits (wide: any exponent, subnormals included),
// or a moderate one of magnitude 1e-6 to 1e8 for the F form.
template <class T>
T random_value(bool wide) {
  if (wide) {
    for (;;) {
      T x;
      if constexpr (sizeof(T) == 4) {
        const u32 b = static_cast<u32>(rng());
        memcpy(&x, &b, 4);
      } else {
        const u64 b = rng();
        memcpy(&x, &b, 8);
      }
      if (std::isfinite(x) && x != 0) return x;
    }
  }
  std::uniform_real_distribution<double> m(1, 10);
  std::uniform_int_distribution<int> e(-6, 7);
  const double v = m(rng) * std::pow(10.0, e(rng));
  return static_cast<T>(rng() & 1 ? -v : v);
}

// Intervals of both signs, zero-touching and degenerate ones, narrow ones
// a few steps of the precision wide, and wide ones.
template <class T>
std::pair<T, T> random_interval(bool wide) {
  const int kind = static_cast<int>(rng() % 8);
  T a = random_value<T>(wide), b = random_value<T>(wide);
  switch (kind) {
    case 0:
      return {0, std::fabs(a)};
    case 1:
      return {-std::fabs(a), 0};
    case 2:
      return {-std::fabs(a), std::fabs(b)};
    case 3:
      return {a, a};
    case 4: {
      T h = a;
      for (int k = static_cast<int>(rng() % 40); k >= 0; --k)
        h = std::nextafter(h, std::numeric_limits<T>::infinity());
      return {a, h};
    }
    default:
      if (std::fabs(a) > std::fabs(b)) std::swap(a, b);
      if (rng() & 1) return {std::fabs(a), std::fabs(b)};
      return {-std::fabs(b), -std::fabs(a)};
  }
}

// The bounds of a V field, or of a Y field's bracketed pair.
bool split_pair(const std::string& field, std::string& lo, std::string& hi) {
  const size_t open = field.find('['), comma = field.find(','), close = field.find(']');
  if (open == std::string::npos || comma == std::string::npos || close == std::string::npos)
    return false;
  lo = field.substr(open + 1, comma - open - 1);
  hi = field.substr(comma + 1, close - comma - 1);
  return true;
}

// Checks one printed bound against the stored x: not above it (lower) or
// not below it (upper); F with a scale factor k prints x times 10^k.
// false for asterisks.
template <class T>
bool outward(const std::string& text, T x, bool lower, long k, const std::string& what) {
  if (text.find('*') != std::string::npos) return false;
  printed p;
  parse(text, p);
  EXPECT_TRUE(p.ok) << what << " '" << text << "'";
  if (!p.ok) return false;
  mpq_t v;
  mpq_init(v);
  exact(v, x);
  if (k) {
    mpq_t s;
    mpq_init(s);
    power_of_ten(s, k);
    mpq_mul(v, v, s);
    mpq_clear(s);
  }
  const int c = mpq_cmp(p.value, v);
  EXPECT_TRUE(lower ? c <= 0 : c >= 0) << what << " '" << text << "' " << std::hexfloat
                                       << static_cast<double>(x);
  mpq_clear(v);
  return true;
}

template <class T>
void check_v_containment(interval::form f) {
  const bool is_f = f == interval::form::f;
  long checked = 0;
  constexpr int n = 10000;
  for (int i = 0; i < n; ++i) {
    const auto [lo, hi] = random_interval<T>(!is_f);
    const i32 d = 3 + static_cast<i32>(rng() % 6);
    const i32 k = static_cast<i32>(rng() % 5) - 2;
    const i32 hw = d + (is_f ? 14 : 12);
    const i32 w = 2 * hw + 3;
    text_layer l(0, 400);
    l.e.scale = k;
    l.e.sign_mode = rng() & 1 ? 1 : 2;
    const T item[2] = {lo, hi};
    const i32 rc = rec::wrt_v_interval(l, f, w, d, 3, item, sizeof item);
    const std::string field = l.open_record();
    const std::string what = field + " d=" + std::to_string(d) + " k=" + std::to_string(k);
    ASSERT_EQ(rc, 0) << what;
    ASSERT_EQ(field.size(), static_cast<size_t>(w));
    std::string a, b;
    ASSERT_TRUE(split_pair(field, a, b)) << what;
    checked += outward(a, lo, true, is_f ? k : 0, what);
    checked += outward(b, hi, false, is_f ? k : 0, what);
  }
  EXPECT_GT(checked, 2 * n * 95 / 100);
}

// Whether the printed decimal value d reads back around x: no value of the
// precision lies strictly between them.
template <class T>
bool neighbours(const mpq_t d, T x) {
  mpq_t v;
  mpq_init(v);
  exact(v, x);
  const int c = mpq_cmp(d, v);
  bool ok = c == 0;
  if (c) {
    exact(v, std::nextafter(x, c > 0 ? std::numeric_limits<T>::infinity()
                                     : -std::numeric_limits<T>::infinity()));
    ok = c > 0 ? mpq_cmp(d, v) <= 0 : mpq_cmp(d, v) >= 0;
  }
  mpq_clear(v);
  return ok;
}

template <class T>
void check_y_containment() {
  long singles = 0, points = 0, pairs = 0;
  constexpr int n = 10000;
  for (int i = 0; i < n; ++i) {
    const auto [lo, hi] = random_interval<T>(rng() & 1);
    const i32 d = 3 + static_cast<i32>(rng() % 6);
    const bool e_only = rng() % 3 == 0;
    const i32 w = static_cast<i32>(interval::y_minimum_width(d, 3, e_only)) +
                  static_cast<i32>(rng() % 16);
    text_layer l(0, 400);
    l.e.scale = static_cast<i32>(rng() % 5) - 2;
    const T item[2] = {lo, hi};
    const i32 rc = rec::wrt_y_interval(l, w, d, 3, item, sizeof item, e_only);
    const std::string field = l.open_record();
    const std::string what = "'" + field + "' d=" + std::to_string(d) + " e_only=" +
                             std::to_string(e_only);
    ASSERT_EQ(rc, 0) << what;
    ASSERT_EQ(field.size(), static_cast<size_t>(w));
    if (field.find('*') != std::string::npos) continue;
    std::string a, b;
    if (split_pair(field, a, b)) {
      pairs += outward(a, lo, true, 0, what) && outward(b, hi, false, 0, what);
      continue;
    }
    const bool bracketed = field[0] == '[';
    printed p;
    parse(bracketed ? field.substr(1, field.size() - 2) : field, p);
    ASSERT_TRUE(p.ok) << what;
    if (bracketed) {
      ASSERT_EQ(lo, hi) << what;
      EXPECT_TRUE(neighbours(p.value, lo)) << what;
      ++points;
      continue;
    }
    // X - u <= lo and hi <= X + u.
    mpq_t x, v;
    mpq_init(x);
    mpq_init(v);
    mpq_sub(x, p.value, p.unit);
    exact(v, lo);
    EXPECT_LE(mpq_cmp(x, v), 0) << what << std::hexfloat << " " << lo << " " << hi;
    mpq_add(x, p.value, p.unit);
    exact(v, hi);
    EXPECT_GE(mpq_cmp(x, v), 0) << what << std::hexfloat << " " << lo << " " << hi;
    mpq_clear(x);
    mpq_clear(v);
    ++singles;
  }
  // Fields of asterisks (exponents too long for e = 3 and the like) stay
  // few.
  EXPECT_GT(singles + points + pairs, n * 8 / 10);
  EXPECT_GT(points, 0);
  EXPECT_GT(pairs, 0);
}

TEST(IntervalContainment, VForms) {
  for (interval::form f : {interval::form::e, interval::form::es, interval::form::en,
                           interval::form::f, interval::form::g}) {
    SCOPED_TRACE(static_cast<int>(f));
    check_v_containment<float>(f);
    check_v_containment<double>(f);
  }
}

TEST(IntervalContainment, YForms) {
  check_y_containment<float>();
  check_y_containment<double>();
}

}  // namespace
