// The companion math library: what libvarn calls of it.
#pragma once

#define REDEROR_EXPORT __attribute__((visibility("default")))

extern "C" {
// At-exit note of the IEEE exception flags raised during the run.
REDEROR_EXPORT void ieee_retrospective_(void) noexcept;
}
