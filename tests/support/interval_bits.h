// How the INTERVAL input tests show an item: its bounds' bits, lower/upper,
// and whether a call left it as preset (every byte 0x5a).
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "varn.h"

namespace interval_bits {

inline bool untouched(const u8* p, int bound_bytes) {
  for (int i = 0; i < 2 * bound_bytes; ++i)
    if (p[i] != 0x5a) return false;
  return true;
}

inline std::string bounds(const u8* p, int bound_bytes) {
  char b[40];
  if (bound_bytes == 4) {
    u32 lo, hi;
    memcpy(&lo, p, 4);
    memcpy(&hi, p + 4, 4);
    snprintf(b, sizeof b, "%08X/%08X", lo, hi);
  } else if (bound_bytes == 8) {
    u64 lo, hi;
    memcpy(&lo, p, 8);
    memcpy(&hi, p + 8, 8);
    snprintf(b, sizeof b, "%016llX/%016llX", static_cast<unsigned long long>(lo),
             static_cast<unsigned long long>(hi));
  } else {
    // REAL(16): each bound's high word, then its low word
    u64 w[4];
    memcpy(w, p, 32);
    char c[72];
    snprintf(c, sizeof c, "%016llX%016llX/%016llX%016llX", static_cast<unsigned long long>(w[1]),
             static_cast<unsigned long long>(w[0]), static_cast<unsigned long long>(w[3]),
             static_cast<unsigned long long>(w[2]));
    return c;
  }
  return b;
}

// The bounds, or "-" for an item left as preset.
inline std::string shown(const u8* p, int bound_bytes) {
  return untouched(p, bound_bytes) ? "-" : bounds(p, bound_bytes);
}

}  // namespace interval_bits
