// Digits of 64-bit integers, shared by the integer and real renderings and
// the shortest-digit conversion: decimal ones two at a time, and the digit
// characters of every radix up to 36.
#pragma once
#include <cstring>

#include "varn.h"

namespace varn::digits {

inline constexpr char pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr u64 pow10[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                  10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                  100000000000ull, 1000000000000ull, 10000000000000ull,
                                  100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                  100000000000000000ull, 1000000000000000000ull,
                                  10000000000000000000ull};

// The number of decimal digits of v (1 for 0: v | 1 has as many digits as
// v); 1233 / 4096 is log10(2) from below.
inline int length(u64 v) {
  v |= 1;
  const int t = ((64 - __builtin_clzll(v)) * 1233) >> 12;
  return t + (v >= pow10[t]);
}

// The last two digits of v go before end; v keeps the others.
[[gnu::always_inline]] inline void put_last_pair(char*& end, u32& v) {
  const u32 q = v / 100;
  end -= 2;
  std::memcpy(end, pairs + 2 * (v - 100 * q), 2);
  v = q;
}

// Writes v, below 2^32, as exactly n digits (at most 10) ending just
// before end: two at a time, without a loop.
[[gnu::always_inline]] inline void put_short(char* end, u32 v, int n) {
  switch (n >> 1) {
    case 5: put_last_pair(end, v); [[fallthrough]];
    case 4: put_last_pair(end, v); [[fallthrough]];
    case 3: put_last_pair(end, v); [[fallthrough]];
    case 2: put_last_pair(end, v); [[fallthrough]];
    case 1: put_last_pair(end, v); [[fallthrough]];
    default: break;
  }
  if (n & 1) *--end = static_cast<char>('0' + v);
}

// Writes v as exactly n digits ending just before end; eight digits at a
// time go through 32-bit arithmetic. A value of 32 bits needs no loop.
[[gnu::always_inline]] inline void put(char* end, u32 v, int n) { put_short(end, v, n); }
[[gnu::always_inline]] inline void put(char* end, u64 v, int n) {
  while (n > 10 || (n == 10 && v > 0xFFFFFFFFu)) {
    put_short(end, static_cast<u32>(v % 100000000), 8);
    v /= 100000000;
    end -= 8;
    n -= 8;
  }
  put_short(end, static_cast<u32>(v), n);
}

// The character of each digit value in radixes up to 36: upper-case letters
// from 10 on.
inline constexpr char digit[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The number of digits of a nonzero v in base 2^bits.
template <int bits>
inline int length_pow2(u64 v) {
  return (64 - __builtin_clzll(v) + bits - 1) / bits;
}

// Writes the n digits of v in base 2^bits ending just before end.
template <int bits>
inline void put_pow2(char* end, u64 v, int n) {
  for (int i = 0; i < n; ++i) {
    *--end = digit[v & ((1u << bits) - 1)];
    v >>= bits;
  }
}

}  // namespace varn::digits
