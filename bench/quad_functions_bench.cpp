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

// The arguments of an operand as each side takes them.
void arguments(const operand& op, long_double& a, long_double& b) {
  a = to_ld(op.x);
  b = to_ld(op.y);
}
void arguments(const operand& op, __float128& a, __float128& b) {
  a = to_f128(op.x);
  b = to_f128(op.y);
}
void arguments(const operand& op, ldcomplex& z, ldcomplex& w) {
  z = {to_ld(op.x), to_ld(op.y)};
  w = {to_ld(op.u), to_ld(op.v)};
}
void arguments(const operand& op, __complex128& z, __complex128& w) {
  __real__ z = to_f128(op.x);
  __imag__ z = to_f128(op.y);
  __real__ w = to_f128(op.u);
  __imag__ w = to_f128(op.v);
}

// Case is a function_case or a complex_case; Value is the type of ours
// (long_double, ldcomplex) or libquadmath's (__float128, __complex128).
template <class Case, class Value, bool ours>
void run(benchmark::State& state, const Case* f, const operand_set* set,
         std::shared_ptr<const std::vector<operand>> ops) {
  state.SetLabel(set->name);
  std::vector<Value> as(ops->size()), bs(ops->size());
  for (size_t k = 0; k < ops->size(); ++k) arguments((*ops)[k], as[k], bs[k]);
  size_t i = 0;
  for (auto _ : state) {
    if constexpr (ours) {
      auto r = f->varn(as[i], bs[i]);
      benchmark::DoNotOptimize(r);
    } else {
      auto r = f->quadmath(as[i], bs[i]);
      benchmark::DoNotOptimize(r);
    }
    i = (i + 1) & (kOperands - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Case, class Ours, class Peer>
void register_cases(const std::vector<Case>& cases, unsigned long seed) {
  for (const auto& f : cases) {
    for (size_t s = 0; s < f.sets.size(); ++s) {
      auto ops = std::make_shared<const std::vector<operand>>(draw_operands(f.sets[s], kOperands, seed + s));
      const std::string base = "quad_" + f.name + "/set" + std::to_string(s);
      benchmark::RegisterBenchmark((base + "/varn").c_str(), run<Case, Ours, true>, &f, &f.sets[s], ops);
      benchmark::RegisterBenchmark((base + "/quadmath").c_str(), run<Case, Peer, false>, &f, &f.sets[s], ops);
    }
  }
}

const bool registered = [] {
  register_cases<function_case, long_double, __float128>(functions(), 4242);
  register_cases<complex_case, ldcomplex, __complex128>(complex_functions(), 4343);
  return true;
}();

}  // namespace
