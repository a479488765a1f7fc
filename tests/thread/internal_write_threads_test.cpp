// Formatted WRITE to internal files from many threads at once: each
// statement writes its own CHARACTER variable through its own block, with a
// format it owns and frees. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "format.h"
#include "formatted.h"
#include "statements.h"

namespace {

const source_location at = {25, 1, "t.f90"};

TEST(InternalWriteThreads, StatementsOfManyThreads) {
  constexpr int threads = 8, statements = 2000;
  std::atomic<int> failures{0};
  std::barrier start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int r = 0; r < statements; ++r) {
        const std::string format = "('t',I1,1X,I5.5,T12,A)";
        i32* words = nullptr;
        i32* counters = nullptr;
        if (__f90_parse_format(&words, &counters, 1, &at, format.data(),
                               static_cast<i32>(format.size()), 0)) {
          ++failures;
          continue;
        }
        char record[16];
        fmt_internal_stmt s{};
        s.flags = SF_ERR_RETURN | FMT_OWNED_FORMAT;
        s.loc = &at;
        s.reclen = sizeof record;
        s.storage = record;
        s.fmt = {0, words, counters};
        char want[32];
        snprintf(want, sizeof want, "t%d %05d   end  ", t, r);
        if (__f90_sifw(&s) || __f90_ifw_i4(&s, t) || __f90_ifw_i4(&s, r) ||
            __f90_ifw_ch(&s, "end", 3) || __f90_eifw(&s) || std::string(record, sizeof record) != want)
          ++failures;
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
