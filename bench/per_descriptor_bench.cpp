// A record of ten edit descriptors written to a regular file, a statement
// per iteration: through the per-descriptor entries, as compiled code
// drives a format with run-time expressions, and through the same format
// parsed once, with the item entries.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench_units.h"
#include "io.h"
#include "per_descriptor.h"
#include "scratch_dir.h"

namespace {

// Writes one and the same record in two ways, so that the difference in time is the cost of
// driving the format. One loop makes a call for each edit descriptor, passing widths and item
// addresses; the other parses the format before the loop and passes only the items. Both start and
// end a statement around a block built anew in each iteration.
const source_location where = {25, 1, "bench.f90"};

// Only the parsed variant reads this text; the calls in per_descriptor_record repeat it by hand,
// so a change must be made in both. T40 leaves columns 34 to 39 blank, and the record ends at
// column 54.
constexpr const char* record_format = "(I6,1X,I8.3,'ab',A5,L2,Z9,T40,I12,A3)";

struct values {
  i32 a = -4711, b = 42, flag = 1, bits = 0xBEEF;
  i32 big = 2000000000;
  char name[6] = "hello", tail[4] = "xyz";
};

void count(benchmark::State& state) {
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void per_descriptor_record(benchmark::State& state) {
  enter_scratch_dir();
  const i64 unit = bench_unit::per_descriptor_record;
  values v;
  for (auto _ : state) {
    // No parsed words or counters: the flag tells the statement that the descriptors arrive as
    // calls.
    fmt_stmt s = {unit, FMT_PER_DESCRIPTOR, &where, {0, nullptr, nullptr}, nullptr, {}};
    __f90_ssfw(&s);
    __f95_Iwm(6, &s, 6, 1, item_type::integer4, &v.a, 4);
    __f95_Xn(6, &s, 1);
    // I8.3: width 8 and at least three digits, so 42 is written as 042 after five blanks.
    __f95_Iwm(6, &s, 8, 3, item_type::integer4, &v.b, 4);
    __f95_Str(6, &s, "ab", 2);
    // Length 5 leaves out the terminating null of the six-byte array.
    __f95_Aw(6, &s, 5, item_type::character, v.name, 5);
    __f95_Lw(6, &s, 2, item_type::logical4, &v.flag, 4);
    __f95_Zwm(6, &s, 9, 1, item_type::integer4, &v.bits, 4);
    __f95_Tn(6, &s, 40);
    __f95_Iwm(6, &s, 12, 1, item_type::integer4, &v.big, 4);
    __f95_Aw(6, &s, 3, item_type::character, v.tail, 3);
    __f95_Endfmt(6, &s, 0);
    __f90_esfw(&s);
  }
  count(state);
  __f90_close(0x4, unit, &where);
}
BENCHMARK(per_descriptor_record);

void parsed_record(benchmark::State& state) {
  enter_scratch_dir();
  const i64 unit = bench_unit::parsed_record;
  i32* words = nullptr;
  i32* counters = nullptr;
  if (__f90_parse_format(&words, &counters, 1, &where, record_format,
                         static_cast<i32>(strlen(record_format)), 0))
    abort();
  values v;
  for (auto _ : state) {
    fmt_stmt s = {unit, 0, &where, {0, words, counters}, nullptr, {}};
    __f90_ssfw(&s);
    // Seven item calls stand for ten descriptors: 1X, 'ab' and T40 take no item and come from the
    // parsed format.
    __f90_sfw_i4(&s, v.a);
    __f90_sfw_i4(&s, v.b);
    __f90_sfw_ch(&s, v.name, 5);
    __f90_sfw_l4(&s, v.flag);
    __f90_sfw_i4(&s, v.bits);
    __f90_sfw_i4(&s, v.big);
    __f90_sfw_ch(&s, v.tail, 3);
    __f90_esfw(&s);
  }
  count(state);
  // Freed only after the loop, because every statement block points to these words.
  free(words);
  __f90_close(0x4, unit, &where);
}
BENCHMARK(parsed_record);

}  // namespace
