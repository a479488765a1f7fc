/*
 * Does nothing when called: the start-up work is in __f90_init.
 */
#include "startup.h"

extern "C" void f90_init(void) noexcept {}
