// REAL(16) comparisons and arithmetic on values, for real-number editing.
#pragma once
#include "quad_arith.h"

// Lets expressions be nested by passing operands and results by value around the pointer-based
// routines. Hidden visibility keeps these inline copies out of a shared library's exported
// symbols.
#define VARN_Q_WRAPPER inline __attribute__((visibility("hidden")))

VARN_Q_WRAPPER int Q_GT(quadruple a, quadruple b) noexcept { return _Qgt(&a, &b); }
VARN_Q_WRAPPER int Q_GE(quadruple a, quadruple b) noexcept { return _Qge(&a, &b); }
VARN_Q_WRAPPER int Q_LT(quadruple a, quadruple b) noexcept { return _Qlt(&a, &b); }

// Each call rounds separately, so Q_SUB(Q_MUL(a, b), c) can round twice.
VARN_Q_WRAPPER quadruple Q_SUB(quadruple a, quadruple b) noexcept {
  quadruple r;
  _Qsub(&r, &a, &b);
  return r;
}

VARN_Q_WRAPPER quadruple Q_DIV(quadruple a, quadruple b) noexcept {
  quadruple r;
  _Qdiv(&r, &a, &b);
  return r;
}

VARN_Q_WRAPPER quadruple Q_MUL(quadruple a, quadruple b) noexcept {
  quadruple r;
  _Qmul(&r, &a, &b);
  return r;
}

#undef VARN_Q_WRAPPER
