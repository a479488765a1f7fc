// The REAL*16 elementary functions beside their libquadmath peers, on the
// same 4096 operands of each operand set of the accuracy harness. Names are
// quad_<function>/set<N>/varn and .../quadmath; the label names the set.
// The COMPLEX*32 functions (quad_cexp ...) are called through their entries
// as compiled code calls them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "quad_harness.h"

namespace {

using namespace quad_harness;

constexpr size_t kOperands = 4096;

// Value is long_double for ours, __float128 for libquadmath's.
template <class Value>
void run(benchmark::State& state, const function_case* f, const operand_set* set,
         std::shared_ptr<const std::vector<operand>> ops) {
  state.SetLabel(set->name);
  std::vector<Value> xs, ys;
  for (const auto& op : *ops) {
    if constexpr (std::is_same_v<Value, long_double>) {
      xs.push_back(to_ld(op.x));
      ys.push_back(to_ld(op.y));
    } else {
      xs.push_back(to_f128(op.x));
      ys.push_back(to_f128(op.y));
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    Value r;
    if constexpr (std::is_same_v<Value, long_double>)
      r = f->varn(xs[i], ys[i]);
    else
      r = f->quadmath(xs[i], ys[i]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kOperands - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

// Value is ldcomplex for ours, __complex128 for libquadmath's.
template <class Value>
void run_complex(benchmark::State& state, const complex_case* f, const operand_set* set,
                 std::shared_ptr<const std::vector<operand>> ops) {
  state.SetLabel(set->name);
  std::vector<Value> zs, ws;
  for (const auto& op : *ops) {
    if constexpr (std::is_same_v<Value, ldcomplex>) {
      zs.push_back({to_ld(op.x), to_ld(op.y)});
      ws.push_back({to_ld(op.u), to_ld(op.v)});
    } else {
      Value z, w;
      __real__ z = to_f128(op.x);
      __imag__ z = to_f128(op.y);
      __real__ w = to_f128(op.u);
      __imag__ w = to_f128(op.v);
      zs.push_back(z);
      ws.push_back(w);
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    Value r;
    if constexpr (std::is_same_v<Value, ldcomplex>)
      r = f->varn(zs[i], ws[i]);
    else
      r = f->quadmath(zs[i], ws[i]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kOperands - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

const bool registered = [] {
  for (const auto& f : functions()) {
    for (size_t s = 0; s < f.sets.size(); ++s) {
      auto ops = std::make_shared<const std::vector<operand>>(draw_operands(f.sets[s], kOperands, 4242 + s));
      const std::string base = "quad_" + f.name + "/set" + std::to_string(s);
      benchmark::RegisterBenchmark((base + "/varn").c_str(), run<long_double>, &f, &f.sets[s], ops);
      benchmark::RegisterBenchmark((base + "/quadmath").c_str(), run<__float128>, &f, &f.sets[s], ops);
    }
  }
  for (const auto& f : complex_functions()) {
    for (size_t s = 0; s < f.sets.size(); ++s) {
      auto ops = std::make_shared<const std::vector<operand>>(draw_operands(f.sets[s], kOperands, 4343 + s));
      const std::string base = "quad_" + f.name + "/set" + std::to_string(s);
      benchmark::RegisterBenchmark((base + "/varn").c_str(), run_complex<ldcomplex>, &f, &f.sets[s], ops);
      benchmark::RegisterBenchmark((base + "/quadmath").c_str(), run_complex<__complex128>, &f, &f.sets[s], ops);
    }
  }
  return true;
}();

}  // namespace
