// Bit views of REAL(4) and REAL(8) values. Fields, classes and exponents are
// read from the representation, so none of these touches the flags or
// depends on the rounding direction.
#pragma once
#include <bit>
#include <climits>
#include <cstdint>

namespace ieee {

template <class F>
struct format;

template <>
struct format<float> {
  using bits = std::uint32_t;
  static constexpr int fraction_bits = 23;
  static constexpr int bias = 127;
};

template <>
struct format<double> {
  using bits = std::uint64_t;
  static constexpr int fraction_bits = 52;
  static constexpr int bias = 1023;
};

template <class F>
using bits_of = typename format<F>::bits;

template <class F>
constexpr bits_of<F> sign_mask = bits_of<F>{1} << (sizeof(F) * 8 - 1);
template <class F>
constexpr bits_of<F> fraction_mask = (bits_of<F>{1} << format<F>::fraction_bits) - 1;
template <class F>
constexpr int max_field = 2 * format<F>::bias + 1;

template <class F>
constexpr bits_of<F> to_bits(F x) noexcept {
  return std::bit_cast<bits_of<F>>(x);
}
template <class F>
constexpr F from_bits(bits_of<F> u) noexcept {
  return std::bit_cast<F>(u);
}

template <class F>
constexpr int exponent_field(F x) noexcept {
  return static_cast<int>((to_bits(x) & ~sign_mask<F>) >> format<F>::fraction_bits);
}
template <class F>
constexpr bool is_nan(F x) noexcept {
  return (to_bits(x) & ~sign_mask<F>) > (static_cast<bits_of<F>>(max_field<F>) << format<F>::fraction_bits);
}
template <class F>
constexpr bool is_zero(F x) noexcept {
  return (to_bits(x) & ~sign_mask<F>) == 0;
}
template <class F>
constexpr bool sign_bit(F x) noexcept {
  return (to_bits(x) & sign_mask<F>) != 0;
}
template <class F>
constexpr F magnitude(F x) noexcept {
  return from_bits<F>(to_bits(x) & ~sign_mask<F>);
}
template <class F>
constexpr F with_sign_of(F magnitude_of, F sign_of) noexcept {
  return from_bits<F>((to_bits(magnitude_of) & ~sign_mask<F>) | (to_bits(sign_of) & sign_mask<F>));
}

// The unbiased exponent of the leading bit, subnormals at their true
// exponent; INT_MIN + 1 for a zero and INT_MAX for an infinity or a NaN, as
// the REAL*16 ilogbl has it.
template <class F>
constexpr int exponent_of(F x) noexcept {
  const int field = exponent_field(x);
  if (field == max_field<F>) return INT_MAX;
  if (field != 0) return field - format<F>::bias;
  const bits_of<F> fraction = to_bits(x) & fraction_mask<F>;
  if (fraction == 0) return INT_MIN + 1;
  return static_cast<int>(std::bit_width(fraction)) - 1 - (format<F>::bias - 1) - format<F>::fraction_bits;
}

}  // namespace ieee
