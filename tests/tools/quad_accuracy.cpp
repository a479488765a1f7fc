// Accuracy of the REAL*16 functions against MPFR, beside libquadmath's on
// the same operands: per function, operand set and rounding direction, the
// largest and mean error in ulps of the exact value and the share of
// correctly rounded results.
//
//   quad_accuracy [--count N] [--directed M] [--threads T] [--seed S] [function ...]
//   quad_accuracy --probe function X [Y [U V]]
//   quad_accuracy --reduction N [--threads T] [--seed S]
//   quad_accuracy --kernels N [--threads T] [--seed S]
//
// --probe shows, for one operand (binary128 bits in hex, sign first), the
// results of ours, libquadmath's and the correctly rounded value in every
// direction; a complex function takes z = X + iY and for the power w = U + iV.
// --reduction checks the companion library's reduction by pi/2 on N
// arguments over every binade, each in the four rounding directions.
// --kernels checks the extended kernels of the complex functions on N
// operands per set: log|z| with its tail, atan2 with its tail.
// N operands per set in round-to-nearest (default 200000), M in each other
// direction (default 50000). COMPLEX*32 functions (cexp, clog, ...) print
// their largest error part by part and as a whole, beside libquadmath's. A
// function exceeding its goal is marked "MISS" and makes the exit status 1.
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "quad_harness.h"

using namespace quad_harness;

namespace {

// Case is a function_case or a complex_case, Result what measure gives.
template <class Case>
auto run_parallel(const Case& f, const std::vector<operand>& ops, int direction, unsigned threads) {
  using Result = decltype(measure(f, ops, direction));
  // Each thread writes only its own element of parts, so no lock is needed. The elements are read
  // after the joins, and a thread with nothing to do leaves its default Result for the merge.
  std::vector<Result> parts(threads);
  std::vector<std::thread> pool;
  // Rounded up so that the chunks cover every operand: 10 operands on 4 threads give chunks of 3,
  // and the last thread takes 1. The division needs threads to be at least 1, which main ensures.
  const size_t chunk = (ops.size() + threads - 1) / threads;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      const size_t lo = t * chunk, hi = std::min(ops.size(), lo + chunk);
      // Rounding up can leave the last threads without work: 5 operands on 4 threads give chunks
      // of 2, so thread 3 has lo = 6 and hi = 5. Without the return, the iterator range below
      // would run backwards.
      if (lo >= hi) return;
      const std::vector<operand> mine(ops.begin() + static_cast<long>(lo), ops.begin() + static_cast<long>(hi));
      parts[t] = measure(f, mine, direction);
    });
  }
  for (auto& th : pool) th.join();
  Result all;
  // Merged in thread order, not in the order the threads finish.
  for (const auto& p : parts) all.merge(p);
  return all;
}

// Builds the value four bits per digit, first digit highest, so a short string fills the low bits
// and digits beyond 32 push the earliest ones out. Characters are not validated; the caller must
// pass hex digits.
u128 parse_bits(const char* text) {
  u128 v = 0;
  for (const char* p = text; *p; ++p) {
    // Accepts 0x prefixes and underscores as separators. Dropping a leading 0 changes nothing,
    // since it would only shift a zero value.
    if (*p == '_' || *p == 'x' || *p == 'X' || (*p == '0' && p == text)) continue;
    // Setting bit 0x20 folds upper case into lower case: 'F' becomes 'f', which gives 15.
    const int d = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
    v = v << 4 | static_cast<unsigned>(d);
  }
  return v;
}

// measure returns only statistics, so the function is called once more here for the bits to print.
// With a single operand in the set, the maximum error is the error of that operand.
int probe_complex(const complex_case& f, int argc, char** argv) {
  // The program name, --probe, the function name, X and Y make 5 arguments; a function of two
  // complex operands needs U and V too, hence 7.
  if (argc < 5 + 2 * (f.arity == 2)) {
    std::fprintf(stderr, "usage: %s --probe %s X Y%s\n", argv[0], f.name.c_str(), f.arity == 2 ? " U V" : "");
    return 2;
  }
  operand op{parse_bits(argv[3]), parse_bits(argv[4])};
  if (f.arity == 2) {
    op.u = parse_bits(argv[5]);
    op.v = parse_bits(argv[6]);
  }
  for (int d = 0; d < 4; ++d) {
    const complex_set_result r = measure(f, {op}, kDirections[d]);
    // The direction is set around the call alone and then put back, so that the conversions in
    // printf and the next measure do not run under it.
    const int saved = fegetround();
    fesetround(kDirections[d]);
    const ldcomplex ours = f.varn({to_ld(op.x), to_ld(op.y)}, {to_ld(op.u), to_ld(op.v)});
    fesetround(saved);
    std::printf("%-8s ours %s %s: %.3f ulps part by part, %.3f as a whole; %s %.3f, %.3f\n", kDirectionNames[d],
                hex(from_ld(ours.re)).c_str(), hex(from_ld(ours.im)).c_str(), r.varn.componentwise.max_ulps,
                r.varn.normwise.max_ulps, f.peer.c_str(), r.quadmath.componentwise.max_ulps,
                r.quadmath.normwise.max_ulps);
  }
  return 0;
}

// Complex names are looked up first and handed on; any other name must be a real function. An
// unknown name and a missing operand end alike, with the usage line and status 2.
int probe(int argc, char** argv) {
  if (argc > 2)
    if (const complex_case* c = find_complex_function(argv[2])) return probe_complex(*c, argc, argv);
  const function_case* f = argc > 2 ? find_function(argv[2]) : nullptr;
  if (!f || argc < 4 + (f->arity == 2)) {
    std::fprintf(stderr, "usage: %s --probe function X [Y]\n", argv[0]);
    return 2;
  }
  // A function of one argument gets 0 as its second operand, and a further argument on the command
  // line is ignored.
  const operand op{parse_bits(argv[3]), f->arity == 2 ? parse_bits(argv[4]) : 0};
  reference ref;
  for (int d = 0; d < 4; ++d) {
    const set_result r = measure(*f, {op}, kDirections[d]);
    const int saved = fegetround();
    fesetround(kDirections[d]);
    // Both libraries are called under the same direction, between the same save and restore.
    const u128 ours = from_ld(f->varn(to_ld(op.x), to_ld(op.y)));
    const u128 peer = from_f128(f->quadmath(to_f128(op.x), to_f128(op.y)));
    fesetround(saved);
    // MPFR takes its direction as an argument and not from the floating-point environment. The
    // entries are indexed by the same d as kDirections, so the two orders must agree.
    const mpfr_rnd_t rnd[4] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU, MPFR_RNDZ};
    ref.evaluate(*f, op, rnd[d]);
    std::printf("%-8s exact %s\n         ours  %s %.3f ulps\n         quadmath %s %.3f ulps\n", kDirectionNames[d],
                hex(ref.rounded()).c_str(), hex(ours).c_str(), r.varn.max_ulps, hex(peer).c_str(),
                r.quadmath.max_ulps);
  }
  return 0;
}

// Divides the arguments among the threads, the first count % threads taking one more: 10 on 4
// threads are 3, 3, 2 and 2. Each thread draws from its own seed, seed + t, so repeating a run
// needs the same thread count as well as the same seed.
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
  // The error is counted in units of 2^-133 |r|, so 1 is the bound. A single wrong quadrant,
  // difference between directions or raised flag also makes the status 1.
  return all.wrong_quadrant || all.direction_differs || all.flags_raised || all.max_error > 1 ? 1 : 0;
}

// Only reports: no goal is applied to the kernels, and the status is 0 whatever the errors are.
int kernels(size_t count, unsigned threads, unsigned long seed) {
  // Generic because the two checks below are lambdas of different types. It splits the count and
  // the seeds as reduction does, and joins its threads before returning, so their references to
  // its locals stay valid.
  const auto run = [&](auto check) {
    std::vector<kernel_stats> parts(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&, t] { parts[t] = check(count / threads + (t < count % threads), seed + t); });
    for (auto& th : pool) th.join();
    kernel_stats all;
    for (const auto& p : parts) all.merge(p);
    return all;
  };
  for (const bool circle : {true, false}) {
    const kernel_stats st = run([circle](size_t n, unsigned long s) { return check_clog_kernel(n, s, circle); });
    std::printf("__k_clog_rl, %s: %zu operands; head within %.4f ulps (worst %s %s), head + tail within %.3g ulps "
                "(worst %s %s)\n",
                circle ? "|z| = 1 +- 2^-k u" : "parts in 2^-10..2^4", st.count, st.max_head,
                hex(st.worst_head.x).c_str(), hex(st.worst_head.y).c_str(), st.max_pair, hex(st.worst_pair.x).c_str(),
                hex(st.worst_pair.y).c_str());
  }
  for (int set = 0; set < 4; ++set) {
    const kernel_stats st = run([set](size_t n, unsigned long s) { return check_atan2_kernel(n, s, set); });
    // The operand's x member is printed as y and its y member as x, following atan2's argument
    // order.
    std::printf("__k_atan2l, %s: %zu operands; head within %.4f ulps (worst y %s x %s), head + tail within %.3g "
                "relative = 2^%.2f (worst y %s x %s)\n",
                kAtan2KernelSets[set], st.count, st.max_head, hex(st.worst_head.x).c_str(),
                hex(st.worst_head.y).c_str(), st.max_pair, std::log2(st.max_pair), hex(st.worst_pair.x).c_str(),
                hex(st.worst_pair.y).c_str());
  }
  return 0;
}

// Clears all_met when a goal is missed and never sets it back to true, so one flag can collect the
// outcome of several functions.
void report_complex(const complex_case& f, size_t count, size_t directed, unsigned threads, unsigned long seed,
                    bool& all_met) {
  for (size_t s = 0; s < f.sets.size(); ++s) {
    const operand_set& set = f.sets[s];
    for (int d = 0; d < 4; ++d) {
      // Direction 0 is round-to-nearest and takes count; a count of 0 skips its directions, so
      // --directed 0 leaves the nearest runs alone.
      const size_t n = d == 0 ? count : directed;
      if (n == 0) continue;
      // Every set and direction gets a seed of its own: with seed 29, set 2 in direction 3 uses
      // 2032. The operands are drawn before they are split, so they do not depend on the thread
      // count.
      const auto ops = draw_operands(set, n, seed + 1000 * s + d);
      const complex_set_result r = run_parallel(f, ops, kDirections[d], threads);
      const bool normwise = f.goal_measure == complex_measure::normwise;
      const error_stats& ours = normwise ? r.varn.normwise : r.varn.componentwise;
      const error_stats& peer = normwise ? r.quadmath.normwise : r.quadmath.componentwise;
      // Without a positive goal of its own, the function is held to libquadmath's largest error on
      // the same operands, in the same measure.
      const double goal = f.goal > 0 ? f.goal : peer.max_ulps;
      // Only round-to-nearest can miss; the other directions are printed for information.
      const bool met = d != 0 || ours.max_ulps <= goal;
      all_met = all_met && met;
      std::printf("%-6s %-40s %-8s %8zu | %9.3f %8.4f %9.3f %8.4f %7.3f | %9.3f %8.4f %9.3f %8.4f %7.3f | %s %s %s %s%s\n",
                  f.name.c_str(), set.name.c_str(), kDirectionNames[d], n, r.varn.componentwise.max_ulps,
                  r.varn.componentwise.mean(), r.varn.normwise.max_ulps, r.varn.normwise.mean(),
                  100 * r.varn.componentwise.share_correct(), r.quadmath.componentwise.max_ulps,
                  r.quadmath.componentwise.mean(), r.quadmath.normwise.max_ulps, r.quadmath.normwise.mean(),
                  100 * r.quadmath.componentwise.share_correct(), hex(ours.worst.x).c_str(), hex(ours.worst.y).c_str(),
                  f.arity == 2 ? hex(ours.worst.u).c_str() : "", f.arity == 2 ? hex(ours.worst.v).c_str() : "",
                  met ? "" : "  MISS");
      // Shows each line as soon as it is measured, even when the output goes to a pipe or a file.
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 200000, directed = 50000;
  // hardware_concurrency may return 0, and a single processor halves to 0; both become 1.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 2);
  unsigned long seed = 29;
  std::vector<std::string> names;
  size_t reduction_count = 0, kernel_count = 0;
  // Recognised only as the first argument, because the operands that follow are positional and
  // must not reach the option loop.
  if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) return probe(argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances i past the value it returns. At the end of the arguments it exits with status 2;
    // the empty string after the exit only gives the conditional expression its type.
    auto next = [&] { return i + 1 < argc ? argv[++i] : (std::fprintf(stderr, "%s needs a value\n", a.c_str()), std::exit(2), ""); };
    if (a == "--count")
      count = std::strtoul(next(), nullptr, 10);
    else if (a == "--directed")
      directed = std::strtoul(next(), nullptr, 10);
    else if (a == "--threads")
      threads = static_cast<unsigned>(std::strtoul(next(), nullptr, 10));
    else if (a == "--reduction")
      reduction_count = std::strtoul(next(), nullptr, 10);
    else if (a == "--kernels")
      kernel_count = std::strtoul(next(), nullptr, 10);
    else if (a == "--seed")
      seed = std::strtoul(next(), nullptr, 10);
    else if (a == "--help" || a == "-h") {
      std::printf("usage: %s [--count N] [--directed M] [--threads T] [--seed S] [function ...]\n       %s --reduction N [--threads T] [--seed S]\n       %s --kernels N [--threads T] [--seed S]\n       %s --probe function X [Y [U V]]\n", argv[0], argv[0], argv[0], argv[0]);
      return 0;
    } else
      names.push_back(a);
  }
  // Catches --threads 0 and text that is not a number, which strtoul turns into 0.
  if (threads == 0) threads = 1;
  // A count of 0 counts as not given. Reduction comes before kernels when both are asked for, and
  // function names are then ignored.
  if (reduction_count) return reduction(reduction_count, threads, seed);
  if (kernel_count) return kernels(kernel_count, threads, seed);
  std::vector<const function_case*> todo;
  std::vector<const complex_case*> todo_complex;
  if (names.empty()) {
    for (const auto& f : functions()) todo.push_back(&f);
    for (const auto& f : complex_functions()) todo_complex.push_back(&f);
  }
  // All names are resolved before anything is measured, so an unknown one stops the program
  // without partial results. A name given twice is measured twice.
  for (const auto& n : names) {
    if (const function_case* f = find_function(n))
      todo.push_back(f);
    else if (const complex_case* c = find_complex_function(n))
      todo_complex.push_back(c);
    else {
      std::fprintf(stderr, "unknown function %s\n", n.c_str());
      return 2;
    }
  }
  bool all_met = true;
  if (!todo.empty())
    std::printf("%-6s %-40s %-8s %8s | %9s %9s %7s | %9s %9s %7s | %s\n", "func", "set", "dir", "count", "max",
                "mean", "CR%", "quadmath", "mean", "CR%", "worst operand (ours)");
  for (const function_case* f : todo) {
    for (size_t s = 0; s < f->sets.size(); ++s) {
      const operand_set& set = f->sets[s];
      for (int d = 0; d < 4; ++d) {
        const size_t n = d == 0 ? count : directed;
        if (n == 0) continue;
        const auto ops = draw_operands(set, n, seed + 1000 * s + d);
        const set_result r = run_parallel(*f, ops, kDirections[d], threads);
        // Unlike the complex functions, the real ones have a goal for the directed modes too, so
        // every direction can miss. An error equal to the goal meets it.
        const double goal = d == 0 ? f->goal_nearest : f->goal_directed;
        const bool met = r.varn.max_ulps <= goal;
        all_met = all_met && met;
        std::string worst = hex(r.varn.worst.x);
        if (f->arity == 2) worst.append(" ").append(hex(r.varn.worst.y));
        std::printf("%-6s %-40s %-8s %8zu | %9.3f %9.4f %7.3f | %9.3f %9.4f %7.3f | %s%s\n", f->name.c_str(),
                    set.name.c_str(), kDirectionNames[d], n, r.varn.max_ulps, r.varn.mean(),
                    100 * r.varn.share_correct(), r.quadmath.max_ulps, r.quadmath.mean(),
                    100 * r.quadmath.share_correct(), worst.c_str(), met ? "" : "  MISS");
        std::fflush(stdout);
      }
    }
  }
  if (!todo_complex.empty()) {
    std::printf("%-6s %-40s %-8s %8s | %9s %8s %9s %8s %7s | %9s %8s %9s %8s %7s | %s\n", "func", "set", "dir",
                "count", "parts", "mean", "whole", "mean", "CR%", "quadmath", "mean", "whole", "mean", "CR%",
                "worst operand (ours, in the goal's measure)");
    for (const complex_case* f : todo_complex) report_complex(*f, count, directed, threads, seed, all_met);
  }
  return all_met ? 0 : 1;
}
