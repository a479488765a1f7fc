// Units used from many threads at once: statements on units of their own and
// on one shared unit, lookups of small units whose blocks come and go, and
// the readers that look at units without holding them (INQUIRE by file, the
// write-out of all units) while their holders change them. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hand_unit.h"
#include "inquire.h"
#include "startup.h"
#include "statements.h"
#include "unit.h"

namespace {

const source_location at = {25, 1, "t.f90"};

using hand_unit::slurp;

std::string temp_dir() {
  char tmpl[] = "/tmp/varn-threads-XXXXXX";
  return mkdtemp(tmpl);
}

// Runs body(t) on threads 0 .. n-1, all starting together, and joins them.
template <class Body>
void on_threads(int n, Body body) {
  std::barrier start(n);
  std::vector<std::thread> pool;
  for (int t = 0; t < n; ++t)
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      body(t);
    });
  for (auto& th : pool) th.join();
}

i32 open_file(i64 unit, const std::string& name) {
  return __f90_open(0x1 | 0x2, unit, name.c_str(), static_cast<i64>(name.size()), 0, &at, 0);
}

i32 write_record(i64 unit, const std::string& text) {
  list_write_stmt s = {SF_ERR_RETURN, &at, unit, nullptr};
  if (i32 err = __f90_sslw(&s)) return err;
  if (i32 err = __f90_slw_ch(&s, text.data(), static_cast<i64>(text.size()))) return err;
  return __f90_eslw(&s);
}

// Eight threads each write their own unit and all of them one shared unit:
// every file holds whole records, each thread's in the order written.
TEST(UnitThreads, OwnUnitsAndOneSharedUnitKeepTheirRecords) {
  constexpr int threads = 8, records = 2000;
  __f90_initio_a(nullptr);
  const std::string dir = temp_dir();
  const i64 shared = 60;
  ASSERT_EQ(open_file(shared, dir + "/shared"), 0);
  for (int t = 0; t < threads; ++t) ASSERT_EQ(open_file(70 + t, dir + "/own" + std::to_string(t)), 0);
  std::atomic<int> failures{0};
  on_threads(threads, [&](int t) {
    for (int r = 0; r < records; ++r) {
      char text[32];
      snprintf(text, sizeof text, "t%d-%d", t, r);
      if (write_record(70 + t, text) || write_record(shared, text)) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t <= threads; ++t) __f90_close(0x1, t < threads ? 70 + t : shared, &at);
  std::vector<int> next(threads, 0);
  std::istringstream lines(slurp(dir + "/shared"));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int t = -1, r = -1;
    ASSERT_EQ(sscanf(line.c_str(), " t%d-%d", &t, &r), 2) << line;
    ASSERT_TRUE(t >= 0 && t < threads) << line;
    ASSERT_EQ(r, next[t]++) << line;
    ++count;
  }
  EXPECT_EQ(count, threads * records);
  for (int t = 0; t < threads; ++t) {
    std::string want;
    for (int r = 0; r < records; ++r) want += " t" + std::to_string(t) + "-" + std::to_string(r) + "\n";
    EXPECT_EQ(slurp(dir + "/own" + std::to_string(t)), want) << t;
    unlink((dir + "/own" + std::to_string(t)).c_str());
  }
  unlink((dir + "/shared").c_str());
  rmdir(dir.c_str());
}

// Blocks of small units that nothing connects are created and destroyed
// over and over while other threads look the same numbers up: every hold is
// exclusive and each lookup gets the unit it asked for.
TEST(UnitThreads, SmallUnitBlocksComeAndGo) {
  constexpr int threads = 8, rounds = 20000;
  __f90_initio_a(nullptr);
  const i64 units[] = {40, 41, 42, 43};
  std::atomic<int> inside[4] = {};
  std::atomic<bool> clash{false};
  on_threads(threads, [&](int t) {
    for (int r = 0; r < rounds; ++r) {
      const int k = (r * 7 + t) % 4;
      unit_block* u = nullptr;
      if (__f90_get_numbered_unit_r(&u, units[k]) != 0 || u->unit_number != units[k]) {
        clash = true;
        return;
      }
      if (inside[k].fetch_add(1) != 0) clash = true;
      inside[k].fetch_sub(1);
      __f90_release_unit(u);
    }
  });
  EXPECT_FALSE(clash.load());
  for (i64 n : units) EXPECT_EQ(__atomic_load_n(&__f90_small_unit_pointer_table[n], __ATOMIC_ACQUIRE), nullptr) << n;
}

// Holds kept long enough that the other threads stop waiting actively and
// sleep: every release that leaves a sleeper behind wakes one, so all
// rounds end.
TEST(UnitThreads, SleepingWaitersAreWoken) {
  constexpr int threads = 4, rounds = 100;
  __f90_initio_a(nullptr);
  unit_block* u = nullptr;
  ASSERT_EQ(__f90_get_numbered_unit_r(&u, 44), 0);
  u->unit_flags = UF_CONNECTED;  // kept between the rounds
  __f90_release_unit(u);
  std::atomic<int> inside{0};
  std::atomic<bool> clash{false};
  on_threads(threads, [&](int t) {
    for (int r = 0; r < rounds; ++r) {
      unit_block* v = nullptr;
      if (__f90_get_numbered_unit_r(&v, 44) != 0) clash = true;
      if (inside.fetch_add(1) != 0) clash = true;
      if ((r + t) % 4 == 0) usleep(2000);
      inside.fetch_sub(1);
      __f90_release_unit(v);
    }
  });
  EXPECT_FALSE(clash.load());
  ASSERT_EQ(__f90_get_numbered_unit_r(&u, 44), 0);
  EXPECT_EQ(__atomic_load_n(&u->waiters, __ATOMIC_RELAXED), 0u);
  u->unit_flags = 0;
  __f90_release_unit(u);
}

// INQUIRE by file and the write-out of every unit look at units without
// holding them while other threads connect, write, end and disconnect them.
TEST(UnitThreads, UnitsChangeWhileOthersLookWithoutTheHold) {
  constexpr int writers = 4, cycles = 300;
  __f90_initio_a(nullptr);
  const std::string dir = temp_dir();
  std::vector<std::string> names;
  for (int t = 0; t < writers; ++t) {
    names.push_back(dir + "/file" + std::to_string(t));
    std::ofstream(names.back()) << "";
  }
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < writers; ++t)
    pool.emplace_back([&, t] {
      const i64 unit = 80 + t;
      for (int c = 0; c < cycles; ++c) {
        const posn_stmt end = {unit, 0x1, &at};
        if (open_file(unit, names[t]) || write_record(unit, "x") || __f90_endfile(&end) ||
            __f90_close(0x1, unit, &at))
          ++failures;
      }
    });
  std::thread reader([&] {
    while (!done) {
      for (int t = 0; t < writers; ++t) {
        inquire_file_stmt q = {};
        q.flags = INQ_ERR_RETURN;
        q.loc = &at;
        q.file = names[t].c_str();
        q.file_len = static_cast<i32>(names[t].size());
        if (__f90_inqf(&q) != 0 || q.exist != 1 || (q.opened && q.number != 80 + t) ||
            (!q.opened && q.number != -1))
          ++failures;
      }
      __f90_flush_all();
    }
  });
  for (auto& th : pool) th.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  for (const auto& n : names) unlink(n.c_str());
  rmdir(dir.c_str());
}

}  // namespace
