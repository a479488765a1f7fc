// List-directed READs of several threads on one unit: a statement that
// fails gives the unit up, and records are neither read twice nor lost.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "list_read.h"
#include "records_seen.h"
#include "statements.h"
#include "unit.h"

namespace {

const source_location at = {20, 7, "t.f90"};

struct scratch {
  std::string dir, path;
  explicit scratch(const std::string& text) {
    char tmpl[] = "/tmp/varn-lr-threads-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/a2.txt";
    std::ofstream(path) << text;
  }
  ~scratch() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

// The failed statement returned its number with the unit given up: the
// other thread's statement on the unit runs at once.
TEST(ListReadThreads, FailedStatementGivesTheUnitUp) {
  scratch f("12x4\n77\n");
  __f90_initio_a(nullptr);
  ASSERT_EQ(__f90_open(0x1 | 0x2, 10, f.path.c_str(), static_cast<i64>(f.path.size()), 0, &at, 0), 0);
  list_read_stmt s{10, SF_ERR_RETURN, &at, nullptr, {}};
  i32 v = -1;
  ASSERT_EQ(__f90_sslr(&s), 0);
  EXPECT_EQ(__f90_slr_i4(&s, &v), 1083);
  EXPECT_EQ(v, -1);
  auto other = std::async(std::launch::async, [] {
    list_read_stmt t{10, SF_ERR_RETURN, &at, nullptr, {}};
    i32 w = -1;
    const i32 rc = __f90_sslr(&t) | __f90_slr_i4(&t, &w) | __f90_eslr(&t);
    return rc ? -rc : w;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_EQ(other.get(), 77);
  EXPECT_EQ(__f90_close(0x1, 10, &at), 0);
}

// Each record holds its number twice; every statement takes one record.
TEST(ListReadThreads, StatementsOfEightThreadsOnOneUnit) {
  constexpr int threads = 8, per_thread = 1500, records = threads * per_thread;
  std::string text;
  char line[32];
  for (int i = 0; i < records; ++i) {
    snprintf(line, sizeof line, "%d, %d\n", i, i);
    text += line;
  }
  scratch f(text);
  __f90_initio_a(nullptr);
  ASSERT_EQ(__f90_open(0x1 | 0x2, 41, f.path.c_str(), static_cast<i64>(f.path.size()), 0, &at, 0), 0);
  std::vector<std::vector<int>> seen(threads);
  std::vector<int> bad(threads, 0);
  std::barrier start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int k = 0; k < per_thread; ++k) {
        list_read_stmt s{41, SF_ERR_RETURN, &at, nullptr, {}};
        i32 a = -1, b = -2;
        if (__f90_sslr(&s) || __f90_slr_i4(&s, &a) || __f90_slr_i4(&s, &b) || __f90_eslr(&s) ||
            a != b) {
          ++bad[t];
          continue;
        }
        seen[t].push_back(a);
      }
    });
  for (auto& th : pool) th.join();
  threads_reading::expect_each_record_once(seen, bad, records);
  EXPECT_EQ(__f90_close(0x1, 41, &at), 0);
}

}  // namespace
