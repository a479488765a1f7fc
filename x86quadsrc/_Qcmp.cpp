// Binary128 comparisons. A NaN operand makes the pair unordered; zeros of
// either sign are equal.
#include "quad_arith.h"

using namespace varn::quad;

namespace {

inline bool unordered(u128 a, u128 b) noexcept {
  return is_nan_magnitude(a & ~sign_bit) || is_nan_magnitude(b & ~sign_bit);
}

inline bool equal(u128 a, u128 b) noexcept {
  return a == b || ((a | b) & ~sign_bit) == 0;
}

// a < b for ordered operands: a negative value is below any other sign;
// among negatives the larger magnitude is the smaller value.
inline bool less(u128 a, u128 b) noexcept {
  if (((a | b) & ~sign_bit) == 0) return false;
  const bool na = (a & sign_bit) != 0, nb = (b & sign_bit) != 0;
  if (na != nb) return na;
  return na ? a > b : a < b;
}

}  // namespace

extern "C" {

int _Qeq(const quadruple* a, const quadruple* b) noexcept {
  const u128 x = load(a), y = load(b);
  return !unordered(x, y) && equal(x, y);
}

int _Qne(const quadruple* a, const quadruple* b) noexcept {
  const u128 x = load(a), y = load(b);
  return unordered(x, y) || !equal(x, y);
}

int _Qlt(const quadruple* a, const quadruple* b) noexcept {
  const u128 x = load(a), y = load(b);
  return !unordered(x, y) && less(x, y);
}

int _Qle(const quadruple* a, const quadruple* b) noexcept {
  const u128 x = load(a), y = load(b);
  return !unordered(x, y) && !less(y, x);
}

int _Qgt(const quadruple* a, const quadruple* b) noexcept {
  const u128 x = load(a), y = load(b);
  return !unordered(x, y) && less(y, x);
}

int _Qge(const quadruple* a, const quadruple* b) noexcept {
  const u128 x = load(a), y = load(b);
  return !unordered(x, y) && !less(x, y);
}

}  // extern "C"
