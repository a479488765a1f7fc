// The COMPLEX*32 entries for compiled code: the result's address first,
// then the operands'. Each operand is read whole before the result is
// stored, so the result may overwrite an operand.
#include "complex_functions.h"

using namespace varn::real16;

namespace {

template <class F>
inline void unary(quadcomplex* r, const quadcomplex* z, F f) noexcept {
  store_quadcomplex(r, f(load_quadcomplex(z)));
}

// The integer exponent stays where compiled code put it; it is read once.
template <class I>
inline void integer_power(quadcomplex* r, const quadcomplex* z, const I* n,
                          ldcomplex (*f)(ldcomplex, I) noexcept) noexcept {
  const ldcomplex base = load_quadcomplex(z);
  store_quadcomplex(r, f(base, *n));
}

}  // namespace

VARN_ENTRY void __Wexp(quadcomplex* r, const quadcomplex* z) noexcept { unary(r, z, cexpl); }
VARN_ENTRY void __Wlog(quadcomplex* r, const quadcomplex* z) noexcept { unary(r, z, clogl); }
VARN_ENTRY void __Wsqrt(quadcomplex* r, const quadcomplex* z) noexcept { unary(r, z, csqrtl); }
VARN_ENTRY void __Qcnjg(quadcomplex* r, const quadcomplex* z) noexcept { unary(r, z, conjl); }
VARN_ENTRY void __Wcos(quadcomplex* r, const quadcomplex* z) noexcept { unary(r, z, ccosl); }
VARN_ENTRY void __Wsin(quadcomplex* r, const quadcomplex* z) noexcept { unary(r, z, csinl); }
VARN_ENTRY void __Wcbrt(quadcomplex* r, const quadcomplex* z) noexcept {
  unary(r, z, [](const ldcomplex& v) noexcept { return ___w_cbrt(v); });
}

VARN_ENTRY void __Wpow(quadcomplex* r, const quadcomplex* z, const quadcomplex* w) noexcept {
  const ldcomplex base = load_quadcomplex(z), exponent = load_quadcomplex(w);
  store_quadcomplex(r, cpow_ww(base, exponent));
}
VARN_ENTRY void __Wpowi(quadcomplex* r, const quadcomplex* z, const int* n) noexcept {
  integer_power(r, z, n, cpow_wi);
}
VARN_ENTRY void __Wpowl(quadcomplex* r, const quadcomplex* z, const long long* n) noexcept {
  integer_power(r, z, n, cpow_wl);
}
VARN_ENTRY void __Wpowu8(quadcomplex* r, const quadcomplex* z, const unsigned long long* n) noexcept {
  integer_power(r, z, n, cpow_wu8);
}
