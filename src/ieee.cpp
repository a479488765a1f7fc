// IEEE exception flags, halting and rounding modes, classes and values.
// Flags and the rounding direction are the calling thread's floating-point
// environment; halting goes through the companion library's handling modes.
#include "ieee.h"

#include <cfenv>
#include <cstring>

#include "ieee_bits.h"
#include "quad_arith.h"
#include "rederor.h"

namespace {

using varn::quad::u128;
namespace quad = varn::quad;

// The five flag bits, which are the processor's status bits.
constexpr int all_flags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;
// Flag numbers from callers go straight into the fenv calls with no translation, so the
// IEEE_INVALID to IEEE_INEXACT constants 1, 4, 8, 16 and 32 must equal these bits. The sum is 61,
// not 63, because status bit 2 is left out.
static_assert(all_flags == 61 && FE_INVALID == 1 && FE_DIVBYZERO == 4 && FE_OVERFLOW == 8 &&
              FE_UNDERFLOW == 16 && FE_INEXACT == 32);

// The companion library's exception code of a set of flags.
int handling_code(i32 flag) noexcept {
  // Built bit by bit, so a set of flags works as well as a single one: 9 gives fex_overflow |
  // fex_invalid. Bits outside the five are ignored, and 0 gives 0.
  int code = 0;
  if (flag & FE_INVALID) code |= fex_invalid;
  if (flag & FE_DIVBYZERO) code |= fex_division;
  if (flag & FE_OVERFLOW) code |= fex_overflow;
  if (flag & FE_UNDERFLOW) code |= fex_underflow;
  if (flag & FE_INEXACT) code |= fex_inexact;
  return code;
}

// The system's raise sets overflow, underflow and inexact in the x87 status
// word alone, where no trap is enabled; an exception that halts is raised
// again by an SSE operation, which takes its trap.
void take_halting_traps(int flags) noexcept {
  if ((flags & FE_OVERFLOW) && fex_get_handling(fex_overflow) == fex_halting) {
    // 2^127 squared is 2^254, beyond the float range. The volatile asm keeps the compiler from
    // folding or dropping a product that nobody reads.
    float x = 0x1p127f;
    __asm__ volatile("mulss %0, %0" : "+x"(x));
  }
  if ((flags & FE_UNDERFLOW) && fex_get_handling(fex_underflow) == fex_halting) {
    // 2^-100 squared is 2^-200, below the smallest float subnormal, 2^-149.
    float x = 0x1p-100f;
    __asm__ volatile("mulss %0, %0" : "+x"(x));
  }
  if ((flags & FE_INEXACT) && fex_get_handling(fex_inexact) == fex_halting) {
    // The exact sum 1 + 2^-30 needs more than the 24 significant bits of a float, so it has to be
    // rounded.
    float x = 1.0f;
    const float tiny = 0x1p-30f;
    __asm__ volatile("addss %1, %0" : "+x"(x) : "x"(tiny));
  }
}

// Class codes of the modules' IEEE_CLASS_TYPE.
enum : i32 {
  // These numbers index the value tables below and equal the module constants passed in by
  // callers; renumbering one means changing all three. From 3 to 10 they run in numeric order,
  // from negative to positive infinity.
  no_class = 0,
  signaling_nan = 1,
  quiet_nan = 2,
  negative_inf = 3,
  negative_normal = 4,
  negative_denormal = 5,
  negative_zero = 6,
  positive_zero = 7,
  positive_denormal = 8,
  positive_normal = 9,
  positive_inf = 10,
};

// fp_class_code with the sign bit to a class code.
i32 class_of(int code, bool negative) noexcept {
  switch (code) {
    case fp_zero: return negative ? negative_zero : positive_zero;
    case fp_subnormal: return negative ? negative_denormal : positive_denormal;
    case fp_normal: return negative ? negative_normal : positive_normal;
    case fp_infinity: return negative ? negative_inf : positive_inf;
    // The sign is ignored for NaNs, as there is just one class for each kind.
    case fp_quiet: return quiet_nan;
    case fp_signaling: return signaling_nan;
    default: return no_class;
  }
}

// The cast comes before the shift because shifting a 64-bit value by 64 is undefined.
constexpr u128 quad_bits(u64 hi, u64 lo) noexcept { return static_cast<u128>(hi) << 64 | lo; }

// The REAL(16) values of IEEE_VALUE.
constexpr u128 _quad_signalling_nan = quad_bits(0x7FFF000000000000, 1);
// Fraction bit 111 of the whole value is bit 47 of the high word, hence the 8 after 7FFF.
constexpr u128 _quad_quiet_nan = quad_bits(0x7FFF800000000000, 0);
constexpr u128 _quad_neg_infinity = quad_bits(0xFFFF000000000000, 0);
constexpr u128 _quad_neg_normal = quad_bits(0xBFFF000000000000, 0);
// All 112 fraction bits set under a zero exponent field: the subnormal of largest magnitude.
constexpr u128 _quad_neg_max_subnormal = quad_bits(0x8000FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF);
constexpr u128 _quad_neg_zero = quad_bits(0x8000000000000000, 0);
constexpr u128 _quad_max_subnormal = quad_bits(0x0000FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF);
constexpr u128 _quad_pos_normal = quad_bits(0x3FFF000000000000, 0);
constexpr u128 _quad_infinity = quad_bits(0x7FFF000000000000, 0);

// Index: class code 1 to 10; 0 and anything else give +0.
constexpr u32 value4_bits[11] = {0,          0x7F800001, 0x7FFFFFFF, 0xFF800000,
                                 0xBF800000, 0x807FFFFF, 0x80000000, 0,
                                 0x007FFFFF, 0x3F800000, 0x7F800000};
// Same order as value4_bits. The normal entries are -1.0 and 1.0, and the denormal ones have every
// fraction bit set. Entry 7 is zero because that is the pattern of +0.
constexpr u64 value8_bits[11] = {0,
                                 0x7FF0000000000001,
                                 0x7FF8000000000000,
                                 0xFFF0000000000000,
                                 0xBFF0000000000000,
                                 0x800FFFFFFFFFFFFF,
                                 0x8000000000000000,
                                 0,
                                 0x000FFFFFFFFFFFFF,
                                 0x3FF0000000000000,
                                 0x7FF0000000000000};
constexpr u128 value16_bits[11] = {0,
                                   _quad_signalling_nan,
                                   _quad_quiet_nan,
                                   _quad_neg_infinity,
                                   _quad_neg_normal,
                                   _quad_neg_max_subnormal,
                                   _quad_neg_zero,
                                   0,
                                   _quad_max_subnormal,
                                   _quad_pos_normal,
                                   _quad_infinity};

// Guards the table lookups: a class such as 11 or -1 would otherwise index outside the 11 entries.
inline bool known_class(i32 cls) noexcept { return cls >= 1 && cls <= 10; }

template <class F>
i32 finite(F x) noexcept {
  return ieee::exponent_field(x) != ieee::max_field<F>;
}
// Zero counts as normal although its exponent field is 0, so it is tested separately; a subnormal
// shares that field and is rejected. The largest field, held by infinities and NaNs, is rejected
// too.
template <class F>
i32 normal(F x) noexcept {
  const int e = ieee::exponent_field(x);
  return ieee::is_zero(x) || (e != 0 && e != ieee::max_field<F>);
}

// Drops the sign, so that one comparison with 0 catches both zeros.
inline u128 magnitude(u128 v) noexcept { return v & ~quad::sign_bit; }

}  // namespace

extern "C" {

// With several flags in the mask, the result is 1 as soon as one of them is set.
i32 __f95_ieee_get_flag(const i32* flag) noexcept { return fetestexcept(*flag) != 0; }

void __f95_ieee_set_flag(const i32* flag, i32 value) noexcept {
  if (value == 0) {
    feclearexcept(*flag);
    return;
  }
  // Signalling without raising: no trap is taken.
  fexcept_t f;
  // The read gives f a valid value before the flags are merged in; the same mask on the write
  // leaves other flags untouched.
  fegetexceptflag(&f, *flag);
  f = static_cast<fexcept_t>(f | *flag);
  fesetexceptflag(&f, *flag);
}

// A result of -1 from the handling query is reported as halting too.
i32 __f95_ieee_get_halt(const i32* flag) noexcept {
  const int mode = fex_get_handling(handling_code(*flag));
  return mode == fex_halting || mode == -1;
}

void __f95_ieee_set_halt(const i32* flag, i32 halting) noexcept {
  fex_set_handling(handling_code(*flag), halting ? fex_halting : fex_nonhalting, nullptr);
}

// Codes 0 to 3 index the table, so 1 selects FE_DOWNWARD. Other values, including the 4 that
// __f95_ieee_get_round can return, leave the current direction in force.
void __f95_ieee_set_round(const i32* round) noexcept {
  static constexpr int directions[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  if (*round >= 0 && *round <= 3) fesetround(directions[*round]);
}

void __f95_ieee_get_round(i32* round) noexcept {
  switch (fegetround()) {
    case FE_TONEAREST: *round = 0; break;
    case FE_DOWNWARD: *round = 1; break;
    case FE_UPWARD: *round = 2; break;
    case FE_TOWARDZERO: *round = 3; break;
    default: *round = 4; break;
  }
}

// The status holds the flags alone, not rounding or halting modes: overflow with inexact is stored
// as 8 + 32 = 40.
void __f95_ieee_getenv(i64* status) noexcept { *status = fetestexcept(all_flags); }

void __f95_ieee_setenv(const i64* status) noexcept {
  const int flags = static_cast<i32>(*status);
  // Clearing first makes the result exactly the saved set; flags raised since __f95_ieee_getenv
  // would otherwise survive.
  feclearexcept(all_flags);
  feraiseexcept(flags);
  take_halting_traps(flags);
}

// Pairs with __f95_restore_exceptions: the flags are stored before being cleared, so the procedure
// starts with none set and its own can be told apart later.
void __f95_save_exceptions(u32* saved) noexcept {
  fexcept_t f;
  fegetexceptflag(&f, all_flags);
  *saved = static_cast<u32>(f) & all_flags;
  feclearexcept(all_flags);
}

void __f95_restore_exceptions(const u32* saved) noexcept {
  // What the procedure raised stays; the caller's flags come back.
  const int raised = fetestexcept(all_flags);
  const fexcept_t f = static_cast<fexcept_t>(*saved & all_flags);
  // Flags in the mask are overwritten, cleared ones included, so those already raised must be left
  // out. With 8 saved and 32 raised, the mask is 29: 8 comes back, 32 stays, and the result is 40.
  // Nothing is raised anew for the caller's flags.
  fesetexceptflag(&f, all_flags & ~raised);
}

i32 __f95_ieee_unordered_s(float x, float y) noexcept { return ieee::is_nan(x) || ieee::is_nan(y); }
i32 __f95_ieee_unordered_d(double x, double y) noexcept {
  return ieee::is_nan(x) || ieee::is_nan(y);
}
// The sign is removed first because the NaN test expects a magnitude; a NaN with its sign bit set
// counts as well.
i32 __f95_ieee_unordered_q(quadruple x, quadruple y) noexcept {
  return quad::is_nan_magnitude(magnitude(quad::load(&x))) ||
         quad::is_nan_magnitude(magnitude(quad::load(&y)));
}

i32 __f95_ieee_isfinite_s(float x) noexcept { return finite(x); }
i32 __f95_ieee_isfinite_d(double x) noexcept { return finite(x); }
i32 __f95_ieee_isfinite_q(const quadruple* x) noexcept {
  return quad::exponent_of(quad::load(x)) != quad::max_exponent;
}

i32 __f95_ieee_isnormal_s(float x) noexcept { return normal(x); }
i32 __f95_ieee_isnormal_d(double x) noexcept { return normal(x); }
i32 __f95_ieee_isnormal_q(const quadruple* x) noexcept {
  const u128 v = quad::load(x);
  const i32 e = quad::exponent_of(v);
  return magnitude(v) == 0 || (e != 0 && e != quad::max_exponent);
}

// The sign is passed separately because the class code does not carry it: -0.0 gives fp_zero with
// the sign set, hence class 6.
i32 __f95_ieee_class_s(float x) noexcept { return class_of(fp_classf(x), ieee::sign_bit(x)); }
i32 __f95_ieee_class_d(double x) noexcept { return class_of(fp_class(x), ieee::sign_bit(x)); }

// Every NaN has a class: quiet when fraction bit 111 is set.
i32 __f95_ieee_class_q(const quadruple* x) noexcept {
  const u128 v = quad::load(x);
  const bool negative = v & quad::sign_bit;
  const i32 e = quad::exponent_of(v);
  // The order matters: zero also has exponent field 0 and would pass for a denormal if the next
  // test came first.
  if (magnitude(v) == 0) return negative ? negative_zero : positive_zero;
  if (e == 0) return negative ? negative_denormal : positive_denormal;
  if (e != quad::max_exponent) return negative ? negative_normal : positive_normal;
  // Only infinities and NaNs get here, and an infinity is the one with an empty fraction.
  if ((v & quad::fraction_mask) == 0) return negative ? negative_inf : positive_inf;
  return (v & quad::quiet_bit) ? quiet_nan : signaling_nan;
}

// Bit patterns only: the signalling NaNs stay signalling.
float __f95_value_s(i32 cls) noexcept {
  return ieee::from_bits<float>(known_class(cls) ? value4_bits[cls] : 0);
}
double __f95_value_d(i32 cls) noexcept {
  return ieee::from_bits<double>(known_class(cls) ? value8_bits[cls] : 0);
}
// Returns through a pointer, unlike the two narrower kinds; an unknown class stores +0.
void __f95_value_q(quadruple* result, i32 cls) noexcept {
  quad::store(result, known_class(cls) ? value16_bits[cls] : 0);
}

}  // extern "C"
