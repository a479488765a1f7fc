// Formatted READ from internal files from many threads at once: each
// statement reads a CHARACTER array shared by all of them (read only)
// through its own block, with a format it owns and frees. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "format.h"
#include "formatted.h"
#include "statements.h"

namespace {

const source_location at = {20, 1, "t.f90"};

TEST(InternalReadThreads, StatementsOfManyThreads) {
  constexpr int threads = 8, statements = 2000;
  // Two records of 10 characters: a value and a word each.
  const std::string records = "   17 abcd   -4 wxyz";
  const std::vector<i64> dope = {static_cast<i64>(reinterpret_cast<intptr_t>(records.data())), 2, 10};
  std::atomic<int> failures{0};
  std::barrier start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      start.arrive_and_wait();
      for (int r = 0; r < statements; ++r) {
        const std::string format = "(I5,1X,A4)";
        i32* words = nullptr;
        i32* counters = nullptr;
        if (__f90_parse_format(&words, &counters, 1, &at, format.data(),
                               static_cast<i32>(format.size()), 0)) {
          ++failures;
          continue;
        }
        fmt_internal_read_stmt s{};
        s.flags = SF_ERR_RETURN | FMT_OWNED_FORMAT;
        s.loc = &at;
        s.reclen = 10;
        s.rank = 1;
        s.storage = const_cast<i64*>(dope.data());
        s.fmt = {0, words, counters};
        i32 a = 0, b = 0;
        char w[8];
        if (__f90_sifr(&s) || __f90_ifr_i4(&s, &a) || __f90_ifr_ch(&s, w, 4) ||
            __f90_ifr_i4(&s, &b) || __f90_ifr_ch(&s, w + 4, 4) || __f90_eifr(&s) || a != 17 ||
            b != -4 || std::string(w, 8) != "abcdwxyz")
          ++failures;
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
