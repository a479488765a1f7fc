// What the benchmarks of formatted statements share: a format parsed once,
// as compiled code's table would be, the rate counters, and the INTEGER(4)
// values they write.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "io.h"

namespace formatted_bench {

inline const source_location where = {25, 1, "bench.f90"};

struct parsed {
  i32* words = nullptr;
  i32* counters = nullptr;
  explicit parsed(const char* text) {
    if (__f90_parse_format(&words, &counters, 1, &where, text, static_cast<i32>(strlen(text)), 0))
      abort();
  }
  ~parsed() { free(words); }
  parsed(const parsed&) = delete;
  parsed& operator=(const parsed&) = delete;
};

// The block of an internal-file statement (fmt_internal_stmt or
// fmt_internal_read_stmt) over a CHARACTER variable, as compiled code
// fills it before the start.
template <class Block>
inline Block internal_block(const parsed& f, char* record, i32 len) {
  Block s;
  s.flags = 0;
  s.loc = &where;
  s.reclen = len;
  s.rank = 0;
  s.storage = record;
  s.fmt = {0, f.words, f.counters};
  return s;
}

inline void count(benchmark::State& state, int per_iteration, const char* what = "statements/s") {
  state.counters[what] = benchmark::Counter(
      static_cast<double>(per_iteration) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// Values of one to ten digits, some negative.
inline int value(unsigned i) {
  static const int values[8] = {7, -42, 123456, 2147483647, -1000000, 31337, -2147483647 - 1, 0};
  return values[i % 8] + static_cast<int>(i & 0xF0);
}

// 1024 values whose decimal exponents spread over -30 to 30 (or over the
// range a fixed field holds, -3 to 5), some negative.
template <class T, int low = -30, int high = 30>
inline const std::vector<T>& reals() {
  static const std::vector<T> v = [] {
    std::mt19937_64 g(16);
    std::uniform_real_distribution<double> mantissa(1, 10);
    std::uniform_int_distribution<int> exponent(low, high);
    std::vector<T> out(1024);
    for (T& x : out) x = static_cast<T>((g() & 1 ? -1 : 1) * mantissa(g) * std::pow(10.0, exponent(g)));
    return out;
  }();
  return v;
}

// The record numbers of the direct-access benchmarks' runs: 1 to 200 000,
// or the same shuffled.
constexpr int direct_records = 200000;
inline const std::vector<int>& record_numbers(bool random) {
  static const std::vector<int> in_order = [] {
    std::vector<int> v(direct_records);
    std::iota(v.begin(), v.end(), 1);
    return v;
  }();
  static const std::vector<int> shuffled = [] {
    std::vector<int> v = in_order;
    std::shuffle(v.begin(), v.end(), std::mt19937(35));
    return v;
  }();
  return random ? shuffled : in_order;
}

}  // namespace formatted_bench
