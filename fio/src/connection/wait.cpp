#include "statements.h"

// Every transfer completes within its statement, so there is nothing to
// wait for.
extern "C" i32 __f95_wait(void) noexcept { return 0; }
