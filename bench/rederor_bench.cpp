// The companion library's REAL(8) and REAL(4) decimal conversions against
// the C++ library's on the same values: 17 significant digits to nearest,
// and reading digit strings of 17 to 40 digits back.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "rederor.h"

namespace {

constexpr size_t kCount = 4096;

// Normal values of both signs, built once and shared, so that the record and text conversions work
// on identical input. The redraw loop rejects the exponent fields of zeros, subnormals, infinities
// and NaNs.
const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(17);
    std::vector<double> r(kCount);
    for (auto& x : r) {
      u64 b;
      do b = rng(); while (((b >> 52) & 0x7ff) == 0x7ff || ((b >> 52) & 0x7ff) == 0);
      std::memcpy(&x, &b, 8);
    }
    return r;
  }();
  return v;
}

// n significant digits in rounding direction r (0 nearest, 2 upward).
template <u32 r, i32 n>
void double_to_decimal_n(benchmark::State& state) {
  const auto& v = values();
  decimal_conversion_mode mode = {r, 1, n};
  decimal_record rec;
  u32 ex;
  size_t i = 0;
  for (auto _ : state) {
    double_to_decimal(&v[i++ & (kCount - 1)], &mode, &rec, &ex);
    benchmark::DoNotOptimize(rec);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(double_to_decimal_n<0, 17>)->Name("double_to_decimal_17");

// Scientific form with p digits after the point: p + 1 significant digits.
template <int p>
void to_chars_precision(benchmark::State& state) {
  const auto& v = values();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    // With p = 16 the longest text is a sign, 17 digits, the point and an exponent such as e-308,
    // 24 characters in all, so the buffer never runs out.
    auto r = std::to_chars(buf, buf + sizeof buf, v[i++ & (kCount - 1)], std::chars_format::scientific, p);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(to_chars_precision<16>)->Name("to_chars_precision_16");

// The same 17-digit values as records and as text; a record without the
// more-digits mark is the text as it stands.
struct decimal_inputs {
  std::vector<decimal_record> records;
  std::vector<std::string> texts;
  // Fills both vectors in the order of values(), so that records[k] and texts[k] stand for the
  // same double. The indexing in the timed loops needs exactly kCount entries in each.
  decimal_inputs() {
    decimal_conversion_mode mode = {0, 1, 17};
    for (double x : values()) {
      decimal_record r;
      u32 ex;
      double_to_decimal(&x, &mode, &r, &ex);
      // Rounding to 17 digits usually leaves a remainder, which the mark would report. Clearing it
      // makes the record mean exactly its digits, as the text does.
      r.more = 0;
      records.push_back(r);
      char buf[64];
      auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 16);
      // to_chars writes no terminating null, so the end of the text has to come from res.ptr.
      texts.emplace_back(buf, res.ptr);
    }
  }
};

// Built on the first call; the callers below fetch it before their timed loop starts.
const decimal_inputs& inputs() {
  static const decimal_inputs d;
  return d;
}

template <class T>
void to_binary(benchmark::State& state, const std::vector<decimal_record>& records) {
  decimal_conversion_mode mode = {0, 1, 0};
  T x;
  u32 ex;
  size_t i = 0;
  for (auto _ : state) {
    // The size of T picks the entry at compile time. The branch not taken is discarded, which it
    // must be, since &x would have the wrong pointer type for it.
    if constexpr (sizeof(T) == 8)
      decimal_to_double(&x, &mode, &records[i++ & (kCount - 1)], &ex);
    else
      decimal_to_single(&x, &mode, &records[i++ & (kCount - 1)], &ex);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class T>
void from_chars_of(benchmark::State& state, const std::vector<std::string>& texts) {
  T x;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & (kCount - 1)];
    // from_chars leaves x unchanged when the value is out of range, so the texts have to stay
    // within the range of T.
    auto r = std::from_chars(t.data(), t.data() + t.size(), x);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

void decimal_to_double_17(benchmark::State& state) { to_binary<double>(state, inputs().records); }
BENCHMARK(decimal_to_double_17);

void from_chars_17(benchmark::State& state) { from_chars_of<double>(state, inputs().texts); }
BENCHMARK(from_chars_17);

// n random significant digits of a value between 1e-300 and 1e300, as a
// record and as the text "<digits>e<exponent>" that names the same value.
// With `marked`, the record carries the more-digits mark and the text a
// nonzero digit more.
struct long_inputs {
  std::vector<decimal_record> records;
  std::vector<std::string> texts;
  // top is the power of ten just above the value and runs from top_min to top_min + top_span - 1.
  // The seed depends on n and marked, so each combination gets its own repeatable digits.
  long_inputs(int n, bool marked, int top_min, int top_span) {
    std::mt19937_64 rng(static_cast<u64>(n) * 2 + marked);
    for (size_t k = 0; k < kCount; ++k) {
      decimal_record r;
      // Clears the fields that are not set below, along with the digit positions after the first
      // n.
      std::memset(&r, 0, sizeof r);
      r.fpclass = fp_normal;
      // The first digit is 1 to 9, never 0, so that all n digits are significant.
      for (int j = 0; j < n; ++j) r.ds[j] = static_cast<char>('0' + (j == 0 ? 1 + rng() % 9 : rng() % 10));
      r.ndigits = n;
      // The digits count as an integer times 10^exponent, so subtracting n puts the value between
      // 10^(top-1) and 10^top. With n = 17 and top = 5 the exponent is -12, which leaves five
      // digits before the point.
      r.exponent = top_min + static_cast<int>(rng() % static_cast<u64>(top_span)) - n;
      r.more = marked;
      records.push_back(r);
      std::string t(r.ds, static_cast<size_t>(n));
      int e = r.exponent;
      // The appended digit makes the integer ten times larger, so the exponent drops by one:
      // digits 123 with exponent 4 become 1231e3, slightly above 123e4, as the mark says of the
      // record.
      if (marked) {
        t += '1';
        --e;
      }
      texts.push_back(t + "e" + std::to_string(e));
    }
  }
};

// Each pair of n and marked has its own slot, 2n + marked, so n must stay below 64; 40 digits use
// slot 80. An empty slot is filled at first use and kept, because a benchmark function can be run
// several times. Here top runs from -300 to 299, well within the normal doubles. Filling is not
// synchronized, so calls must come from one thread at a time.
const long_inputs& long_double_inputs(int n, bool marked) {
  static std::vector<std::unique_ptr<long_inputs>> cache(2 * 64);
  auto& slot = cache[static_cast<size_t>(2 * n + marked)];
  if (!slot) slot = std::make_unique<long_inputs>(n, marked, -300, 600);
  return *slot;
}
// Needs a cache apart from that of long_double_inputs, since the same n and marked give the same
// slot number for another range. With top from -36 to 35 the values lie between 1e-37 and 1e35,
// all normal floats.
const long_inputs& long_single_inputs(int n, bool marked) {
  static std::vector<std::unique_ptr<long_inputs>> cache(2 * 64);
  auto& slot = cache[static_cast<size_t>(2 * n + marked)];
  if (!slot) slot = std::make_unique<long_inputs>(n, marked, -36, 72);
  return *slot;
}

// Arguments: the number of digits, and 1 for the mark.
void decimal_to_double_digits(benchmark::State& state) {
  to_binary<double>(state, long_double_inputs(static_cast<int>(state.range(0)), state.range(1)).records);
}
void from_chars_double_digits(benchmark::State& state) {
  from_chars_of<double>(state, long_double_inputs(static_cast<int>(state.range(0)), state.range(1)).texts);
}
void decimal_to_single_digits(benchmark::State& state) {
  to_binary<float>(state, long_single_inputs(static_cast<int>(state.range(0)), state.range(1)).records);
}
void from_chars_single_digits(benchmark::State& state) {
  from_chars_of<float>(state, long_single_inputs(static_cast<int>(state.range(0)), state.range(1)).texts);
}
// Applied to both the record and the text benchmark, so that their results pair up line by line.
// Any integer of 19 digits fits in 64 bits, while one of 20 may not.
void digit_counts(benchmark::internal::Benchmark* b) {
  for (int n : {17, 19, 20, 25, 30, 36, 40}) b->Args({n, 0});
  b->Args({17, 1});
  b->Args({36, 1});
}
void single_digit_counts(benchmark::internal::Benchmark* b) {
  for (int n : {9, 20, 36, 40}) b->Args({n, 0});
  b->Args({9, 1});
}
BENCHMARK(decimal_to_double_digits)->Apply(digit_counts);
BENCHMARK(from_chars_double_digits)->Apply(digit_counts);
BENCHMARK(decimal_to_single_digits)->Apply(single_digit_counts);
BENCHMARK(from_chars_single_digits)->Apply(single_digit_counts);

// The same values in the other directions and at other lengths, and REAL(4).
BENCHMARK(double_to_decimal_n<2, 17>)->Name("double_to_decimal_17_upward");
// Six significant digits match to_chars_precision<5>, which writes one digit before the point and
// five after it.
BENCHMARK(double_to_decimal_n<0, 6>)->Name("double_to_decimal_6");
BENCHMARK(to_chars_precision<5>)->Name("to_chars_precision_5");

// Like values(), but from the low 32 bits of each draw and with the 8-bit exponent field tested
// against 0 and 255.
const std::vector<float>& single_values() {
  static const std::vector<float> v = [] {
    std::mt19937_64 rng(9);
    std::vector<float> r(kCount);
    for (auto& x : r) {
      u32 b;
      do b = static_cast<u32>(rng()); while (((b >> 23) & 0xff) == 0xff || ((b >> 23) & 0xff) == 0);
      std::memcpy(&x, &b, 4);
    }
    return r;
  }();
  return v;
}

void single_to_decimal_9(benchmark::State& state) {
  const auto& v = single_values();
  decimal_conversion_mode mode = {0, 1, 9};
  decimal_record rec;
  u32 ex;
  size_t i = 0;
  for (auto _ : state) {
    single_to_decimal(&v[i++ & (kCount - 1)], &mode, &rec, &ex);
    benchmark::DoNotOptimize(rec);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(single_to_decimal_9);

void decimal_to_single_9(benchmark::State& state) {
  static const std::vector<decimal_record> records = [] {
    std::vector<decimal_record> r;
    decimal_conversion_mode mode = {0, 1, 9};
    for (float x : single_values()) {
      decimal_record d;
      u32 ex;
      single_to_decimal(&x, &mode, &d, &ex);
      // Without the mark the record is exactly its nine digits, which are enough to identify any
      // float.
      d.more = 0;
      r.push_back(d);
    }
    return r;
  }();
  decimal_conversion_mode mode = {0, 1, 9};
  float x;
  u32 ex;
  size_t i = 0;
  for (auto _ : state) {
    decimal_to_single(&x, &mode, &records[i++ & (kCount - 1)], &ex);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decimal_to_single_9);

// Short decimal fields as a program reads them: 1 to 6 digits, a few places
// after the point.
void decimal_to_double_short(benchmark::State& state) {
  static const std::vector<decimal_record> records = [] {
    std::mt19937_64 rng(6);
    std::vector<decimal_record> r(kCount);
    for (auto& d : r) {
      std::memset(&d, 0, sizeof d);
      d.fpclass = fp_normal;
      int n = 1 + static_cast<int>(rng() % 6);
      for (int j = 0; j < n; ++j) d.ds[j] = static_cast<char>('0' + (j == 0 ? 1 + rng() % 9 : rng() % 10));
      d.ndigits = n;
      // The exponent is 0 to -3 whatever the digit count, so 125 with -2 is 1.25 and a lone 5 with
      // -3 is 0.005.
      d.exponent = -static_cast<int>(rng() % 4);
    }
    return r;
  }();
  decimal_conversion_mode mode = {0, 1, 0};
  double x;
  u32 ex;
  size_t i = 0;
  for (auto _ : state) {
    decimal_to_double(&x, &mode, &records[i++ & (kCount - 1)], &ex);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decimal_to_double_short);

}  // namespace
