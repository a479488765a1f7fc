// The class of a REAL(4) or REAL(8) value from its bits; the sign is
// ignored. A NaN is quiet when its top fraction bit is set.
#include "ieee_bits.h"
#include "rederor.h"

namespace {

template <class F>
int classify(F x) noexcept {
  const int field = ieee::exponent_field(x);
  const auto fraction = ieee::to_bits(x) & ieee::fraction_mask<F>;
  if (field == 0) return fraction == 0 ? fp_zero : fp_subnormal;
  if (field != ieee::max_field<F>) return fp_normal;
  if (fraction == 0) return fp_infinity;
  return fraction >> (ieee::format<F>::fraction_bits - 1) ? fp_quiet : fp_signaling;
}

}  // namespace

int fp_class(double x) noexcept { return classify(x); }
int fp_classf(float x) noexcept { return classify(x); }
