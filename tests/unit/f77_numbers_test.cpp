// FORTRAN 77 compatible list-directed numbers: fixed-width fields, their
// break lengths on units and in internal files.
#include <gtest/gtest.h>
#include <quadmath.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "child.h"
#include "f77_numbers.h"
#include "hand_unit.h"
#include "internal_file.h"
#include "io.h"
#include "unit.h"

namespace {

const source_location at = {25, 8, "c.f90"};

quadruple q_of(__float128 x) {
  quadruple q;
  std::memcpy(&q, &x, 16);
  return q;
}

using Items = std::function<void(list_internal_write_stmt*)>;

// WRITE (c, *) in the compatible layout into a CHARACTER(len) scalar.
std::string internal(size_t len, const Items& items, u32 flags = 0) {
  std::string buf(len, '#');
  list_internal_write_stmt s = {SF_ERR_RETURN | SF_F77_WRITE | flags, &at, static_cast<i32>(len), 0,
                                buf.data(), nullptr, nullptr, nullptr};
  EXPECT_EQ(__f90_silw(&s), 0);
  items(&s);
  return buf.substr(0, static_cast<size_t>(s.pos - buf.data()));
}

// The field one item writes after the start call's blank.
std::string field(const Items& item, u32 flags = 0) { return internal(200, item, flags).substr(1); }

// n blanks. Const, so that "x" + b(n) appends to a new string instead of
// inserting into the temporary, where GCC 12 warns falsely (-Wrestrict).
const std::string b(int n) { return std::string(static_cast<size_t>(n), ' '); }

TEST(F77Numbers, RealFields) {
  auto r4 = [](float v) { return field([v](auto s) { EXPECT_EQ(__f90_ilw_r4(s, v), 0); }); };
  auto r8 = [](double v) { return field([v](auto s) { EXPECT_EQ(__f90_ilw_r8(s, v), 0); }); };
  auto r16 = [](__float128 v) {
    return field([v](auto s) { EXPECT_EQ(__f90_ilw_r16(s, q_of(v)), 0); });
  };
  EXPECT_EQ(r4(1.0f), b(4) + "1.00000");
  EXPECT_EQ(r4(-2.5f), b(3) + "-2.50000");
  EXPECT_EQ(r4(0.5f), b(3) + "0.500000");
  EXPECT_EQ(r4(123456.0f), b(4) + "123456.");
  EXPECT_EQ(r4(1.0e6f), b(3) + "1000000.");
  EXPECT_EQ(r4(0.1f), b(4) + "1.00000E-01");
  EXPECT_EQ(r4(2.0e6f), b(4) + "2.00000E+06");
  EXPECT_EQ(r4(0.0f), "  0.");
  EXPECT_EQ(r4(-0.0f), "  0.");
  EXPECT_EQ(r4(std::numeric_limits<float>::infinity()), " Inf" + b(11));
  EXPECT_EQ(r4(-std::numeric_limits<float>::quiet_NaN()), " -NaN" + b(10));
  EXPECT_EQ(r8(1.0), b(4) + "1.0000000000000");
  EXPECT_EQ(r8(1.0e-5), b(4) + "1.0000000000000D-05");
  EXPECT_EQ(r8(1.0e100), b(4) + "1.0000000000000+100");
  EXPECT_EQ(r8(-1.0e-100), b(3) + "-1.0000000000000-100");
  EXPECT_EQ(r8(-std::numeric_limits<double>::infinity()), " -Infinity" + b(13));
  EXPECT_EQ(r16(1), b(4) + "1." + std::string(34, '0'));
  // 35 digits show the binary128 value: checked against libquadmath.
  for (__float128 v : {__float128(1) / 100000, __float128(-7) / 3 * 1e-300Q, FLT128_MAX, FLT128_MIN,
                       FLT128_DENORM_MIN, 2.5e-1000Q}) {
    char ref[80];
    quadmath_snprintf(ref, sizeof ref, "%.34Qe", v);
    std::string want(ref);
    const size_t epos = want.find('e');
    const int x = std::stoi(want.substr(epos + 1));
    char exp[16];
    if (std::abs(x) < 1000)
      snprintf(exp, sizeof exp, "Q%c%03d", x < 0 ? '-' : '+', std::abs(x));
    else
      snprintf(exp, sizeof exp, "%c%04d", x < 0 ? '-' : '+', std::abs(x));
    want = b(v < 0 ? 3 : 4) + want.substr(0, epos) + exp;
    EXPECT_EQ(r16(v), want);
  }
  EXPECT_EQ(r16(__float128(1) / 3), b(3) + "0." + std::string(34, '3') + "2");
  EXPECT_EQ(r16(-0.0Q), "  0.");
  EXPECT_EQ(field([](auto s) { __f90_ilw_r8(s, -0.0); }, SF_DECIMAL_COMMA), "  0,");
  EXPECT_EQ(field([](auto s) { __f90_ilw_r8(s, 2.5); }, SF_DECIMAL_COMMA), b(4) + "2,5000000000000");
}

// The field the layout asks for, from a printf-style rendering of the value
// rounded to the digits that the estimate e selects.
template <class T>
std::string reference_field(T v, int s, char letter, int exp_digits, int letter_below, int e) {
  char buf[200];
  if (e >= -1 && e <= s - 1) {
    const int d = s - 1 - e;
    if constexpr (sizeof(T) == 16)
      quadmath_snprintf(buf, sizeof buf, "%.*Qf", d, v);
    else
      snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v));
    std::string t = buf;
    if (d == 0) t += '.';
    return b(s + 5 - static_cast<int>(t.size())) + t;
  }
  if constexpr (sizeof(T) == 16)
    quadmath_snprintf(buf, sizeof buf, "%.*Qe", s - 1, v);
  else
    snprintf(buf, sizeof buf, "%.*e", s - 1, static_cast<double>(v));
  std::string t = buf;
  const size_t ep = t.find('e');
  const int x = std::atoi(t.c_str() + ep + 1);
  const bool letter_kept = std::abs(x) < letter_below;
  std::string xd = std::to_string(std::abs(x));
  xd.insert(0, static_cast<size_t>(exp_digits + (letter_kept ? 0 : 1)) - xd.size(), '0');
  return b(v < 0 ? 3 : 4) + t.substr(0, ep) + (letter_kept ? std::string(1, letter) : "") + (x < 0 ? "-" : "+") +
         xd;
}

// Around every power of ten the estimate may be one low: the F field then
// shows one more digit and keeps its width; rounding up to the next power
// keeps it too.
TEST(F77Numbers, FieldsAroundPowersOfTen) {
  varn::f77::field f;
  auto check4 = [&](float v) {
    varn::f77::make_field(f, v, '.');
    ASSERT_EQ(std::string(f.text, f.len), reference_field(v, 6, 'E', 2, 1000, __f90_silog(&v))) << v;
    ASSERT_EQ(f.brk, 7u);
  };
  auto check8 = [&](double v) {
    varn::f77::make_field(f, v, '.');
    ASSERT_EQ(std::string(f.text, f.len), reference_field(v, 14, 'D', 2, 100, __f90_ilog(v))) << v;
    ASSERT_EQ(f.brk, 15u);
  };
  auto check16 = [&](__float128 v) {
    const quadruple q = q_of(v);
    varn::f77::make_field(f, q, '.');
    ASSERT_EQ(std::string(f.text, f.len), reference_field(v, 35, 'Q', 3, 1000, __f90_qilog(&q)))
        << static_cast<double>(v);
    ASSERT_EQ(f.brk, 36u);
  };
  for (int k = -3; k <= 37; ++k) {
    float x4 = std::pow(10.0f, static_cast<float>(std::min(k, 38)));
    double x8 = std::pow(10.0, k);
    __float128 x16 = powq(10, k);
    for (int i = 0; i < 6; ++i) {
      check4(x4), check4(-x4), check8(x8), check8(-x8), check16(x16), check16(-x16);
      x4 = std::nextafter(x4, 0.0f), x8 = std::nextafter(x8, 0.0), x16 = nextafterq(x16, 0);
    }
    // Just below a power of ten, rounding to the field's digits carries.
    check4(std::pow(10.0f, static_cast<float>(std::min(k, 38))) * 0.9999996f);
    check8(std::pow(10.0, k) * (1 - 1e-15));
    check16(powq(10, k) * (1 - 3e-36Q));
  }
  for (double x : {1e-300, 1e-100, 1e-99, 1e99, 1e100, 1e300, std::numeric_limits<double>::denorm_min()}) check8(x);
  for (__float128 x : {1e-1000Q, 1e-999Q, 1e999Q, 1e1000Q, FLT128_DENORM_MIN}) check16(x);
  check4(std::numeric_limits<float>::denorm_min());
}

TEST(F77Numbers, EstimatesAndWidths) {
  const float half = 0.5f, zero = -0.0f, one = 1.0f;
  EXPECT_EQ(__f90_silog(&one), 0);
  EXPECT_EQ(__f90_silog(&half), -1);
  EXPECT_EQ(__f90_width_f77compat(&half), 14);
  EXPECT_EQ(__f90_width_f77compat(&zero), 10);
  EXPECT_EQ(__f90_width_f77compat(&one), 10);
  EXPECT_EQ(__f90_ilog(1.0e100), 99);  // one low just above a power of ten
  EXPECT_EQ(__f90_dwidth_f77compat(-0.0), 18);
  EXPECT_EQ(__f90_dwidth_f77compat(std::numeric_limits<double>::infinity()), 22);
  EXPECT_EQ(__f90_qwidth_f77compat(q_of(0.0Q)), 39);
  EXPECT_EQ(__f90_qwidth_f77compat(q_of(-0.0Q)), 44);
  const quadruple big = q_of(1e30Q);
  EXPECT_EQ(__f90_qilog(&big), 29);
  // The estimates stay within one of floor(log10) over the normal range.
  for (int e = -1022; e <= 1023; e += 7) {
    const double x = std::ldexp(1.37, e);
    EXPECT_NEAR(__f90_ilog(x), std::floor(std::log10(x)), 1) << e;
  }
}

TEST(F77Numbers, Complex) {
  const float c4[2] = {1.0f, -2.5f};
  EXPECT_EQ(internal(200, [&](auto s) { EXPECT_EQ(__f90_ilw_c4(s, c4), 0); }),
            " " + b(2) + "(" + b(4) + "1.00000," + b(3) + "-2.50000)");
  const double c8[2] = {0.0, 1.0e100};
  EXPECT_EQ(internal(200, [&](auto s) { __f90_ilw_c8(s, c8); }, SF_DECIMAL_COMMA),
            " " + b(2) + "(  0,;" + b(4) + "1,0000000000000+100)");
}

TEST(F77Numbers, InternalFileFailures) {
  // The second field no longer fits, but its break length does.
  EXPECT_EQ(internal(20,
                     [](auto s) {
                       EXPECT_EQ(__f90_ilw_r4(s, 1.0f), 0);
                       EXPECT_EQ(__f90_ilw_r4(s, 1.0f), 1060);
                     }),
            " " + b(4) + "1.00000" + b(4) + "1.00");
  // Neither fits: a newline and a blank first.
  EXPECT_EQ(internal(16,
                     [](auto s) {
                       EXPECT_EQ(__f90_ilw_r4(s, 1.0f), 0);
                       EXPECT_EQ(__f90_ilw_r4(s, 1.0f), 1060);
                     }),
            " " + b(4) + "1.00000\n" + b(3));
  auto r = testsupport::run_in_child([] {
    char storage[10];
    internal_file::array1 a(storage, 1, 10, 10, &at, SF_F77_WRITE);
    __f90_silw(&a);
    __f90_ilw_r8(&a, 1.0);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_NE(r.err.find(" Error 1010:  record too long\n Location:  the WRITE statement at line 8 of \"c.f90\"\n"),
            std::string::npos)
      << r.err;
}

// A complex value that does not fit writes what fits of its pieces, with the
// newline and blank before it or before a part, and fails: 1060 in a
// scalar, 1010 in an array element.
TEST(F77Numbers, ComplexPartialWrites) {
  const float c4[2] = {1.0f, -2.5f};
  const double c8[2] = {1.0, 2.0};
  const struct {
    size_t len;
    bool after_int;  // an integer 7 before the value
    bool eight;
    std::string want;
  } cases[] = {
      // The imaginary part passes the end, its break length too.
      {20, false, false, " " + b(2) + "(" + b(4) + "1.00000,\n" + b(3)},
      // The value passes the end after some text: a new line first; the
      // imaginary part's break length still fits, so its head is copied.
      {44, true, true, " " + b(2) + "7\n " + b(2) + "(" + b(4) + "1.0000000000000," + b(4) + "2.000000000"},
      // No room for the parenthesis.
      {3, false, false, " " + b(2)},
      // No room for the newline.
      {4, true, false, " " + b(2) + "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.len);
    auto items = [&](list_internal_write_stmt* s, i32 want) {
      if (c.after_int) {
        EXPECT_EQ(__f90_ilw_i4(s, 7), 0);
      }
      EXPECT_EQ(c.eight ? __f90_ilw_c8(s, c8) : __f90_ilw_c4(s, c4), want);
    };
    EXPECT_EQ(internal(c.len, [&](auto s) { items(s, 1060); }), c.want);
    // The same record as the one element of an array.
    std::string storage(c.len, '#');
    internal_file::array1 a(storage.data(), 1, static_cast<i64>(c.len), static_cast<i32>(c.len), &at,
                            SF_ERR_RETURN | SF_F77_WRITE);
    ASSERT_EQ(__f90_silw(&a), 0);
    items(&a, 1010);
    EXPECT_EQ(storage.substr(0, static_cast<size_t>(a.b.s.pos - storage.data())), c.want);
  }
}

TEST(F77Numbers, BreaksAtTheLineWidth) {
  // Column 73 on standard output: 73 + 7 <= 80 keeps the field on the line.
  auto r = testsupport::run_in_child([] {
    list_write_stmt s = {SF_UNIT_STAR | SF_F77_WRITE, &at, 0, nullptr};
    __f90_sslw(&s);
    __f90_slw_ch(&s, std::string(72, 'x').data(), 72);
    __f90_slw_r4(&s, 1.0f);
    __f90_slw_r4(&s, 2.0f);
    __f90_eslw(&s);
    s = {SF_UNIT_STAR | SF_F77_WRITE, &at, 0, nullptr};
    __f90_sslw(&s);
    __f90_slw_ch(&s, std::string(73, 'y').data(), 73);
    __f90_slw_r4(&s, 1.0f);
    const double z[2] = {1.0, 2.0};
    __f90_slw_c8(&s, z);
    __f90_eslw(&s);
  });
  const std::string xs(72, 'x'), ys(73, 'y');
  EXPECT_EQ(r.out, " " + xs + b(4) + "1.00000\n" + b(5) + "2.00000\n" + " " +
                       ys + "\n" + b(5) + "1.00000" + b(2) + "(" + b(4) +
                       "1.0000000000000," + b(4) + "2.0000000000000)\n");
}

// WRITE (31, *) in the compatible layout on a unit that is no regular file
// and has a buffer of `block` bytes; returns what reached the file.
std::string on_small_buffer(u64 block, const std::function<void(list_write_stmt*)>& items) {
  hand_unit::settings h;
  h.unit = 31;
  h.block_size = block;
  h.unit_flags = UF_CONNECTED | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED;
  h.stmt_flags = SF_ERR_RETURN | SF_F77_WRITE;
  return hand_unit::write(h, &at, [&](list_write_stmt* s) {
    items(s);
    if (__f90_eslw(s)) _exit(91);
  });
}

// Record breaks and fields go through buffers too small for a record end.
TEST(F77Numbers, TinyUnitBuffers) {
  const std::string one = b(4) + "1.00000";
  const double z[2] = {1.0, 2.0};
  const std::string z8 = b(2) + "(" + b(4) + "1.0000000000000," + b(4) + "2.0000000000000)";
  for (u64 block : {1, 2, 3, 7, 64}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(on_small_buffer(block,
                              [&](auto s) {
                                for (int i = 0; i < 8; ++i) EXPECT_EQ(__f90_slw_r4(s, 1.0f), 0);
                                EXPECT_EQ(__f90_slw_c8(s, z), 0);
                                EXPECT_EQ(__f90_slw_c8(s, z), 0);
                                EXPECT_EQ(__f90_slw_i4(s, 5), 0);
                              }),
              " " + one + one + one + one + one + one + one + "\n " + one + z8 + "\n " + z8 + "  5\n");
  }
}

// A unit and an internal file give every value the same field.
TEST(F77Numbers, SameFieldsOnUnitsAndInternalFiles) {
  const float c4[2] = {1.0f, -2.5f};
  const quadcomplex c16 = {q_of(0.5Q), q_of(-1e-4000Q)};
  const struct {
    std::function<void(list_write_stmt*)> unit;
    Items internal;
  } items[] = {
      {[](auto s) { __f90_slw_r4(s, 1.0f); }, [](auto s) { __f90_ilw_r4(s, 1.0f); }},
      {[&](auto s) { __f90_slw_c4(s, c4); }, [&](auto s) { __f90_ilw_c4(s, c4); }},
      {[](auto s) { __f90_slw_r8(s, 1.0e100); }, [](auto s) { __f90_ilw_r8(s, 1.0e100); }},
      {[](auto s) { __f90_slw_r8(s, -0.0); }, [](auto s) { __f90_ilw_r8(s, -0.0); }},
      {[](auto s) { __f90_slw_r8(s, -std::numeric_limits<double>::infinity()); },
       [](auto s) { __f90_ilw_r8(s, -std::numeric_limits<double>::infinity()); }},
      {[](auto s) { __f90_slw_r4(s, std::numeric_limits<float>::quiet_NaN()); },
       [](auto s) { __f90_ilw_r4(s, std::numeric_limits<float>::quiet_NaN()); }},
      {[](auto s) { __f90_slw_r16(s, q_of(12345.678Q)); },
       [](auto s) { __f90_ilw_r16(s, q_of(12345.678Q)); }},
      {[](auto s) {
         const quadruple q = q_of(-7e-30Q);
         __f90_slw_r16_ref(s, &q);
       },
       [](auto s) {
         const quadruple q = q_of(-7e-30Q);
         __f90_ilw_r16_ref(s, &q);
       }},
  };
  for (const auto& item : items) {
    auto r = testsupport::run_in_child([&] {
      list_write_stmt s = {SF_UNIT_STAR | SF_F77_WRITE | SF_ERR_RETURN, &at, 0, nullptr};
      __f90_sslw(&s);
      item.unit(&s);
      __f90_eslw(&s);
    });
    EXPECT_EQ(r.out, internal(200, item.internal) + "\n");
  }
  // The imaginary part of a COMPLEX(16) passes the line width of 80: the
  // unit starts a new record before it, the wider internal record does not.
  auto r = testsupport::run_in_child([&] {
    list_write_stmt s = {SF_UNIT_STAR | SF_F77_WRITE, &at, 0, nullptr};
    __f90_sslw(&s);
    __f90_slw_c16(&s, &c16);
    __f90_eslw(&s);
  });
  const std::string half = b(3) + "0.5" + std::string(34, '0');
  const std::string tiny = b(3) + "-1.0000000000000000000000000000000001-4000";
  EXPECT_EQ(r.out, " " + b(2) + "(" + half + ",\n " + tiny + ")\n");
  EXPECT_EQ(internal(200, [&](auto s) { __f90_ilw_c16(s, &c16); }), " " + b(2) + "(" + half + "," + tiny + ")");
}

}  // namespace
