// REAL*16 values to and from the x87 extended format, and the sign flip of
// one (x86quadsrc/x87_storage.cpp): the library's own, not installed.
#pragma once
#include "base_conversion.h"

quadruple ldouble2quadruple(long double x) noexcept;
long double quadruple2ldouble(quadruple q) noexcept;
quadruple unary_minus(quadruple q) noexcept;
