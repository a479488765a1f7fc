// IBCLR, IBSET, BTEST, IBITS, ISHFT, ISHFTC, MASK, LEADZ, POPCNT and POPPAR.
//
// Every shift count is reduced to the word width before it is used, and the
// arithmetic is unsigned, so arguments outside the intrinsics' domain give a
// defined (if unremarkable) result. The INTEGER(2) members work on the value
// widened to 32 bits, as the narrow members of compiled code always have.
#include <array>
#include <type_traits>

#include "varn.h"

namespace {

// 2^n - 1 and shifts with the count taken modulo the width of U.
template <class U>
constexpr unsigned count(i64 n) noexcept {
  return static_cast<unsigned>(n) & (sizeof(U) * 8 - 1);
}
template <class U>
constexpr U low_bits(i64 n) noexcept {
  return (U{1} << count<U>(n)) - 1;
}
template <class U>
constexpr U shl(U x, i64 n) noexcept {
  return static_cast<U>(x << count<U>(n));
}
template <class U>
constexpr U shr(U x, i64 n) noexcept {
  return static_cast<U>(x >> count<U>(n));
}
template <class U>
constexpr U sar(U x, i64 n) noexcept {
  return static_cast<U>(static_cast<std::make_signed_t<U>>(x) >> count<U>(n));
}
template <class U>
constexpr U rotl(U x, i64 n) noexcept {
  return static_cast<U>(shl(x, n) | shr(x, -n));
}

// The rightmost `size` bits rotated by `shift`, the bits above kept; a field
// of no bits, or a shift of the whole field or more, leaves v as it is.
template <class U>
constexpr U rotate_field(U v, i64 shift, i64 size) noexcept {
  if (shift >= 0) {
    if (size <= shift) return v;
    const i64 k = size - shift;
    return (v & ~low_bits<U>(size)) | (sar(v, k) & low_bits<U>(shift)) | shl(v & low_bits<U>(k), shift);
  }
  if (size <= 0) return v;
  const u64 t = 0 - static_cast<u64>(shift);  // also for the most negative shift
  if (static_cast<u64>(size) <= t) return v;
  const i64 m = size - static_cast<i64>(t);
  return (v & ~low_bits<U>(size)) | (sar(v, static_cast<i64>(t)) & low_bits<U>(m)) |
         shl(v & low_bits<U>(static_cast<i64>(t)), m);
}

// MASK tables: entry n <= w has the n leftmost bits of the w-bit word set,
// entry n > w the 2w - n rightmost.
template <class Slot, int W>
constexpr std::array<Slot, 2 * W + 1> mask_table() {
  std::array<Slot, 2 * W + 1> t{};
  const u64 ones = W == 64 ? ~u64{0} : (u64{1} << W) - 1;
  for (int n = 0; n <= 2 * W; ++n) {
    u64 v = 0;
    if (n <= W)
      v = n == 0 ? 0 : (ones << (W - n)) & ones;
    else
      v = (u64{1} << (2 * W - n)) - 1;
    t[static_cast<unsigned>(n)] = static_cast<Slot>(v);
  }
  return t;
}

constexpr auto g_mask = mask_table<u8, 8>();
constexpr auto h_mask = mask_table<u16, 16>();
constexpr auto mask = mask_table<u64, 32>();  // INTEGER(4) entries in 8-byte slots
constexpr auto il_mask = mask_table<u64, 64>();
static_assert(mask[1] == 0x80000000u && mask[33] == 0x7fffffffu && mask[32] == 0xffffffffu);
static_assert(g_mask[9] == 0x7f && h_mask[32] == 0 && il_mask[65] == ~u64{0} >> 1);

template <class Table>
auto mask_entry(const Table& t, i32 n) noexcept {
  const u32 k = static_cast<u32>(n);
  return k < t.size() ? t[k] : typename Table::value_type{0};
}

// The zero bits above the highest set bit, by halving the range.
template <class U>
constexpr int leading_zeros(U v) noexcept {
  constexpr int w = sizeof(U) * 8;
  if (v == 0) return w;
  int n = 0;
  for (int half = w / 2; half > 0; half /= 2) {
    if (v < (U{1} << (w - half))) {
      n += half;
      v = static_cast<U>(v << half);
    }
  }
  return n;
}

template <class U>
constexpr int population(U v) noexcept {
  u64 x = v;
  x = (x & 0x5555555555555555u) + ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x & 0x0f0f0f0f0f0f0f0fu) + ((x >> 4) & 0x0f0f0f0f0f0f0f0fu);
  x += x >> 8;
  x += x >> 16;
  x += x >> 32;
  return static_cast<int>(x & 0x7f);
}

template <class U>
constexpr int parity(U v) noexcept {
  u64 x = v;
  if constexpr (sizeof(U) == 8) x ^= x >> 32;
  x ^= x >> 16;
  x ^= x >> 8;
  x ^= x >> 4;
  x ^= x >> 2;
  x ^= x >> 1;
  return static_cast<int>(x & 1);
}

// INTEGER(2) values sign-extended and zero-extended to 32 bits.
inline u32 wide(i16 v) noexcept { return static_cast<u32>(static_cast<i32>(v)); }
inline i16 narrow(u32 v) noexcept { return static_cast<i16>(static_cast<u16>(v)); }

}  // namespace

// IBCLR, IBSET, BTEST.
VARN_ENTRY i16 __h_bclr(const i16* i, const i16* pos) noexcept { return narrow(wide(*i) & ~shl(1u, *pos)); }
VARN_ENTRY i32 __i_bclr(const i32* i, const i32* pos) noexcept {
  return static_cast<i32>(static_cast<u32>(*i) & ~shl(1u, *pos));
}
VARN_ENTRY i64 __il_bclr(const i64* i, const i32* pos) noexcept {
  return static_cast<i64>(static_cast<u64>(*i) & ~shl(u64{1}, *pos));
}
VARN_ENTRY i16 __h_bset(const i16* i, const i16* pos) noexcept { return narrow(wide(*i) | shl(1u, *pos)); }
VARN_ENTRY i32 __i_bset(const i32* i, const i32* pos) noexcept {
  return static_cast<i32>(static_cast<u32>(*i) | shl(1u, *pos));
}
VARN_ENTRY i64 __il_bset(const i64* i, const i32* pos) noexcept {
  return static_cast<i64>(static_cast<u64>(*i) | shl(u64{1}, *pos));
}
// True is all bits set.
VARN_ENTRY i16 __h_btest(const i16* i, const i16* pos) noexcept { return (wide(*i) & shl(1u, *pos)) ? -1 : 0; }
VARN_ENTRY i32 __i_btest(const i32* i, const i32* pos) noexcept {
  return (static_cast<u32>(*i) & shl(1u, *pos)) ? -1 : 0;
}
VARN_ENTRY i64 __il_btest(const i64* i, const i32* pos) noexcept {
  return (static_cast<u64>(*i) & shl(u64{1}, *pos)) ? -1 : 0;
}

// IBITS. The INTEGER(2) member has no test of LEN: IBITS(I, 0, 16) is I.
VARN_ENTRY i16 __h_bits(const i16* i, const i16* pos, const i16* len) noexcept {
  return narrow(sar(wide(*i), *pos) & low_bits<u32>(*len));
}
VARN_ENTRY i32 __i_bits(const i32* i, const i32* pos, const i32* len) noexcept {
  if (*len > 31) return *i;
  return static_cast<i32>(sar(static_cast<u32>(*i), *pos) & low_bits<u32>(*len));
}
VARN_ENTRY i64 __il_bits(const i64* i, const i32* pos, const i64* len) noexcept {
  if (*len > 63) return *i;
  return static_cast<i64>(sar(static_cast<u64>(*i), *pos) & low_bits<u64>(*len));
}

// ISHFT: right shifts are logical.
VARN_ENTRY i16 __h_shft(const i16* i, const i16* shift) noexcept {
  const i32 s = *shift;
  if (s >= 0) return narrow(shl(wide(*i), s));
  return narrow(shr(static_cast<u32>(static_cast<u16>(*i)), -s));
}
VARN_ENTRY i32 __i_shft(const i32* i, const i32* shift) noexcept {
  const i32 s = *shift;
  if (s > 31 || s < -31) return 0;
  const u32 v = static_cast<u32>(*i);
  return static_cast<i32>(s >= 0 ? shl(v, s) : shr(v, -s));
}
VARN_ENTRY i64 __il_shft(const i64* i, const i64* shift) noexcept {
  const i64 s = *shift;
  if (s > 63 || s < -63) return 0;
  const u64 v = static_cast<u64>(*i);
  return static_cast<i64>(s >= 0 ? shl(v, s) : shr(v, -s));
}

// ISHFTC. A SIZE beyond the word rotates the whole word, and then only for
// shifts within the width.
VARN_ENTRY i16 __h_shftc(const i16* i, const i16* shift, const i16* size) noexcept {
  return narrow(rotate_field(wide(*i), *shift, *size));
}
VARN_ENTRY i32 __i_shftc(const i32* i, const i32* shift, const i32* size) noexcept {
  const u32 v = static_cast<u32>(*i);
  const i32 s = *shift;
  if (*size > 31) return s > 31 || s < -31 ? *i : static_cast<i32>(rotl(v, s));
  return static_cast<i32>(rotate_field(v, s, *size));
}
VARN_ENTRY i64 __il_shftc(const i64* i, const i64* shift, const i64* size) noexcept {
  const u64 v = static_cast<u64>(*i);
  const i64 s = *shift;
  if (*size > 63) return s > 63 || s < -63 ? *i : static_cast<i64>(rotl(v, s));
  return static_cast<i64>(rotate_field(v, s, *size));
}

// MASK: n taken as unsigned, so every negative n is beyond the table.
VARN_ENTRY i8 __f90_g_mask(i32 n) noexcept { return static_cast<i8>(mask_entry(g_mask, n)); }
VARN_ENTRY i16 __f90_h_mask(i32 n) noexcept { return static_cast<i16>(mask_entry(h_mask, n)); }
VARN_ENTRY i32 __f_mask(i32 n) noexcept { return static_cast<i32>(static_cast<u32>(mask_entry(mask, n))); }
VARN_ENTRY i64 __f90_il_mask(i32 n) noexcept { return static_cast<i64>(mask_entry(il_mask, n)); }

// LEADZ, POPCNT, POPPAR in the argument's own width.
VARN_ENTRY i8 __f_leadz_g(i8 x) noexcept { return static_cast<i8>(leading_zeros(static_cast<u8>(x))); }
VARN_ENTRY i16 __f_leadz_h(i16 x) noexcept { return static_cast<i16>(leading_zeros(static_cast<u16>(x))); }
VARN_ENTRY i32 __f_leadz_i(i32 x) noexcept { return leading_zeros(static_cast<u32>(x)); }
VARN_ENTRY i64 __f_leadz_l(i64 x) noexcept { return leading_zeros(static_cast<u64>(x)); }
VARN_ENTRY i8 __f_popcnt_g(i8 x) noexcept { return static_cast<i8>(population(static_cast<u8>(x))); }
VARN_ENTRY i16 __f_popcnt_h(i16 x) noexcept { return static_cast<i16>(population(static_cast<u16>(x))); }
VARN_ENTRY i32 __f_popcnt_i(i32 x) noexcept { return population(static_cast<u32>(x)); }
VARN_ENTRY i64 __f_popcnt_l(i64 x) noexcept { return population(static_cast<u64>(x)); }
VARN_ENTRY i8 __f_poppar_g(i8 x) noexcept { return static_cast<i8>(parity(static_cast<u8>(x))); }
VARN_ENTRY i16 __f_poppar_h(i16 x) noexcept { return static_cast<i16>(parity(static_cast<u16>(x))); }
VARN_ENTRY i32 __f_poppar_i(i32 x) noexcept { return parity(static_cast<u32>(x)); }
VARN_ENTRY i64 __f_poppar_l(i64 x) noexcept { return parity(static_cast<u64>(x)); }
