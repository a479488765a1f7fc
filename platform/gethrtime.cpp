/*
 * Folds the monotonic clock's two fields into one count.
 */
#include "platform.h"

#include <ctime>

hrtime_t gethrtime(void) noexcept {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 5 ns give 2000000005.
  return static_cast<hrtime_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
