// The operators of long_double: each operand is turned into a quadruple,
// the binary128 routine does the work, the result is turned back.
#include "long_double.h"

namespace varn::real16 {

// The routine fills a quadruple, low half first, and from_quadruple reverses it into w[0] to w[3].
// An integer of up to 64 bits fits the 113-bit significand, so the integer constructors need no
// rounding.
long_double::long_double(int i) noexcept {
  quadruple r;
  _Qitoq(&r, i);
  *this = from_quadruple(r);
}

long_double::long_double(long long i) noexcept {
  quadruple r;
  _Qlltoq(&r, i);
  *this = from_quadruple(r);
}

long_double::long_double(unsigned long long u) noexcept {
  quadruple r;
  _Qulltoq(&r, u);
  *this = from_quadruple(r);
}

// Every finite double, subnormals included, has an exact binary128 value, so widening needs no
// rounding.
long_double::long_double(double d) noexcept {
  quadruple r;
  _Qdtoq(&r, &d);
  *this = from_quadruple(r);
}

namespace {

using binary_routine = void (*)(quadruple*, const quadruple*, const quadruple*) noexcept;
using compare_routine = int (*)(const quadruple*, const quadruple*) noexcept;

inline long_double apply(binary_routine f, const long_double& a, const long_double& b) noexcept {
  const quadruple qa = to_quadruple(a), qb = to_quadruple(b);
  quadruple r;
  f(&r, &qa, &qb);
  return from_quadruple(r);
}

// The routines answer with an int, and any nonzero value counts as true.
inline bool test(compare_routine f, const long_double& a, const long_double& b) noexcept {
  const quadruple qa = to_quadruple(a), qb = to_quadruple(b);
  return f(&qa, &qb) != 0;
}

}  // namespace

// The right side is worked out in full before *this is overwritten, so b may be the same object: x
// /= x divides the old value by itself.
long_double& long_double::operator+=(const long_double& b) noexcept { return *this = *this + b; }
long_double& long_double::operator-=(const long_double& b) noexcept { return *this = *this - b; }
long_double& long_double::operator*=(const long_double& b) noexcept { return *this = *this * b; }
long_double& long_double::operator/=(const long_double& b) noexcept { return *this = *this / b; }

long_double::operator int() const noexcept {
  const quadruple q = to_quadruple(*this);
  return _Qqtoi(&q);
}

long_double::operator long long() const noexcept {
  const quadruple q = to_quadruple(*this);
  return _Qqtoll(&q);
}

long_double::operator unsigned long long() const noexcept {
  const quadruple q = to_quadruple(*this);
  return _Qqtoull(&q);
}

long_double::operator double() const noexcept {
  const quadruple q = to_quadruple(*this);
  return _Qqtod(&q);
}

// Each relation calls its own routine instead of negating another: in IEEE arithmetic a NaN makes
// both a < b and a >= b false, so !(a < b) cannot stand in for a >= b.
bool operator==(const long_double& a, const long_double& b) noexcept { return test(_Qeq, a, b); }
bool operator!=(const long_double& a, const long_double& b) noexcept { return test(_Qne, a, b); }
bool operator<(const long_double& a, const long_double& b) noexcept { return test(_Qlt, a, b); }
bool operator<=(const long_double& a, const long_double& b) noexcept { return test(_Qle, a, b); }
bool operator>(const long_double& a, const long_double& b) noexcept { return test(_Qgt, a, b); }
bool operator>=(const long_double& a, const long_double& b) noexcept { return test(_Qge, a, b); }


long_double sqrtl(const long_double& x) noexcept {
  const quadruple q = to_quadruple(x);
  // The root comes back as a __float128; memcpy carries its 16 bytes over with no numeric
  // conversion, the reverse of to_carrier.
  const __float128 r = __Qsqrt(&q);
  quadruple rq;
  std::memcpy(&rq, &r, sizeof rq);
  return from_quadruple(rq);
}

}  // namespace varn::real16
