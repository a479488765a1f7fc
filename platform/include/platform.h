// Host interfaces that this machine does not provide, supplied by the
// project's own stand-ins.
#pragma once

extern "C" {
// Monotonic clock in nanoseconds from an arbitrary origin.
using hrtime_t = long long;
hrtime_t gethrtime(void) noexcept;
}
