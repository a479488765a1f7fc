// The items of formatted WRITE driven as compiled code drives them: each
// case lays out a statement, passes its items to the item entries, and
// compares what the record layer holds afterwards and the first nonzero
// result. Every table runs over each record layer: a unit's buffer (each
// case on its own unit and file, the file's bytes after the program's end)
// and an internal file. Then the editing routines over the unit's record,
// and a property test of B, O, Z and I editing of byte strings against a
// schoolbook base conversion.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <mpfr.h>

#include "edit_output.h"
#include "formatted_files.h"
#include "internal_formatted.h"
#include "quad_harness.h"
#include "sfw_record.h"

namespace {

using namespace formatted_files;

// One I/O list item as compiled code passes it.
struct item {
  enum kind {
    ch, i1, i2, i4, i8, u1, u2, u4, u8, l1, l2, l4, l8, r4, r8, r16, r16_ref, c4, c8, c16
  } k;
  u64 v = 0;   // the value, or the bits of a REAL (of a COMPLEX's real part)
  u64 v2 = 0;  // the high half of a REAL(16); the imaginary part's bits
  std::string text = {};  // a CHARACTER value; the bytes of a COMPLEX(16)
  i64 len = 0;
};

item ch(const std::string& t) { return {item::ch, 0, 0, t, static_cast<i64>(t.size())}; }
item ch_len(const std::string& t, i64 len) { return {item::ch, 0, 0, t, len}; }
template <item::kind k>
item integer(i64 v) {
  return {k, static_cast<u64>(v)};
}
constexpr auto i1 = integer<item::i1>, i2 = integer<item::i2>, i4 = integer<item::i4>,
               i8 = integer<item::i8>, u1 = integer<item::u1>, u2 = integer<item::u2>,
               u4 = integer<item::u4>, u8 = integer<item::u8>, l1 = integer<item::l1>,
               l2 = integer<item::l2>, l4 = integer<item::l4>, l8 = integer<item::l8>;
item r4(float x) {
  u32 b;
  memcpy(&b, &x, 4);
  return {item::r4, b};
}
item r8(double x) {
  u64 b;
  memcpy(&b, &x, 8);
  return {item::r8, b};
}
item r16(u64 lo, u64 hi) { return {item::r16, lo, hi}; }
item r16_ref(u64 lo, u64 hi) { return {item::r16_ref, lo, hi}; }
item c4(float re, float im) { return {item::c4, r4(re).v, r4(im).v}; }
item c8(double re, double im) { return {item::c8, r8(re).v, r8(im).v}; }
item c16(quadruple re, quadruple im) {
  const quadcomplex z = {re, im};
  return {item::c16, 0, 0, std::string(reinterpret_cast<const char*>(&z), sizeof z)};
}

// The item entries of a statement kind.
template <class Stmt>
struct entries;
#define ITEM_ENTRIES(K, STMT)                                                            \
  template <>                                                                             \
  struct entries<STMT> {                                                                  \
    static constexpr auto ch = __f90_##K##_ch, i1 = __f90_##K##_i1, i2 = __f90_##K##_i2,  \
                          i4 = __f90_##K##_i4, i8 = __f90_##K##_i8, u1 = __f90_##K##_u1,  \
                          u2 = __f90_##K##_u2, u4 = __f90_##K##_u4, u8 = __f90_##K##_u8,  \
                          l1 = __f90_##K##_l1, l2 = __f90_##K##_l2, l4 = __f90_##K##_l4,  \
                          l8 = __f90_##K##_l8, r4 = __f90_##K##_r4, r8 = __f90_##K##_r8,  \
                          r16 = __f90_##K##_r16, r16_ref = __f90_##K##_r16_ref,           \
                          c4 = __f90_##K##_c4, c8 = __f90_##K##_c8, c16 = __f90_##K##_c16; \
  };
ITEM_ENTRIES(sfw, fmt_stmt)
ITEM_ENTRIES(ifw, fmt_internal_stmt)
ITEM_ENTRIES(dfw, fmt_direct_stmt)

template <class Stmt>
i32 send(Stmt* s, const item& it) {
  using e = entries<Stmt>;
  switch (it.k) {
    case item::ch: return e::ch(s, it.text.data(), it.len);
    case item::i1: return e::i1(s, static_cast<i32>(it.v));
    case item::i2: return e::i2(s, static_cast<i32>(it.v));
    case item::i4: return e::i4(s, static_cast<i32>(it.v));
    case item::i8: return e::i8(s, static_cast<i64>(it.v));
    case item::u1: return e::u1(s, static_cast<u32>(it.v));
    case item::u2: return e::u2(s, static_cast<u32>(it.v));
    case item::u4: return e::u4(s, static_cast<u32>(it.v));
    case item::u8: return e::u8(s, it.v);
    case item::l1: return e::l1(s, static_cast<i32>(it.v));
    case item::l2: return e::l2(s, static_cast<i32>(it.v));
    case item::l4: return e::l4(s, static_cast<i32>(it.v));
    case item::l8: return e::l8(s, static_cast<i64>(it.v));
    case item::r4: {
      float x;
      const u32 b = static_cast<u32>(it.v);
      memcpy(&x, &b, 4);
      return e::r4(s, x);
    }
    case item::r8: {
      double x;
      memcpy(&x, &it.v, 8);
      return e::r8(s, x);
    }
    case item::r16: return e::r16(s, quadruple{it.v, it.v2});
    case item::r16_ref: {
      const quadruple q = {it.v, it.v2};
      return e::r16_ref(s, &q);
    }
    case item::c4: {
      const u32 b[2] = {static_cast<u32>(it.v), static_cast<u32>(it.v2)};
      float z[2];
      memcpy(z, b, 8);
      return e::c4(s, z);
    }
    case item::c8: {
      double z[2];
      memcpy(z, &it.v, 8);
      memcpy(z + 1, &it.v2, 8);
      return e::c8(s, z);
    }
    case item::c16: return e::c16(s, reinterpret_cast<const quadcomplex*>(it.text.data()));
  }
  return -99;
}

constexpr u32 F77 = SF_F77_WRITE;

std::string blanks(size_t n) { return std::string(n, ' '); }
std::string repeat(const std::string& t, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += t;
  return s;
}

struct statement_case {
  std::string format;         // the text, parsed as the statement's own format
  std::vector<item> items;
  std::string record;         // the file after the statement, when it succeeds
  i32 result = 0;             // the first nonzero result
  u32 flags = 0;              // besides the error return
  bool compat_parse = false;  // the format parsed in the compatible mode
  std::vector<i32> ops = {};  // instead of the text: op words after the header
};

// The format a case's statement owns: its words and repeat counters.
varn::rec::format_cursor format_of(const statement_case& c) {
  if (!c.ops.empty()) {
    const i32 n = static_cast<i32>(c.ops.size());
    i32* w = static_cast<i32*>(malloc(4 * (c.ops.size() + 4)));
    const i32 header[4] = {PF_MAGIC, 4, n, 1};
    memcpy(w, header, sizeof header);
    memcpy(w + 4, c.ops.data(), 4 * c.ops.size());
    return {0, w, nullptr};
  }
  i32* words = nullptr;
  i32* counters = nullptr;
  auto parse = c.compat_parse ? __f90_parse_format_f77compat : __f90_parse_format;
  if (parse(&words, &counters, 1, &write_at, c.format.data(), static_cast<i32>(c.format.size()),
            0))
    _exit(95);
  return {0, words, counters};
}

using outcome = case_outcome;
std::vector<outcome> run_cases(const std::vector<statement_case>& cases) {
  return run_statement_cases(
      cases,
      [](i64 unit, const statement_case& c) {
        return fmt_stmt{unit, u32{SF_ERR_RETURN} | FMT_OWNED_FORMAT | c.flags, &write_at,
                        format_of(c), nullptr, {}};
      },
      [](fmt_stmt* s, const item& it) { return send(s, it); });
}

// The record layers a table of cases runs over, each with its runner and
// what it holds after a case that succeeds.
struct unit_layer {
  static constexpr const char* name = "a unit's buffer";
  static std::vector<outcome> run(const std::vector<statement_case>& cases) {
    return run_cases(cases);
  }
  static std::string expected(const statement_case& c) { return c.record; }
};

// A character variable for a case of one record, else an array with two
// elements more than the records, each record blank-filled to the element
// length and the elements after them untouched. The element length is the
// longest record's and two more characters (64 for a case that fails,
// whose records are not known). The internal file sits between canary
// bytes.
struct internal_layer {
  static constexpr const char* name = "an internal file";
  struct shape {
    std::vector<std::string> records;
    size_t len = 16;
    bool scalar;
    i64 elements;
  };
  static shape shape_of(const statement_case& c) {
    shape sh;
    for (size_t at = 0, nl; (nl = c.record.find('\n', at)) != std::string::npos; at = nl + 1)
      sh.records.push_back(c.record.substr(at, nl - at));
    for (const std::string& r : sh.records) sh.len = std::max(sh.len, r.size() + 2);
    if (c.result != 0) sh.len = 64;
    sh.scalar = c.result == 0 && sh.records.size() <= 1;
    sh.elements = sh.scalar ? 1 : static_cast<i64>(sh.records.size()) + 2;
    return sh;
  }
  static outcome run_case(const statement_case& c) {
    const shape sh = shape_of(c);
    const i32 len = static_cast<i32>(sh.len);
    internal_formatted::file f = sh.scalar ? internal_formatted::file(len)
                                           : internal_formatted::file(len, {sh.elements});
    f.s.fmt = format_of(c);
    f.s.flags |= FMT_OWNED_FORMAT | c.flags;
    i32 rc = f(__f90_sifw(&f.s));
    for (size_t k = 0; rc == 0 && k < c.items.size(); ++k) rc = f(send(&f.s, c.items[k]));
    if (rc == 0) rc = f(__f90_eifw(&f.s));
    return {rc, f.storage()};
  }
  static std::vector<outcome> run(const std::vector<statement_case>& cases) {
    std::vector<outcome> out;
    for (const statement_case& c : cases) out.push_back(run_case(c));
    return out;
  }
  static std::string expected(const statement_case& c) {
    const shape sh = shape_of(c);
    std::string all;
    for (const std::string& r : sh.records) all += internal_formatted::padded(r, sh.len);
    if (sh.records.empty()) all = internal_formatted::blanks(sh.len);
    all.resize(sh.len * static_cast<size_t>(sh.elements), internal_formatted::file::untouched);
    return all;
  }
};

// A unit connected for direct access whose RECL is the internal file's
// element length, each case on its own unit and file from record 1: its
// records back to back, each padded with blanks to RECL (one blank record
// for a case that ends none).
struct direct_layer {
  static constexpr const char* name = "a direct-access record";
  static std::vector<outcome> run(const std::vector<statement_case>& cases) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      for (size_t i = 0; i < cases.size(); ++i) {
        const statement_case& c = cases[i];
        const i64 unit = 100 + static_cast<i64>(i);
        const std::string file = "case" + std::to_string(i);
        const i64 recl = static_cast<i64>(internal_layer::shape_of(c).len);
        // FILE=, RECL=, ACCESS='DIRECT', STATUS='REPLACE', FORM='FORMATTED'
        if (__f90_open(OPEN_FILE | 0x4 | 0x10 | OPEN_REPLACE | OPEN_FORMATTED, unit, file.c_str(),
                       static_cast<i64>(file.size()), recl, &open_at, 0))
          _exit(96);
        fmt_direct_stmt s = {unit, 1, u32{SF_ERR_RETURN} | FMT_OWNED_FORMAT | c.flags, &write_at,
                             format_of(c), nullptr, {}};
        i32 rc = __f90_sdfw(&s);
        for (size_t k = 0; rc == 0 && k < c.items.size(); ++k) rc = send(&s, c.items[k]);
        if (rc == 0) rc = __f90_edfw(&s);
        printf("%d\n", rc);
      }
    });
    return outcomes(d, r, cases.size());
  }
  static std::string expected(const statement_case& c) {
    const internal_layer::shape sh = internal_layer::shape_of(c);
    std::string all;
    for (const std::string& r : sh.records) all += internal_formatted::padded(r, sh.len);
    return sh.records.empty() ? blanks(sh.len) : all;
  }
};

// Each table runs over every record layer: the same cases, the same
// results and records.
template <class... Layers>
void check_over(const std::vector<statement_case>& cases) {
  (
      [&] {
        SCOPED_TRACE(Layers::name);
        const std::vector<outcome> got = Layers::run(cases);
        for (size_t i = 0; i < cases.size(); ++i) {
          const statement_case& c = cases[i];
          EXPECT_EQ(got[i].result, c.result) << c.format;
          if (c.result == 0) {
            EXPECT_EQ(got[i].file, Layers::expected(c)) << c.format;
          }
        }
      }(),
      ...);
}

void check(const std::vector<statement_case>& cases) {
  check_over<unit_layer, internal_layer, direct_layer>(cases);
}

TEST(FormattedItems, IntegerEditing) {
  check({
      {"(I5,I5.4,I0,SP,I4)", {i4(42), i4(42), i4(-42), i4(42)}, "   42 0042-42 +42\n"},
      {"(I3.4)", {i4(42)}, "***\n"},
      {"(I2,1X,I0.5)", {i4(-42), i4(42)}, "** 00042\n"},
      {"(I0,1X,I25)", {i8(INT64_MIN), i8(INT64_MIN)},
       "-9223372036854775808" + blanks(6) + "-9223372036854775808\n"},
      {"(I0,1X,I25,1X,I12)", {i4(INT32_MIN), i4(INT32_MIN), i4(INT32_MIN)},
       "-2147483648" + blanks(15) + "-2147483648  -2147483648\n"},
      {"(SU,I0,1X,I0)", {i8(INT64_MIN), u8(UINT64_MAX)},
       "9223372036854775808 18446744073709551615\n"},
      {"(Z8.1,O12.1,B8.8,Z4.2)", {i4(-1), i4(-1), i4(5), i1(-1)},
       "FFFFFFFF 3777777777700000101  FF\n"},
      {"(SU,I0,1X,I0,SS,1X,I0)", {i1(-1), i4(-1), i4(-1)}, "255 4294967295 -1\n"},
      {"(SU,I0,1X,I12)", {i2(-1), i4(-1)}, "65535   4294967295\n"},
      // Under SU the 1- and 2-byte items are widened with zeros for G too.
      {"(SU,G5,G7,SS,G5)", {i1(-1), i2(-2), i1(-1)}, "  255  65534   -1\n"},
      // The field of zero: m zeros, blanks for m = 0, '+' only under SP.
      {"(I3,'|',I3.0,'|',I0.0,'|',I0,'|',SP,I3,'|',I1,'|',I3.0,'|',I0.0)",
       {i4(0), i4(0), i4(0), i4(0), i4(0), i4(0), i4(0), i4(0)}, "  0|   | |0| +0|*|   | \n"},
      {"(I5.0,'|',SP,I5.2,'|',I3.3,'|',I0.2,'|',I0)", {i4(0), i4(0), i4(0), i4(0), i8(0)},
       "     |  +00|***|+00|+0\n"},
      // Signs under SP, minimal widths.
      {"(SP,I5,'|',I5.3,'|',I4.3,'|',I4.4)", {i4(7), i4(7), i4(7), i4(7)},
       "   +7| +007|+007|****\n"},
      {"(I0,'|',I0.5,'|',SU,I12)", {i4(-12), i4(-12), i4(-1)}, "-12|-00012|  4294967295\n"},
      // Unsigned items: '+' under SP only, before the leading zeros.
      {"(SP,I6.4,'|',I4.4,'|',SS,I0,'|',SP,I0)", {u4(5), u4(5), u4(4294967295u), u8(0)},
       " +0005|****|4294967295|+0\n"},
      // B, O and Z: the bits of the item's own width, never a sign.
      {"(B8.8,'|',B3.8,'|',B0.1,'|',B6.2,'|',Z4,'|',B0,'|',O0)",
       {i4(5), i4(5), i4(5), i4(5), i4(255), i4(5), i4(8)},
       "00000101|***|101|   101|  FF|101|10\n"},
      {"(B6.0,'|',B6.3,'|',B2.3,'|',B0.3,'|',B0.0)", {i4(0), i4(0), i4(0), i4(0), i4(0)},
       "      |   000|**|000| \n"},
      {"(SP,Z16.1,1X,O0,1X,Z0)", {i8(-1), u2(0xFFFF), u1(0x5A)},
       "FFFFFFFFFFFFFFFF 177777 5A\n"},
      // The default widths of the forms without w.
      {"(I,'|',I,'|',I,'|',I)", {i4(123), i8(123), i1(-12), i2(123)},
       blanks(9) + "123|" + blanks(20) + "123|    -12|    123\n"},
      {"(B,'|',Z,'|',O,'|',B)", {i1(5), i4(-1), i8(8), u2(1)},
       "      101|    FFFFFFFF|" + blanks(21) + "10|" + blanks(16) + "1\n"},
      {"(G,'|',G12.4,'|',G5.1E2)", {i4(-5), i4(42), u4(7)},
       blanks(10) + "-5|" + blanks(10) + "42|    7\n"},
      // The radix of R: compatible formats only.
      {"(16R,I6,2R,1X,I0,36R,1X,I0)", {i4(255), i4(5), i4(35)}, "    FF 101 Z\n", 0, 0, true},
      {"(36R,SP,I0,1X,I0,1X,I8.4)", {i8(INT64_MIN), u8(UINT64_MAX), i4(-36)},
       "-1Y2P0IJ32E8E8 +3W5E11264SGSF    -0010\n", 0, 0, true},
      // A negative minimum digit count counts as 0.
      {"", {i4(0), i4(0), i4(42)}, "     | |   42\n", 0, 0, false,
       {FOP_IWM, 5, -1, 1, FOP_STRING, 1, '|', FOP_IWM, 0, -1, 1, FOP_STRING, 1, '|', FOP_IWM, 5,
        -1, 1, FOP_END, 4}},
      // Widths and digit counts in 64 bits: the largest m overflows nothing.
      {"", {i4(42), i4(0)}, "*****|***\n", 0, 0, false,
       {FOP_IWM, 5, INT32_MAX, 1, FOP_STRING, 1, '|', FOP_SP, FOP_IWM, 3, INT32_MAX, 1, FOP_END,
        4}},
      // Minimal width in a FORTRAN 77 compatible statement: nothing.
      {"('<',I0,I0,I0.3,Z0,'>')", {i4(5), i4(0), i4(0), i4(-1)}, "<>\n", 0, F77},
  });
}

TEST(FormattedItems, CharacterAndLogicalEditing) {
  check({
      {"(A,1X,A3,1X,L,L4,L1)", {i4(0x44434241), i4(0x44434241), l4(2), l4(0), l8(i64{1} << 40)},
       "ABCD ABC  T   FT\n"},
      {"(A5,'|',A2,'|',A0,'|',A,'|',A)", {ch("abc"), ch("abc"), ch("abc"), ch(""), ch("xyz")},
       "  abc|ab|||xyz\n"},
      // True is any bit of the item's own bytes.
      {"(L1,'|',L4,'|',L,'|',L2,'|',L,'|',G,'|',G3)",
       {l1(1), l4(0), l2(0x100), l8(0), l1(0x100), l4(-1), l8(1)}, "T|   F| T| F| F| T|  T\n"},
      {"(A,'|',A2,'|',A10)", {i2(0x4241), i8(0x4847464544434241), i1(0x41)},
       "AB|AB|         A\n"},
      {"(G,'|',G5,'|',G2.1)", {ch("xy"), ch("xy"), ch("abc")}, "xy|   xy|ab\n"},
      // A negative length counts as 0.
      {"('<',A3,A,'>')", {ch_len("", -5), ch_len("", -5)}, "<   >\n"},
      {"('<',A3,A,'>')", {ch_len("", -5), ch_len("", -5)}, "<   >\n", 0, F77},
      {"('<',Z,I,B,'>')", {ch_len("", -5), ch_len("", -5), ch_len("", -5)}, "< 0  0 0>\n"},
      {"('<',I,Z,L,'>')", {ch_len("", -5), ch_len("", -5), ch_len("", -5)},
       "<" + blanks(22) + "0 0 F>\n", 0, F77},
      // L0: an error, a width of one in a FORTRAN 77 compatible statement.
      {"(L0)", {l4(1)}, "", err::zero_field_width},
      {"(L0,A0)", {l4(1), ch("x")}, "T\n", 0, F77},
  });
}

TEST(FormattedItems, BytesOfCharacterAndRealItems) {
  check({
      {"(Z,1X,I)", {ch("AB"), ch("AB")}, " 4142   16706\n"},
      {"(B,'|',O,'|',Z,'|',I)", {ch("A"), ch("A"), ch("A"), ch("A")}, "  1000001| 101| 41|  65\n"},
      {"(O,'|',O)", {ch("ABC"), ch("ABCD")}, " 20241103| 10120441504\n"},
      {"(16R,I)", {ch("AB")}, "  4142\n", 0, 0, true},
      // Leading zero bytes are no digits; without significant bytes the
      // value is zero.
      {"(Z0.1,'|',B,'|',O,'|',Z,'|',I)",
       {ch(std::string("\0A", 2)), ch(std::string(3, '\0')), ch(""), ch(""), ch("")},
       "41|" + blanks(24) + "0| 0| 0|  0\n"},
      // Two's complement, redundant sign bytes dropped.
      {"(I0,1X,I0,1X,I0,1X,I0,1X,I0,1X,SU,I0)",
       {ch(std::string("\xFF\x00", 2)), ch("\xFF\xFF"), ch(std::string("\x00\x80", 2)), ch("\x80"),
        ch(std::string("\xFF\x80\x00", 3)), ch("\x80")},
       "-256 -1 128 -128 -32768 128\n"},
      {"(Z8.1,'|',B,'|',I)", {r4(1.0f), r4(1.0f), r4(-1.0f)},
       "3F800000|   111111100000000000000000000000| -1082130432\n"},
      {"(Z,'|',I0,'|',A)", {r8(-2.0), r8(1.0), r4(0)},
       "       C000000000000000|4607182418800017408|" + std::string(4, '\0') + "\n"},
      {"(Z)", {r16(0, 0x3FFF000000000000)}, blanks(12) + "3FFF" + std::string(28, '0') + "\n"},
      // Both parts of a COMPLEX item, each under its own descriptor; the
      // imaginary part after reversion, or refused.
      {"(Z8,1X,Z8)", {c4(1.0f, -2.0f)}, "3F800000 C0000000\n"},
      {"(Z8)", {c4(1.0f, -2.0f)}, "3F800000\nC0000000\n"},
      {"(Z8,L)", {c4(1.0f, -2.0f)}, "", err::item_descriptor_mismatch},
      {"(Z16,1X,Z0,1X,Z0,1X,Z0)", {c8(1.0, -2.0), c16({1, 0x3FFF000000000000}, {0, 1u << 31})},
       "3FF0000000000000 C000000000000000 3FFF0000000000000000000000000001 80000000" +
           std::string(16, '0') + "\n"},
      {"(Z0,1X,A)", {r16_ref(0x4241, 0), r16_ref(0x4241, 0)},
       "4241 AB" + std::string(14, '\0') + "\n"},
  });
}

// The long byte strings of I editing: more than the words and digits the
// routine keeps on its stack.
TEST(FormattedItems, LongCharacterItemsUnderI) {
  std::string power(200, '\0');
  power[0] = '\x01';  // 256^199
  std::string lowest(100, '\0');
  lowest[0] = '\x80';  // -2^799
  check({
      {"(2R,I0)", {ch(power)}, "1" + std::string(1592, '0') + "\n", 0, 0, true},
      {"(16R,I0)", {ch("\x7F" + std::string(99, '\xFF'))}, "7" + std::string(199, 'F') + "\n", 0,
       0, true},
      {"(16R,I0)", {ch(lowest)}, "-8" + std::string(199, '0') + "\n", 0, 0, true},
      {"(I0)", {ch(std::string(300, '\xFF'))}, "-1\n"},
  });
}

TEST(FormattedItems, FortranSeventySevenItemPath) {
  check({
      {"(I)", {ch("AB")}, "  16961\n", 0, F77},
      {"(I,'|',I0,'|',I3,'|',SU,I)", {r8(1.0), i1(-1), ch("ABC"), i1(-1)},
       "    4607182418800017408||***|    255\n", 0, F77},
      {"(B)", {i4(1)}, "", err::format_error, F77},
      {"(B)", {ch("x")}, "", err::format_error, F77},
      {"(B3)", {r8(1.0)}, "", err::format_error, F77},
      {"(Z)", {r16(0, 0x3FFF000000000000)}, std::string(40, ' ') + "FF3F\n", 0, F77},
      {"(Z,'|',Z,'|',O)", {ch("ABC"), ch(std::string(30, 'A')), i4(8)},
       "      414243| " + repeat("41", 30) + "|          10\n", 0, F77},
      {"(Z,'|',O,'|',Z3.2,'|',O6)", {i1(-1), i2(-1), i1(1), ch("\x01\x02\x03\x04\x05")},
       "     FF| 177777| 01|******\n", 0, F77},
      {"(L,'|',L,'|',L3,'|',L,'|',L)",
       {ch(std::string("\0\0\0\0xy", 6)), ch(std::string("\0\0\0\0\0\0\0\0\0x", 10)),
        ch(std::string(15, '\0') + "x"), l8(i64{1} << 40), i4(0)},
       " F| T|  T| T| F\n", 0, F77},
      {"(A,'|',A2)", {i4(0x44434241), ch("xyz")}, "ABCD|xy\n", 0, F77},
      // Unsigned items take the ordinary path: B is no error.
      {"(B,'|',I5)", {u1(5), u4(7)}, "      101|    7\n", 0, F77},
      // A format of no data descriptor: 1000 here, 1216 elsewhere.
      {"('abc')", {i4(1)}, "", err::format_error, F77},
      {"('abc')", {i4(1)}, "", err::item_without_descriptor},
  });
}

// Descriptors the items do not take.
TEST(FormattedItems, IncompatibleDescriptors) {
  const i32 bad = err::item_descriptor_mismatch;
  check({
      {"(L)", {i4(1)}, "", bad},
      {"(L3)", {u4(1)}, "", bad},
      {"(L)", {ch("T")}, "", bad},
      {"(L)", {r4(1)}, "", bad},
      {"(F5.1)", {ch("x")}, "", bad},
      {"(D12.4E3)", {i4(1)}, "", bad},
      {"(D12.4E3)", {r8(1)}, "", bad},
      {"(E10.2)", {l4(1)}, "", bad},
      // Q and the interval descriptors are no output descriptors.
      {"", {i4(1)}, "", bad, 0, false, {FOP_Q, 1, FOP_END, 4}},
      {"", {r8(1)}, "", bad, 0, false, {FOP_VFWD, 8, 2, 1, FOP_END, 4}},
      {"", {i4(1)}, "", err::format_error, F77, false, {FOP_Q, 1, FOP_END, 4}},
  });
}

const u64 quad_one = 0x3FFF000000000000;  // the high half of REAL(16) 1.0

// F and G fields of REAL and COMPLEX items and of other items' bits, as
// the item entries write them.
TEST(FormattedItems, RealFixedAndGeneralFields) {
  check({
      {"(F10.3,'|',2P,F6.1)", {r8(3.14159), r8(1.25)}, "     3.142| 125.0\n"},
      {"(RD,F12.3,RU,F12.3)", {r4(16777216.0f), r4(16777216.0f)}, "16777216.00016777216.000\n"},
      {"(RN,F5.2,RC,F5.2)", {r8(2.675), r8(0.145)}, " 2.67 0.14\n"},
      {"(F10.3)", {i4(1065353216)}, "     1.000\n"},
      {"(2F8.2)", {c8(1.5, -2.5)}, "    1.50   -2.50\n"},
      {"(F6.1,G10.3)", {c16({0, quad_one}, {0, 0xC008F40000000000})}, "   1.0-0.100E+04\n"},
      {"(G25.16,G15.7)", {r8(1.0e16), r4(9999999.0f)},
       "   0.1000000000000000E+17   9999999.    \n"},
      {"(RC,G10.3,RD,G10.3)", {r8(123.456), r8(-999.5)}, "  123.    -0.100E+04\n"},
      {"(G)", {r4(1)}, "   1.000000    \n"},
      // The FORTRAN 77 path: G of a zero, and of other items by their size.
      {"(G10.3)", {r8(0)}, "    0.    \n", 0, F77},
      {"(G)", {i4(0x3FC00000)}, "   1.500000    \n", 0, F77},
      {"(F0.3,'|')", {r8(1.5)}, "|\n", 0, F77, true},
      {"(F10.3)", {r8(-1)}, "", err::negative_field_width, 0, false,
       {FOP_FWD, 10, -3, FOP_END, 4}},
      {"(G10.3)", {r8(1)}, "", err::zero_field_width, 0, false, {FOP_GWD, 0, 3, FOP_END, 4}},
  });
}

// E, D, ES and EN fields of REAL items, of each part of a COMPLEX item and
// of the bits of other items, as the item entries write them.
TEST(FormattedItems, RealExponentFields) {
  const double inf = __builtin_inf();
  check({
      {"(E10.3,1X,E12.4E3,1X,D12.4)", {r8(1.23), r8(1.23e9), r8(1234.56)},
       " 0.123E+01  0.1230E+010   0.1235D+04\n"},
      {"(2PE10.3)", {r8(0.123)}, " 12.30E-02\n"},
      {"(E10.0)", {r8(1.0)}, "", err::scale_out_of_range},
      {"(RU,E12.4,1X,RD,E12.4,1X,RZ,E12.4)", {r8(1.0 / 3), r8(1.0 / 3), r8(-2.0 / 3)},
       "  0.3334E+00   0.3333E+00  -0.6666E+00\n"},
      {"(RC,E10.2,1X,E10.2,1X,E10.2)", {r8(0.145), r8(0.125), r8(-0.625)},
       "  0.14E+00   0.13E+00  -0.63E+00\n"},
      {"(EN12.3,ES12.3)", {r8(12346.0), r8(12346.0)}, "  12.346E+03   1.235E+04\n"},
      {"(EN12.3)", {r8(0.000123)}, " 123.000E-06\n"},
      {"(EN12.3)", {r8(999.9999)}, "   1.000E+03\n"},
      {"(RN,EN12.3)", {r8(123.45346)}, " 123.453E+00\n"},
      {"(RC,EN8.2)", {r8(2.675)}, "2.67E+00\n"},
      {"(RN,EN9.0)", {r8(2.5)}, "   2.E+00\n"},
      {"(E10.3,'|',E10.3,'|',E10.3)", {r8(0.0), r8(-0.0), r8(inf)},
       " 0.000E+00| 0.000E+00|  Infinity\n"},
      {"(E8.3,'|',ES8.3,'|',E5.2)", {r8(-inf), r8(0.0), item{item::r8, 0xfff8000000000000}},
       "    -Inf|********| -NaN\n"},
      // COMPLEX items take a descriptor for each part, across a reversion.
      {"(2E10.3)", {c8(1.5, -2.5)}, " 0.150E+01-0.250E+01\n"},
      {"(ES10.3,'i',ES9.2)", {c4(1.5f, 2.5f)}, " 1.500E+00i 2.50E+00\n"},
      {"(EN9.1,1X,EN9.1)", {c16({0, quad_one}, {0, 0xC008F40000000000})}, "  1.0E+00  -1.0E+03\n"},
      {"(E10.3)", {c8(1.5, -2.5)}, " 0.150E+01\n-0.250E+01\n"},
      // Other items edit their bits: 4 bytes as REAL(4), 8 as REAL(8), 1
      // and 2 as the REAL(16) of their bytes.
      {"(E12.4,ES12.4,E12.4)", {i4(1), i8(0x3FF8000000000000), i2(1)},
       "  0.1401E-44  1.5000E+00 0.6475-4965\n"},
      {"(E,'|',ES12.3,'|',ES12.3)", {r4(1.5f), r16(0, quad_one), r16_ref(0, quad_one)},
       "  0.1500000E+01|   1.000E+00|   1.000E+00\n"},
      // The FORTRAN 77 compatible path takes Dw.dEe, and the REAL(16) E
      // without w.d with three exponent digits; unsigned items keep the
      // ordinary path.
      {"(D12.4E3)", {r8(1)}, " 0.1000D+001\n", 0, F77},
      {"(E)", {r16(0, quad_one)}, "  0.1" + std::string(32, '0') + "E+001\n", 0, F77},
      {"(E,'|',E)", {u4(0x3FC00000), i4(0x3FC00000)}, "  0.1500000E+01|  0.1500000E+01\n", 0, F77},
      {"(E0.3,'|')", {r8(1.5)}, "|\n", 0, F77, true},
  });
}

// A refused field writes nothing, before the statement or after part of
// its record.
TEST(FormattedItems, RefusedRealFieldWritesNothing) {
  const std::vector<outcome> got = run_cases({
      {"(E10.0)", {r8(1.0)}, ""},
      {"('ab',ES12.3E4,ES12.3E4)", {r8(1.0), r8(1.0)}, ""},
  });
  EXPECT_EQ(got[0].result, err::scale_out_of_range);
  EXPECT_EQ(got[0].file, "");
  EXPECT_EQ(got[1].result, 0);
  EXPECT_EQ(got[1].file, "ab 1.000E+0000 1.000E+0000\n");
}

// REAL(16) 1/3 in the four directions against MPFR's digits of the same
// binary128 value.
TEST(FormattedItems, QuadThirdInEveryDirection) {
  const __float128 third = 1 / static_cast<__float128>(3);
  unsigned __int128 bits;
  memcpy(&bits, &third, 16);
  const u64 lo = static_cast<u64>(bits), hi = static_cast<u64>(bits >> 64);
  mpfr_t x;
  mpfr_init2(x, 113);
  quad_harness::to_mpfr(x, bits);
  std::vector<statement_case> cases;
  const struct {
    const char* mode;
    mpfr_rnd_t rnd;
  } modes[] = {{"RU", MPFR_RNDU}, {"RD", MPFR_RNDD}, {"RZ", MPFR_RNDZ}, {"RN", MPFR_RNDN}};
  for (const auto& m : modes) {
    mpfr_exp_t e;
    char* d36 = mpfr_get_str(nullptr, &e, 10, 36, x, m.rnd);
    char* d37 = mpfr_get_str(nullptr, &e, 10, 37, x, m.rnd);
    const std::string s36 = d36, s37 = d37;
    mpfr_free_str(d36);
    mpfr_free_str(d37);
    cases.push_back({std::string("(") + m.mode + ",E45.36,/,ES45.36)", {r16(lo, hi), r16(lo, hi)},
                     "   0." + s36 + "E+00\n   " + s37.substr(0, 1) + "." + s37.substr(1) + "E-01\n"});
  }
  mpfr_clear(x);
  check(cases);
}

TEST(FormattedItems, Reversion) {
  check({
      {"(I2)", {i4(1), i4(2), i4(3)}, " 1\n 2\n 3\n"},
      {"('a',I1,:,'b')", {i4(1), i4(2)}, "a1b\na2\n"},
  });
}

// The reports of the errors an item raises, and the unit given up and the
// format freed when they are returned.
TEST(FormattedItems, ErrorExits) {
  for (bool returns : {true, false}) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      open_file(10, "out.txt");
      fmt_stmt s = statement(10, "('x',L)", returns ? u32{SF_ERR_RETURN} : 0u);
      __f90_ssfw(&s);
      const i32 rc = __f90_sfw_i4(&s, 1);
      const char* format = s.fmt.format ? "kept" : "freed";
      printf("%d %s %d\n", rc, format, other_thread_completes(10));
      // A negative width from a hand-built format.
      i32* w = static_cast<i32*>(malloc(4 * 9));
      const i32 ops[] = {PF_MAGIC, 4, 5, 1, FOP_IW, -1, 1, FOP_END, 4};
      memcpy(w, ops, sizeof ops);
      fmt_stmt t = {10, u32{SF_ERR_RETURN} | FMT_OWNED_FORMAT, &write_at, {0, w, nullptr},
                    nullptr, {}};
      __f90_ssfw(&t);
      const i32 rc_width = __f90_sfw_i8(&t, 1);
      format = t.fmt.format ? "kept" : "freed";
      printf("%d %s %d\n", rc_width, format, other_thread_completes(10));
      __f90_cleanup();
    });
    if (returns) {
      EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
      EXPECT_EQ(r.out, "1215 freed 1\n1072 freed 1\n");
      EXPECT_EQ(d.file("out.txt"), "x\nother\nother\n");
    } else {
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
      EXPECT_EQ(r.err, banner + incompatible_item + location + " Unit:  10\n File:  out.txt\n");
      EXPECT_EQ(d.file("out.txt"), "x\n");
    }
  }
}

// A refused real field reports its number or returns it, and the record
// keeps only what came before the field.
TEST(FormattedItems, RealFieldErrorExits) {
  for (bool returns : {true, false}) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      open_file(10, "out.txt");
      const u32 flags = returns ? u32{SF_ERR_RETURN} : 0u;
      // Widths from run-time expressions, in hand-built formats: ES0.3 and
      // ES10.3E-3.
      auto hand_built = [&](std::vector<i32> ops) {
        ops.insert(ops.begin(), {PF_MAGIC, 4, static_cast<i32>(ops.size()), 1});
        i32* w = static_cast<i32*>(malloc(4 * ops.size()));
        memcpy(w, ops.data(), 4 * ops.size());
        return fmt_stmt{10, flags | FMT_OWNED_FORMAT, &write_at, {0, w, nullptr}, nullptr, {}};
      };
      // The item's result, then what became of the format and the unit.
      auto item_result = [](fmt_stmt& st, i32 rc) {
        const char* format = st.fmt.format ? "kept" : "freed";
        printf("%d %s %d\n", rc, format, other_thread_completes(10));
      };
      fmt_stmt s = hand_built({FOP_STRING, 1, 'x', FOP_ESWD, 0, 3, FOP_END, 4});
      __f90_ssfw(&s);
      item_result(s, __f90_sfw_r8(&s, 1.5));
      fmt_stmt t = hand_built({FOP_ESWDE, 10, 3, -3, FOP_END, 4});
      __f90_ssfw(&t);
      item_result(t, __f90_sfw_r4(&t, 0.0f));
      fmt_stmt u = statement(10, "('y',E10.0)", flags);
      __f90_ssfw(&u);
      item_result(u, __f90_sfw_r8(&u, 1.0));
      __f90_cleanup();
    });
    if (returns) {
      EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
      EXPECT_EQ(r.out, "1073 freed 1\n1072 freed 1\n1078 freed 1\n");
      EXPECT_EQ(d.file("out.txt"), "x\nother\nother\ny\nother\n");
    } else {
      EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
      EXPECT_EQ(r.err, banner + " Error 1073:  zero field width\n" + location +
                           " Unit:  10\n File:  out.txt\n");
      EXPECT_EQ(d.file("out.txt"), "x\n");
    }
  }
  // Under E10.0 the report names the scale factor.
  scratch d;
  ChildResult r = d.run([&] {
    __f90_initio_a(nullptr);
    open_file(10, "out.txt");
    fmt_stmt s = statement(10, "('y',E10.0)", 0);
    __f90_ssfw(&s);
    __f90_sfw_r8(&s, 1.0);
    _exit(0);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGABRT);
  EXPECT_EQ(r.err, banner + " Error 1078:  scale factor out of range\n" + location +
                       " Unit:  10\n File:  out.txt\n");
  EXPECT_EQ(d.file("out.txt"), "y\n");
}

// The editing routines over the unit's record: the field of zero with a
// negative minimum digit count, and radixes outside 2 to 36.
TEST(FormattedItems, RoutinesOverTheUnitsRecord) {
  scratch d;
  ChildResult r = d.run([] {
    __f90_initio_a(nullptr);
    open_file(10, "out.txt");
    fmt_stmt s = statement(10, "()");
    if (__f90_ssfw(&s)) _exit(80);
    varn::sfw::unit_record l{&s};
    const unit_block* u = s.unit_ptr;
    const char* high = reinterpret_cast<const char*>(u->record_high);
    if (varn::rec::wrt_integer_zero(l, 5, -1, 2)) _exit(81);
    printf("%ld|", static_cast<long>(reinterpret_cast<const char*>(u->record_high) - high));
    for (i32 radix : {0, 1, 37, -5, 10}) {
      s.edit.radix = radix;
      if (varn::rec::wrt_iwm_i4(l, 5, 1, 42) || varn::rec::wrt_iwm_u8(l, 3, 2, 7)) _exit(82);
    }
    s.edit.radix = 36;
    if (varn::rec::wrt_iwm_i8(l, 0, 1, INT64_MIN)) _exit(83);
    if (__f90_esfw(&s)) _exit(84);
    __f90_cleanup();
  });
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out, "5|");
  EXPECT_EQ(d.file("out.txt"), blanks(5) + repeat("   42 07", 5) + "-1Y2P0IJ32E8E8\n");
}

// ---------------------------------------------------------------------------
// The property: B, O, Z and I of random byte strings against a schoolbook
// conversion of the same bytes.

// The bytes, first the most significant, in radix r by long division:
// as an unsigned number, or as a two's-complement one with its sign.
std::string schoolbook(const std::string& text, unsigned r, bool twos_complement) {
  std::vector<unsigned> b;
  for (char c : text) b.push_back(static_cast<unsigned char>(c));
  const bool negative = twos_complement && !b.empty() && (b[0] & 0x80);
  if (negative) {
    unsigned carry = 1;
    for (size_t i = b.size(); i-- > 0;) {
      const unsigned x = (~b[i] & 0xFF) + carry;
      b[i] = x & 0xFF;
      carry = x >> 8;
    }
  }
  std::string out;
  for (;;) {
    bool zero = true;
    unsigned rem = 0;
    for (unsigned& x : b) {
      const unsigned cur = rem * 256 + x;
      x = cur / r;
      rem = cur % r;
      zero = zero && x == 0;
    }
    out.insert(out.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[rem]);
    if (zero) break;
  }
  return (negative ? "-" : "") + out;
}

TEST(FormattedItems, ByteStringsAgainstSchoolbookConversion) {
  std::mt19937_64 rng(20240615);
  std::vector<std::string> strings;
  auto random_string = [&](size_t n) {
    std::string s(n, '\0');
    // Runs of 0x00 and 0xFF besides random bytes, for the sign bytes.
    const int style = static_cast<int>(rng() % 4);
    for (char& c : s) {
      const u64 x = rng();
      c = static_cast<char>(style == 1 && x % 3 == 0 ? 0 : style == 2 && x % 3 == 0 ? 0xFF : x);
    }
    return s;
  };
  for (int i = 0; i < 10000; ++i) strings.push_back(random_string(1 + rng() % 24));
  // Longer ones, past what I editing keeps on its stack.
  for (int i = 0; i < 40; ++i) strings.push_back(random_string(25 + rng() % 300));
  struct form {
    const char* text;
    unsigned radix;
    bool twos_complement;
  } const forms[] = {{"(B0)", 2, false},          {"(O0)", 8, false},    {"(Z0)", 16, false},
                     {"(I0)", 10, true},          {"(SU,I0)", 10, false}, {"(7R,I0)", 7, true},
                     {"(36R,SU,I0)", 36, false}, {"(3R,I0)", 3, true}};
  for (const form& f : forms) {
    scratch d;
    ChildResult r = d.run([&] {
      __f90_initio_a(nullptr);
      open_file(10, "out.txt");
      const std::string text = f.text;
      for (const std::string& s : strings) {
        i32* words = nullptr;
        i32* counters = nullptr;
        // R only in the compatible parse, B only in the other.
        auto parse = text.find('R') != std::string::npos ? __f90_parse_format_f77compat
                                                         : __f90_parse_format;
        if (parse(&words, &counters, 1, &write_at, text.data(), static_cast<i32>(text.size()), 0))
          _exit(80);
        fmt_stmt st = {10, u32{SF_ERR_RETURN} | FMT_OWNED_FORMAT, &write_at,
                       {0, words, counters}, nullptr, {}};
        if (__f90_ssfw(&st) || __f90_sfw_ch(&st, s.data(), static_cast<i64>(s.size())) ||
            __f90_esfw(&st))
          _exit(81);
      }
      __f90_cleanup();
    });
    ASSERT_TRUE(r.exited && r.exit_code == 0) << f.text << r.err;
    std::istringstream file(d.file("out.txt"));
    std::string line;
    int mismatches = 0;
    for (const std::string& s : strings) {
      std::getline(file, line);
      const std::string want = schoolbook(s, f.radix, f.twos_complement);
      if (line != want && mismatches++ < 5)
        ADD_FAILURE() << f.text << " of " << testing::PrintToString(s) << ": " << line;
    }
    EXPECT_EQ(mismatches, 0) << f.text;
  }
}

}  // namespace
