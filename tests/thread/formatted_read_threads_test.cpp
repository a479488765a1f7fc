// Formatted READs of many threads on one unit: every statement takes the
// fields of one record, and no record is read twice or lost. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "formatted_read.h"
#include "records_seen.h"
#include "statements.h"
#include "unit.h"

namespace {

const source_location& at = freading::read_at;

// Each record holds its number three times; a statement takes two or all
// three of its fields.
TEST(FormattedReadThreads, StatementsOfEightThreadsOnOneUnit) {
  constexpr int threads = 8, per_thread = 1500, records = threads * per_thread;
  char tmpl[] = "/tmp/varn-read-threads-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/in";
  {
    std::ofstream f(path);
    char line[32];
    for (int i = 0; i < records; ++i) {
      snprintf(line, sizeof line, "%6d%6d%6d\n", i, i, i);
      f << line;
    }
  }
  __f90_initio_a(nullptr);
  ASSERT_EQ(__f90_open(0x1 | 0x2, 40, path.c_str(), static_cast<i64>(path.size()), 0, &at, 0), 0);
  std::vector<std::vector<int>> seen(threads);
  std::vector<int> bad(threads, 0);
  std::barrier start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      // Each statement has repeat counters of its own.
      const freading::parsed pair = freading::parse("(2I6)"), three = freading::parse("(3I6)");
      start.arrive_and_wait();
      for (int k = 0; k < per_thread; ++k) {
        const freading::parsed& f = k % 2 ? pair : three;
        fmt_read_stmt s = {40, 0, SF_ERR_RETURN, &at, {0, f.words, f.counters}, nullptr, {}};
        i32 a = -1, b = -2, c = -3;
        if (__f90_ssfr(&s) || __f90_sfr_i4(&s, &a) || __f90_sfr_i4(&s, &b) ||
            (!(k % 2) && __f90_sfr_i4(&s, &c)) || __f90_esfr(&s)) {
          ++bad[t];
          continue;
        }
        if (k % 2) c = a;
        if (a != b || b != c) ++bad[t];
        seen[t].push_back(a);
      }
      free(pair.words);
      free(three.words);
    });
  for (auto& th : pool) th.join();
  threads_reading::expect_each_record_once(seen, bad, records);
  EXPECT_EQ(__f90_close(0x1, 40, &at), 0);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
