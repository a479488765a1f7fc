// The differential check of real editing at full size: per REAL kind, N
// values (default 1000000) under ES and EN with the digit counts 1 to 20,
// 40 and 511, and under kPFw.d with d from 0 to 25 and k from -3 to 3, in
// the six ROUND= modes, each field against the exact decimal expansion of
// the value. Prints the cases and how many passed; the exit status is 1
// when any failed. --exponent runs ES and EN alone, --fixed F alone.
//
//   real_edit_differential [--count N] [--threads T] [--seed S] [--exponent | --fixed]
//                          [4] [8] [16]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "real_edit_harness.h"

using namespace real_edit_harness;

int main(int argc, char** argv) {
  size_t count = 1000000;
  unsigned threads = std::thread::hardware_concurrency();
  unsigned long long seed = 16;
  std::vector<int> sizes;
  bool exponent = true, fixed = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--count") && i + 1 < argc)
      count = std::strtoull(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (!std::strcmp(argv[i], "--exponent"))
      fixed = false;
    else if (!std::strcmp(argv[i], "--fixed"))
      exponent = false;
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else
      sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {4, 8, 16};
  if (threads == 0) threads = 1;
  bool all = true;
  for (int size : sizes) {
    if (size != 4 && size != 8 && size != 16) {
      std::fprintf(stderr, "no REAL kind of %d bytes\n", size);
      return 2;
    }
    for (const bool f_form : {false, true}) {
      if (f_form ? !fixed : !exponent) continue;
      std::vector<tally> parts(threads);
      std::vector<std::thread> pool;
      for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
          const size_t n = count / threads + (t < count % threads);
          const auto vs = values(size, n, seed * 1000003 + static_cast<unsigned long long>(size) * 101 + t);
          parts[t] = f_form ? check_fixed(vs) : check(vs);
        });
      }
      for (auto& th : pool) th.join();
      tally sum;
      for (const auto& p : parts) sum.merge(p);
      std::printf("REAL(%d) %s: %zu values, %llu fields, %llu passed\n", size, f_form ? "F" : "ES, EN",
                  count, static_cast<unsigned long long>(sum.cases),
                  static_cast<unsigned long long>(sum.passed));
      for (const auto& f : sum.failures) std::printf("  %s\n", f.c_str());
      all = all && sum.cases == sum.passed;
    }
  }
  return all ? 0 : 1;
}
