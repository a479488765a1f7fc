/*
 * Does nothing when called: it neither flushes units nor ends the program.
 */
#include "startup.h"

extern "C" void f_exit(void) noexcept {}
