// Accuracy of the REAL*16 functions against MPFR, beside libquadmath's on
// the same operands: per function, operand set and rounding direction, the
// largest and mean error in ulps of the exact value and the share of
// correctly rounded results.
//
//   quad_accuracy [--count N] [--directed M] [--threads T] [--seed S] [function ...]
//   quad_accuracy --probe function X [Y]
//   quad_accuracy --reduction N [--threads T] [--seed S]
//
// --probe shows, for one operand (binary128 bits in hex, sign first), the
// results of ours, libquadmath's and the correctly rounded value in every
// direction.
// --reduction checks the companion library's reduction by pi/2 on N
// arguments over every binade, each in the four rounding directions.
// N operands per set in round-to-nearest (default 200000), M in each other
// direction (default 50000). A function exceeding its goal is marked "MISS"
// and makes the exit status 1.
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "quad_harness.h"

using namespace quad_harness;

namespace {

set_result run_parallel(const function_case& f, const std::vector<operand>& ops, int direction, unsigned threads) {
  std::vector<set_result> parts(threads);
  std::vector<std::thread> pool;
  const size_t chunk = (ops.size() + threads - 1) / threads;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      const size_t lo = t * chunk, hi = std::min(ops.size(), lo + chunk);
      if (lo >= hi) return;
      const std::vector<operand> mine(ops.begin() + static_cast<long>(lo), ops.begin() + static_cast<long>(hi));
      parts[t] = measure(f, mine, direction);
    });
  }
  for (auto& th : pool) th.join();
  set_result all;
  for (const auto& p : parts) {
    all.varn.merge(p.varn);
    all.quadmath.merge(p.quadmath);
  }
  return all;
}

u128 parse_bits(const char* text) {
  u128 v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '_' || *p == 'x' || *p == 'X' || (*p == '0' && p == text)) continue;
    const int d = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
    v = v << 4 | static_cast<unsigned>(d);
  }
  return v;
}

int probe(int argc, char** argv) {
  const function_case* f = argc > 2 ? find_function(argv[2]) : nullptr;
  if (!f || argc < 4 + (f->arity == 2)) {
    std::fprintf(stderr, "usage: %s --probe function X [Y]\n", argv[0]);
    return 2;
  }
  const operand op{parse_bits(argv[3]), f->arity == 2 ? parse_bits(argv[4]) : 0};
  reference ref;
  for (int d = 0; d < 4; ++d) {
    const set_result r = measure(*f, {op}, kDirections[d]);
    const int saved = fegetround();
    fesetround(kDirections[d]);
    const u128 ours = from_ld(f->varn(to_ld(op.x), to_ld(op.y)));
    const u128 peer = from_f128(f->quadmath(to_f128(op.x), to_f128(op.y)));
    fesetround(saved);
    const mpfr_rnd_t rnd[4] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU, MPFR_RNDZ};
    ref.evaluate(*f, op, rnd[d]);
    std::printf("%-8s exact %s\n         ours  %s %.3f ulps\n         quadmath %s %.3f ulps\n", kDirectionNames[d],
                hex(ref.rounded()).c_str(), hex(ours).c_str(), r.varn.max_ulps, hex(peer).c_str(),
                r.quadmath.max_ulps);
  }
  return 0;
}

int reduction(size_t count, unsigned threads, unsigned long seed) {
  std::vector<reduction_stats> parts(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] { parts[t] = check_reduction(count / threads + (t < count % threads), seed + t); });
  for (auto& th : pool) th.join();
  reduction_stats all;
  for (const auto& p : parts) all.merge(p);
  std::printf("__rem_pio2m: %zu arguments x 4 directions: %zu wrong quadrants, %zu differing between directions, "
              "%zu raising a flag; largest error %.3g x 2^-133 |r| at %s\n",
              all.count, all.wrong_quadrant, all.direction_differs, all.flags_raised, all.max_error,
              hex(all.worst).c_str());
  return all.wrong_quadrant || all.direction_differs || all.flags_raised || all.max_error > 1 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 200000, directed = 50000;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 2);
  unsigned long seed = 29;
  std::vector<std::string> names;
  size_t reduction_count = 0;
  if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) return probe(argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? argv[++i] : (std::fprintf(stderr, "%s needs a value\n", a.c_str()), std::exit(2), ""); };
    if (a == "--count")
      count = std::strtoul(next(), nullptr, 10);
    else if (a == "--directed")
      directed = std::strtoul(next(), nullptr, 10);
    else if (a == "--threads")
      threads = static_cast<unsigned>(std::strtoul(next(), nullptr, 10));
    else if (a == "--reduction")
      reduction_count = std::strtoul(next(), nullptr, 10);
    else if (a == "--seed")
      seed = std::strtoul(next(), nullptr, 10);
    else if (a == "--help" || a == "-h") {
      std::printf("usage: %s [--count N] [--directed M] [--threads T] [--seed S] [function ...]\n       %s --reduction N [--threads T] [--seed S]\n", argv[0], argv[0]);
      return 0;
    } else
      names.push_back(a);
  }
  if (threads == 0) threads = 1;
  if (reduction_count) return reduction(reduction_count, threads, seed);
  std::vector<const function_case*> todo;
  if (names.empty())
    for (const auto& f : functions()) todo.push_back(&f);
  for (const auto& n : names) {
    const function_case* f = find_function(n);
    if (!f) {
      std::fprintf(stderr, "unknown function %s\n", n.c_str());
      return 2;
    }
    todo.push_back(f);
  }
  std::printf("%-6s %-40s %-8s %8s | %9s %9s %7s | %9s %9s %7s | %s\n", "func", "set", "dir", "count", "max",
              "mean", "CR%", "quadmath", "mean", "CR%", "worst operand (ours)");
  bool all_met = true;
  for (const function_case* f : todo) {
    for (size_t s = 0; s < f->sets.size(); ++s) {
      const operand_set& set = f->sets[s];
      for (int d = 0; d < 4; ++d) {
        const size_t n = d == 0 ? count : directed;
        if (n == 0) continue;
        const auto ops = draw_operands(set, n, seed + 1000 * s + d);
        const set_result r = run_parallel(*f, ops, kDirections[d], threads);
        const double goal = d == 0 ? f->goal_nearest : f->goal_directed;
        const bool met = r.varn.max_ulps <= goal;
        all_met = all_met && met;
        std::string worst = hex(r.varn.worst.x);
        if (f->arity == 2) worst += " " + hex(r.varn.worst.y);
        std::printf("%-6s %-40s %-8s %8zu | %9.3f %9.4f %7.3f | %9.3f %9.4f %7.3f | %s%s\n", f->name.c_str(),
                    set.name.c_str(), kDirectionNames[d], n, r.varn.max_ulps, r.varn.mean(),
                    100 * r.varn.share_correct(), r.quadmath.max_ulps, r.quadmath.mean(),
                    100 * r.quadmath.share_correct(), worst.c_str(), met ? "" : "  MISS");
        std::fflush(stdout);
      }
    }
  }
  return all_met ? 0 : 1;
}
