// Compiling FORMAT text at run time, as a program that builds its formats
// does before every statement.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "format.h"

namespace {

const source_location here = {25, 1, "bench.f90"};

void parse(benchmark::State& state, const std::string& text) {
  const i32 len = static_cast<i32>(text.size());
  for (auto _ : state) {
    i32* fmt;
    i32* counters;
    if (__f90_parse_format(&fmt, &counters, 1, &here, text.data(), len, 0) != 0) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(fmt);
    std::free(fmt);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * len);
}

// Ten descriptors of the usual kinds.
void typical(benchmark::State& state) {
  parse(state, "(1X,I5,2X,A10,F10.3,E12.4,I3,L2,A,G14.6)");
}
BENCHMARK(typical);

// A thousand descriptors: the buffers grow past their first allocation.
void thousand(benchmark::State& state) {
  static const std::string text = [] {
    const char* units[] = {"I5", "F10.3", "A8", "2X", "ES12.4E2", "3(I2,:)", "'x='", "TR2", "L1",
                           "G14.6"};
    std::string t = "(";
    for (int k = 0; k < 1000; ++k) {
      if (k) t += ',';
      t += units[k % 10];
    }
    return t + ")";
  }();
  parse(state, text);
}
BENCHMARK(thousand);

}  // namespace
