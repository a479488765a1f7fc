// The bit intrinsics as compiled code calls them, against a plain bit-by-bit
// reference of the intrinsics' definitions: every INTEGER(1) and INTEGER(2)
// value with every argument in the domain, random INTEGER(4) and INTEGER(8)
// values, and the results the entries give outside the domain.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <type_traits>

#include "varn.h"

extern "C" {
// The entries have C linkage, so argument types are not part of the linked symbol and each
// declaration must match its definition by hand. Note the mixed widths: the INTEGER(8) bit entries
// take a 32-bit position, __il_bits adds a 64-bit length, and __il_shft and __il_shftc take 64-bit
// counts.
i16 __h_bclr(const i16*, const i16*);
i32 __i_bclr(const i32*, const i32*);
i64 __il_bclr(const i64*, const i32*);
i16 __h_bset(const i16*, const i16*);
i32 __i_bset(const i32*, const i32*);
i64 __il_bset(const i64*, const i32*);
i16 __h_btest(const i16*, const i16*);
i32 __i_btest(const i32*, const i32*);
i64 __il_btest(const i64*, const i32*);
i16 __h_bits(const i16*, const i16*, const i16*);
i32 __i_bits(const i32*, const i32*, const i32*);
i64 __il_bits(const i64*, const i32*, const i64*);
i16 __h_shft(const i16*, const i16*);
i32 __i_shft(const i32*, const i32*);
i64 __il_shft(const i64*, const i64*);
i16 __h_shftc(const i16*, const i16*, const i16*);
i32 __i_shftc(const i32*, const i32*, const i32*);
i64 __il_shftc(const i64*, const i64*, const i64*);
i8 __f90_g_mask(i32);
i16 __f90_h_mask(i32);
i32 __f_mask(i32);
i64 __f90_il_mask(i32);
i8 __f_leadz_g(i8);
i16 __f_leadz_h(i16);
i32 __f_leadz_i(i32);
i64 __f_leadz_l(i64);
i8 __f_popcnt_g(i8);
i16 __f_popcnt_h(i16);
i32 __f_popcnt_i(i32);
i64 __f_popcnt_l(i64);
i8 __f_poppar_g(i8);
i16 __f_poppar_h(i16);
i32 __f_poppar_i(i32);
i64 __f_poppar_l(i64);
}

namespace {

// The reference: one bit at a time, from the definitions.
template <class S>
struct ref {
  using U = std::make_unsigned_t<S>;
  static constexpr int w = sizeof(S) * 8;
  // Going through the unsigned type makes the right shift bring in zeros for negative values too.
  // k must lie in 0 to w-1.
  static bool bit(S i, int k) { return (static_cast<U>(i) >> k) & 1; }
  // The array is sized for the widest kind, and just the first w elements are read, so a caller
  // has to fill at least those. Each bool is widened to U before the shift because an int could
  // not hold bit 63.
  static S from(const bool (&b)[64]) {
    U v = 0;
    for (int k = 0; k < w; ++k) v = static_cast<U>(v | (static_cast<U>(b[k]) << k));
    return static_cast<S>(v);
  }
  static S with_bit(S i, int pos, bool value) {
    bool b[64];
    for (int k = 0; k < w; ++k) b[k] = k == pos ? value : bit(i, k);
    return from(b);
  }
  // Bits from len upwards stay zero through the initializer, so the field is not sign-extended: -1
  // with pos 28 and len 4 gives 15. pos + len must not exceed w.
  static S ibits(S i, int pos, int len) {
    bool b[64] = {};
    for (int k = 0; k < len; ++k) b[k] = bit(i, pos + k);
    return from(b);
  }
  // A positive shift moves left: result bit k comes from bit k - shift, and the range test stops
  // bit() from being asked for a position outside the word. For a 32-bit -1 and shift -31, k = 0
  // alone has a source, bit 31, so the result is 1.
  static S ishft(S i, int shift) {
    bool b[64];
    for (int k = 0; k < w; ++k) b[k] = k - shift >= 0 && k - shift < w && bit(i, k - shift);
    return from(b);
  }
  // Bits at size and above are copied; the low size bits rotate left by shift. The second % is
  // needed because C++ remainders take the sign of the dividend. For i = 6 (110), shift 1, size 3,
  // bit 0 reads (-1 % 3 + 3) % 3 = 2, bit 1 reads 0 and bit 2 reads 1, giving 101 = 5.
  static S ishftc(S i, int shift, int size) {
    bool b[64];
    for (int k = 0; k < w; ++k) b[k] = k >= size ? bit(i, k) : bit(i, ((k - shift) % size + size) % size);
    return from(b);
  }
  // Up to w the ones fill from the left; past w they drain from the left again, leaving 2w - n low
  // ones. With w = 32, n = 33 leaves 31 ones, 0x7fffffff, and n = 64 leaves none. Callers keep n
  // within 0 to 2w.
  static S mask(int n) {
    bool b[64] = {};
    for (int k = 0; k < w; ++k) b[k] = n <= w ? k >= w - n : k < 2 * w - n;
    return from(b);
  }
  // Zero has no set bit to stop the loop, so the result is w.
  static int leadz(S i) {
    int n = 0;
    for (int k = w - 1; k >= 0 && !bit(i, k); --k) ++n;
    return n;
  }
  static int popcnt(S i) {
    int n = 0;
    for (int k = 0; k < w; ++k) n += bit(i, k);
    return n;
  }
};

TEST(BitIntrinsics, EveryInteger1Value) {
  using R = ref<i8>;
  // Beyond 0 to 2w the expected mask is 0. The range runs past 255 so that a count cut to its low
  // byte would show up: 257 would then act like 1.
  for (int n = -300; n <= 300; ++n)
    ASSERT_EQ(__f90_g_mask(n), n >= 0 && n <= 16 ? R::mask(n) : 0) << n;
  // The counter is an int because an i8 could not reach 128 and the loop would not end.
  for (int v = -128; v < 128; ++v) {
    const i8 i = static_cast<i8>(v);
    ASSERT_EQ(__f_leadz_g(i), R::leadz(i)) << v;
    ASSERT_EQ(__f_popcnt_g(i), R::popcnt(i)) << v;
    ASSERT_EQ(__f_poppar_g(i), R::popcnt(i) & 1) << v;
  }
}

TEST(BitIntrinsics, EveryInteger2Value) {
  using R = ref<i16>;
  for (int n = -300; n <= 300; ++n)
    ASSERT_EQ(__f90_h_mask(n), n >= 0 && n <= 32 ? R::mask(n) : 0) << n;
  for (int v = -32768; v < 32768; ++v) {
    const i16 i = static_cast<i16>(v);
    ASSERT_EQ(__f_leadz_h(i), R::leadz(i)) << v;
    ASSERT_EQ(__f_popcnt_h(i), R::popcnt(i)) << v;
    ASSERT_EQ(__f_poppar_h(i), R::popcnt(i) & 1) << v;
    for (i16 pos = 0; pos < 16; ++pos) {
      ASSERT_EQ(__h_bclr(&i, &pos), R::with_bit(i, pos, false)) << v << " " << pos;
      ASSERT_EQ(__h_bset(&i, &pos), R::with_bit(i, pos, true)) << v << " " << pos;
      // True is expected as -1, all bits set, rather than 1.
      ASSERT_EQ(__h_btest(&i, &pos), R::bit(i, pos) ? -1 : 0) << v << " " << pos;
      for (i16 len = 0; pos + len <= 16; ++len) ASSERT_EQ(__h_bits(&i, &pos, &len), R::ibits(i, pos, len));
    }
    for (i16 shift = -16; shift <= 16; ++shift) ASSERT_EQ(__h_shft(&i, &shift), R::ishft(i, shift)) << v << " " << shift;
    // Shifts of -size and size are full turns, which must give back the value unchanged.
    for (i16 size = 1; size <= 16; ++size)
      for (i16 shift = static_cast<i16>(-size); shift <= size; ++shift)
        ASSERT_EQ(__h_shftc(&i, &shift, &size), R::ishftc(i, shift, size)) << v << " " << shift << " " << size;
  }
}

// Random values, sparse and dense, with every argument in the domain.
template <class S, class Pos, class Len, class Ops>
void cross_check(const Ops& ops) {
  using R = ref<S>;
  constexpr int w = R::w;
  // The fixed seed makes a failure repeatable, and seeding by width gives the two kinds different
  // sequences.
  std::mt19937_64 rng(w);
  for (int n = -300; n <= 300; ++n) ASSERT_EQ(ops.mask(n), n >= 0 && n <= 2 * w ? R::mask(n) : 0) << n;
  for (int t = 0; t < 20000; ++t) {
    std::uint64_t r = rng();
    // ANDing three random words leaves about one bit in eight set. The shift on the next line adds
    // values with long runs of leading zeros, which plain random words rarely have.
    if (t % 3 == 0) r &= rng() & rng();
    if (t % 5 == 0) r >>= rng() % 64;
    const S i = static_cast<S>(r);
    ASSERT_EQ(ops.leadz(i), R::leadz(i));
    ASSERT_EQ(ops.popcnt(i), R::popcnt(i));
    ASSERT_EQ(ops.poppar(i), R::popcnt(i) & 1);
    const i32 pos = static_cast<i32>(rng() % w);
    ASSERT_EQ(ops.bclr(&i, &pos), R::with_bit(i, pos, false));
    ASSERT_EQ(ops.bset(&i, &pos), R::with_bit(i, pos, true));
    ASSERT_EQ(ops.btest(&i, &pos), R::bit(i, pos) ? -1 : 0);
    // The modulus is at least 2 because pos is at most w - 1, and the field ends inside the word,
    // as ibits() requires.
    const Len len = static_cast<Len>(rng() % (w - pos + 1));
    ASSERT_EQ(ops.bits(&i, &pos, &len), R::ibits(i, pos, static_cast<int>(len))) << pos << " " << len;
    const Len shift = static_cast<Len>(static_cast<int>(rng() % (2 * w + 1)) - w);
    ASSERT_EQ(ops.shft(&i, &shift), R::ishft(i, static_cast<int>(shift))) << shift;
    // Starting at 1 keeps the size in the domain; the shift drawn next covers -size to size, both
    // ends included.
    const Len size = static_cast<Len>(1 + rng() % w);
    const Len cshift = static_cast<Len>(static_cast<int>(rng() % (2 * size + 1)) - static_cast<int>(size));
    ASSERT_EQ(ops.shftc(&i, &cshift, &size), R::ishftc(i, static_cast<int>(cshift), static_cast<int>(size)))
        << cshift << " " << size;
  }
}

TEST(BitIntrinsics, RandomInteger4And8Values) {
  // cross_check calls these members by name, so both structs must use the same set of names.
  // decltype keeps each entry's exact signature, which makes a wrong argument width a compile
  // error.
  struct {
    decltype(&__f_mask) mask = __f_mask;
    decltype(&__f_leadz_i) leadz = __f_leadz_i;
    decltype(&__f_popcnt_i) popcnt = __f_popcnt_i;
    decltype(&__f_poppar_i) poppar = __f_poppar_i;
    decltype(&__i_bclr) bclr = __i_bclr;
    decltype(&__i_bset) bset = __i_bset;
    decltype(&__i_btest) btest = __i_btest;
    decltype(&__i_bits) bits = __i_bits;
    decltype(&__i_shft) shft = __i_shft;
    decltype(&__i_shftc) shftc = __i_shftc;
  } i4;
  cross_check<i32, i32, i32>(i4);
  struct {
    decltype(&__f90_il_mask) mask = __f90_il_mask;
    decltype(&__f_leadz_l) leadz = __f_leadz_l;
    decltype(&__f_popcnt_l) popcnt = __f_popcnt_l;
    decltype(&__f_poppar_l) poppar = __f_poppar_l;
    decltype(&__il_bclr) bclr = __il_bclr;
    decltype(&__il_bset) bset = __il_bset;
    decltype(&__il_btest) btest = __il_btest;
    decltype(&__il_bits) bits = __il_bits;
    decltype(&__il_shft) shft = __il_shft;
    decltype(&__il_shftc) shftc = __il_shftc;
  } i8ops;
  cross_check<i64, i32, i64>(i8ops);
}

// The by-value parameters give literal arguments an address to pass. All arguments share one type,
// so entries that mix widths, such as __il_btest and __il_bits, are called directly instead.
template <class S>
S call2(S (*f)(const S*, const S*), S a, S b) {
  return f(&a, &b);
}
template <class S>
S call3(S (*f)(const S*, const S*, const S*), S a, S b, S c) {
  return f(&a, &b, &c);
}

TEST(BitIntrinsics, TableEntriesAndEdges) {
  EXPECT_EQ(__f_mask(0), 0);
  EXPECT_EQ(__f_mask(1), INT32_MIN);
  EXPECT_EQ(__f_mask(32), -1);
  EXPECT_EQ(__f_mask(33), 0x7fffffff);
  EXPECT_EQ(__f_mask(64), 0);
  EXPECT_EQ(__f_mask(65), 0);
  EXPECT_EQ(__f_mask(-1), 0);
  EXPECT_EQ(__f90_g_mask(9), 0x7f);
  EXPECT_EQ(__f90_il_mask(1), INT64_MIN);
  EXPECT_EQ(__f90_il_mask(127), 1);
  EXPECT_EQ(__f_leadz_i(0), 32);
  EXPECT_EQ(__f_leadz_l(1), 63);
  EXPECT_EQ(__f_leadz_g(-1), 0);
  EXPECT_EQ(__f_popcnt_l(-1), 64);
  EXPECT_EQ(__f_popcnt_g(-1), 8);
  EXPECT_EQ(__f_poppar_i(7), 1);
  EXPECT_EQ(__f_poppar_i(3), 0);
  // The two set bits are at opposite ends of the word, so a parity taken from one half would give
  // 1.
  EXPECT_EQ(__f_poppar_l(INT64_MIN | 1), 0);
  EXPECT_EQ(call2<i32>(__i_shft, 1, 32), 0);
  EXPECT_EQ(call2<i32>(__i_shft, 1, -32), 0);
  // The shift is logical: the sign bit moves down to bit 0 and zeros follow it.
  EXPECT_EQ(call2<i32>(__i_shft, -1, -31), 1);
  EXPECT_EQ(call2<i16>(__h_shft, -1, -15), 1);
  EXPECT_EQ(call2<i16>(__h_shft, 1, 16), 0);
  EXPECT_EQ(call2<i64>(__il_shft, 1, 64), 0);
  EXPECT_EQ(call2<i64>(__il_shft, -1, -63), 1);
  EXPECT_EQ(call3<i32>(__i_shftc, 1, -1, 32), INT32_MIN);
  EXPECT_EQ(call3<i32>(__i_shftc, 6, 1, 3), 5);
  // 243 is 1111 0011. The low four bits turn from 0011 to 0110 and the upper ones stay, giving
  // 1111 0110 = 246.
  EXPECT_EQ(call3<i32>(__i_shftc, 243, 1, 4), 246);
  EXPECT_EQ(call3<i32>(__i_shftc, 12, 3, 3), 12);
  // A shift larger than the size is not reduced modulo the size: -5 taken as 1 would turn the low
  // bits 100 into 001 and give 9.
  EXPECT_EQ(call3<i32>(__i_shftc, 12, -5, 3), 12);
  EXPECT_EQ(call3<i64>(__il_shftc, 1, -1, 64), INT64_MIN);
  EXPECT_EQ(call3<i32>(__i_bits, -1, 28, 4), 15);
  EXPECT_EQ(call3<i32>(__i_bits, 0x12345678, 0, 32), 0x12345678);
  EXPECT_EQ(call2<i32>(__i_btest, 8, 3), -1);
  EXPECT_EQ(call2<i32>(__i_btest, 8, 2), 0);
}

// What the entries give beyond the intrinsics' domain: counts reduced to the
// word, the INTEGER(2) members on the value widened to 32 bits.
TEST(BitIntrinsics, ArgumentsOutsideTheDomain) {
  const i32 pos33 = 33, posm1 = -1;
  const i32 x = 0x0f0f0f0f;
  EXPECT_EQ(__i_bclr(&x, &pos33), 0x0f0f0f0d);  // 33 mod 32 = 1
  // -1 reduces to position 31, the sign bit.
  EXPECT_EQ(__i_bset(&x, &posm1), static_cast<i32>(0x8f0f0f0f));
  const i64 y = 1;
  EXPECT_EQ(__il_btest(&y, &pos33), 0);
  const i32 pos64 = 64;
  EXPECT_EQ(__il_btest(&y, &pos64), -1);  // 64 mod 64 = 0
  // INTEGER(2): positions 16 to 31 leave I alone or test a copy of the sign.
  EXPECT_EQ(call2<i16>(__h_bclr, -1, 20), -1);
  // Bit 20 is set in the widened value and lost when the result is cut back to 16 bits.
  EXPECT_EQ(call2<i16>(__h_bset, 5, 20), 5);
  EXPECT_EQ(call2<i16>(__h_btest, -2, 20), -1);
  EXPECT_EQ(call2<i16>(__h_btest, 2, 20), 0);
  EXPECT_EQ(call2<i16>(__h_bclr, 7, 32), 6);  // 32 mod 32 = 0
  // IBITS: LEN beyond the word gives I for INTEGER(4) and (8); INTEGER(2)
  // takes the field from the widened value.
  EXPECT_EQ(call3<i32>(__i_bits, -5, 3, 40), -5);
  EXPECT_EQ(call3<i16>(__h_bits, -1, 8, 16), static_cast<i16>(-1));
  // Widened, the value is 0xffff8000, so bits 15 and 16 are both ones and the field is 3; the
  // 16-bit word alone would supply one bit.
  EXPECT_EQ(call3<i16>(__h_bits, static_cast<i16>(-32768), 15, 2), 3);
  const i64 m = -8, len = 64;
  const i32 p3 = 3;
  EXPECT_EQ(__il_bits(&m, &p3, &len), -8);
  // ISHFT of INTEGER(2) by 16 to 31 places is 0, by 32 places I itself.
  EXPECT_EQ(call2<i16>(__h_shft, -1, 20), 0);
  // Unlike the bit tests above, copies of the sign must not appear here: a widened -1 shifted
  // right logically by 20 would leave 0x0fff.
  EXPECT_EQ(call2<i16>(__h_shft, -1, -20), 0);
  EXPECT_EQ(call2<i16>(__h_shft, 9, 32), 9);
  // The most negative count has no positive counterpart in its type, and its low five bits are
  // zero, so reducing it to the word would return 1 instead of 0.
  EXPECT_EQ(call2<i32>(__i_shft, 1, INT32_MIN), 0);
  EXPECT_EQ(call2<i64>(__il_shft, 1, INT64_MIN), 0);
  // ISHFTC: SIZE of 0 or less, or |SHIFT| of SIZE or more, leaves I alone;
  // a SIZE beyond the word rotates it only for shifts within the width.
  EXPECT_EQ(call3<i32>(__i_shftc, 77, 1, 0), 77);
  EXPECT_EQ(call3<i32>(__i_shftc, 77, -1, -5), 77);
  EXPECT_EQ(call3<i32>(__i_shftc, 77, 40, 100), 77);
  // The rotation happens in the 32-bit word, so bit 0 lands in bit 31; the shift of 40 above
  // exceeds that width and changes nothing.
  EXPECT_EQ(call3<i32>(__i_shftc, 1, 31, 100), INT32_MIN);
  EXPECT_EQ(call3<i32>(__i_shftc, 5, INT32_MIN, 20), 5);
  EXPECT_EQ(call3<i32>(__i_shftc, 5, 3, INT32_MIN), 5);
  EXPECT_EQ(call3<i64>(__il_shftc, 5, INT64_MIN, 20), 5);
  EXPECT_EQ(call3<i64>(__il_shftc, 5, 3, INT64_MIN), 5);
  EXPECT_EQ(call3<i64>(__il_shftc, 5, 64, 64), 5);
  // INTEGER(2) fields wider than 16 bits are rotated in the widened value.
  EXPECT_EQ(call3<i16>(__h_shftc, static_cast<i16>(0x8001), 1, 17), 3);
}

}  // namespace
