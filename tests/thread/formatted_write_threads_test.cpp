// Formatted WRITE from many threads on one unit: each statement's records
// reach the file whole and together, each thread's in the order written,
// with formats the statements own and free. Run under ThreadSanitizer too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hand_unit.h"
#include "format.h"
#include "formatted.h"
#include "startup.h"
#include "statements.h"
#include "unit.h"

namespace {

const source_location at = {25, 1, "t.f90"};

// Two records in one statement: "t<t> <r>" at column 3 and "end <r>".
i32 write_pair(i64 unit, int t, int r) {
  const std::string format = "(T3,'t" + std::to_string(t) + " " + std::to_string(r) + "',/,'end " +
                             std::to_string(r) + "')";
  i32* words = nullptr;
  i32* counters = nullptr;
  if (i32 err = __f90_parse_format(&words, &counters, 1, &at, format.data(),
                                   static_cast<i32>(format.size()), 0))
    return err;
  fmt_stmt s = {unit, SF_ERR_RETURN | FMT_OWNED_FORMAT, &at, {0, words, counters}, nullptr, {}};
  if (i32 err = __f90_ssfw(&s)) return err;
  return __f90_esfw(&s);
}

TEST(FormattedWriteThreads, StatementsOnOneUnitKeepTheirRecordsTogether) {
  constexpr int threads = 8, statements = 1000;
  __f90_initio_a(nullptr);
  char tmpl[] = "/tmp/varn-formatted-threads-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/shared";
  ASSERT_EQ(__f90_open(0x1 | 0x2, 61, path.c_str(), static_cast<i64>(path.size()), 0, &at, 0), 0);
  std::atomic<int> failures{0};
  std::barrier start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int r = 0; r < statements; ++r)
        if (write_pair(61, t, r)) ++failures;
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  __f90_close(0x1, 61, &at);

  std::vector<int> next(threads, 0);
  std::istringstream lines(hand_unit::slurp(path));
  std::string first, second;
  int count = 0;
  while (std::getline(lines, first)) {
    ASSERT_TRUE(std::getline(lines, second)) << first;
    int t = -1, r = -1;
    ASSERT_EQ(sscanf(first.c_str(), "  t%d %d", &t, &r), 2) << first;
    ASSERT_TRUE(t >= 0 && t < threads) << first;
    ASSERT_EQ(r, next[t]++) << first;
    ASSERT_EQ(second, "end " + std::to_string(r));
    ++count;
  }
  EXPECT_EQ(count, threads * statements);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
