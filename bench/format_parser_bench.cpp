// Compiling FORMAT text at run time, as a program that builds its formats
// does before every statement.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "format.h"

namespace {

const source_location here = {25, 1, "bench.f90"};

void parse(benchmark::State& state, const void* fmt, i32 len, i32 rank, i64 chars) {
  for (auto _ : state) {
    i32* block;
    i32* counters;
    if (__f90_parse_format(&block, &counters, 1, &here, fmt, len, rank) != 0) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * chars);
}

void parse_text(benchmark::State& state, const std::string& text) {
  parse(state, text.data(), static_cast<i32>(text.size()), 0, static_cast<i64>(text.size()));
}

// Ten descriptors of the usual kinds.
void FormatParseTypical(benchmark::State& state) {
  parse_text(state, "(1X,I5,2X,A10,F10.3,E12.4,I3,L2,A,G14.6)");
}
BENCHMARK(FormatParseTypical);

// The same text held in a character array of 8-character elements.
void FormatParseTypicalArray(benchmark::State& state) {
  static const std::string text = [] {
    std::string t = "(1X,I5,2X,A10,F10.3,E12.4,I3,L2,A,G14.6)";
    t.resize((t.size() + 7) / 8 * 8, ' ');
    return t;
  }();
  const std::vector<i64> head = {reinterpret_cast<i64>(text.data()),
                                 static_cast<i64>(text.size() / 8), 8};
  parse(state, head.data(), 8, 1, static_cast<i64>(text.size()));
}
BENCHMARK(FormatParseTypicalArray);

// A thousand descriptors: the buffers grow past their first allocation.
void FormatParseThousand(benchmark::State& state) {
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
  parse_text(state, text);
}
BENCHMARK(FormatParseThousand);

// Groups nested a thousand deep.
void FormatParseDeepGroups(benchmark::State& state) {
  static const std::string text = "(" + std::string(500, '(') + [] {
    std::string t;
    for (int k = 0; k < 500; ++k) t += "2(";
    return t;
  }() + "I1" + std::string(1001, ')');
  parse_text(state, text);
}
BENCHMARK(FormatParseDeepGroups);

// A bad format under error return: the failure path frees everything.
void FormatParseBadFormat(benchmark::State& state) {
  const std::string text = "(1X,I5,2X,A10,W)";
  for (auto _ : state) {
    i32* block;
    i32* counters;
    benchmark::DoNotOptimize(__f90_parse_format(&block, &counters, 1, &here, text.data(),
                                                static_cast<i32>(text.size()), 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatParseBadFormat);

}  // namespace
