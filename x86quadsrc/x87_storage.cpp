// The storage conversions between the x87 extended format and binary128,
// and the sign flip of a binary128 value.
#include <cstring>

#include "base_conversion.h"
#include "x87_storage.h"

namespace {

constexpr u64 kLow48 = (u64{1} << 48) - 1;

}  // namespace

quadruple ldouble2quadruple(long double x) noexcept {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &x, sizeof bytes);
  u64 significand;
  u16 sign_exponent;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&sign_exponent, bytes + 8, 2);
  // Significand bits 62..0 become fraction bits 111..49; the explicit
  // integer bit has no place in binary128.
  return {(significand & 0x7fff) << 49, (u64{sign_exponent} << 48) | ((significand >> 15) & kLow48)};
}

long double quadruple2ldouble(quadruple q) noexcept {
  const u16 sign_exponent = static_cast<u16>(q.hi >> 48);
  u64 significand = ((q.hi & kLow48) << 15) | (q.lo >> 49);
  if (sign_exponent & 0x7fff) significand |= u64{1} << 63;
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &sign_exponent, 2);
  long double x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

quadruple unary_minus(quadruple q) noexcept {
  q.hi ^= u64{1} << 63;
  return q;
}
