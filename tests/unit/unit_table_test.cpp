// The unit table: lookup, creation, removal and the recursive hold.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "child.h"
#include "unit.h"
#include "unit_table.h"

namespace {

unit_block* get(i64 n) {
  unit_block* u = nullptr;
  EXPECT_EQ(__f90_get_numbered_unit_r(&u, n), 0);
  return u;
}

// Whether the table holds a block for n, without creating one.
bool in_table(i64 n) {
  if (n < 0) return false;
  if (n < 128) return __f90_small_unit_pointer_table[n] != nullptr;
  int b = static_cast<int>(n & 1023);
  if (__f90_unit_pointer_table[b] && __f90_unit_pointer_table[b]->unit_number == n) return true;
  for (chain_node* c = __f90_unit_collision_table[b]; c; c = c->next)
    if (c->unit->unit_number == n) return true;
  return false;
}

TEST(UnitTable, InvalidNumbersGive1001) {
  for (i64 n : {i64{-1}, i64{-3}, i64{2147483648}, i64{-2147483648LL}, i64{1} << 40}) {
    unit_block* u = reinterpret_cast<unit_block*>(0x1);
    EXPECT_EQ(__f90_get_numbered_unit_r(&u, n), 1001) << n;
    EXPECT_FALSE(in_table(n)) << n;
  }
}

// In a fresh process: an earlier test here may have preconnected unit 0,
// and a forked child would inherit it. So the binary runs again with this
// test alone, and that run makes the checks.
TEST(UnitTable, LimitsAreValid) {
  if (!getenv("VARN_UNIT_TABLE_ALONE")) {
    testsupport::ChildOptions opt;
    opt.env["VARN_UNIT_TABLE_ALONE"] = "1";
    auto r = testsupport::run_program(
        {"/proc/self/exe", "--gtest_filter=UnitTable.LimitsAreValid"}, opt);
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.exit_code << "\n" << r.out << r.err;
    return;
  }
  int code = 0;
  for (i64 n : {i64{0}, i64{2147483647}}) {
    unit_block* u = nullptr;
    if (__f90_get_numbered_unit_r(&u, n) != 0 || !u) _exit(10);
    if (u->unit_number != n || u->hold_count != 1u || u->unit_flags != 0u) code = 11;
    __f90_release_unit(u);
    if (in_table(n)) code = 12;
  }
  _exit(code);
}

// Units that share a bucket keep their own blocks whatever the order of use,
// and each release of a never-connected block removes just that block.
TEST(UnitTable, SharedBucketKeepsBlocksApart) {
  const i64 orders[][3] = {{200, 1224, 2248}, {1224, 200, 2248}, {2248, 1224, 200}};
  const int release_orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};
  for (const auto& order : orders) {
    for (const auto& rel : release_orders) {
      unit_block* u[3];
      for (int i = 0; i < 3; ++i) {
        u[i] = get(order[i]);
        u[i]->unit_flags = UF_CONNECTED;  // keep it while the others come
        __f90_release_unit(u[i]);
      }
      for (int i = 0; i < 3; ++i) {
        unit_block* again = get(order[i]);
        EXPECT_EQ(again, u[i]);
        EXPECT_EQ(again->unit_number, order[i]);
        __f90_release_unit(again);
      }
      for (int k = 0; k < 3; ++k) {
        int i = rel[k];
        unit_block* v = get(order[i]);
        v->unit_flags = 0;  // disconnected: the release removes it
        __f90_release_unit(v);
        EXPECT_FALSE(in_table(order[i]));
        for (int j = k + 1; j < 3; ++j) {
          int o = rel[j];
          ASSERT_TRUE(in_table(order[o])) << order[o];
          unit_block* w = get(order[o]);
          EXPECT_EQ(w, u[o]);
          __f90_release_unit(w);
        }
      }
      EXPECT_EQ(__f90_unit_pointer_table[200], nullptr);
      EXPECT_EQ(__f90_unit_collision_table[200], nullptr);
    }
  }
}

TEST(UnitTable, NeverConnectedBlockGoesAtLastRelease) {
  unit_block* u = get(42);
  unit_block* inner = get(42);  // a nested hold on the same thread
  EXPECT_EQ(inner, u);
  EXPECT_EQ(u->hold_count, 2u);
  __f90_release_unit(inner);
  EXPECT_TRUE(u->unit_flags & UF_NESTED_HOLD);
  EXPECT_TRUE(in_table(42));
  __f90_release_unit(u);
  EXPECT_FALSE(in_table(42));
}

TEST(UnitTable, NestedHoldOnConnectedUnitSetsFlag) {
  unit_block* u = get(77);
  u->unit_flags = UF_CONNECTED;
  unit_block* inner = get(77);
  __f90_release_unit(inner);
  EXPECT_EQ(u->unit_flags & UF_NESTED_HOLD, UF_NESTED_HOLD);
  EXPECT_EQ(u->hold_count, 1u);
  __f90_release_unit(u);
  EXPECT_EQ(u->unit_flags & UF_NESTED_HOLD, 0u);
  u = get(77);
  u->unit_flags = 0;
  __f90_release_unit(u);
  EXPECT_FALSE(in_table(77));
}

TEST(UnitTable, SecondThreadWaitsForHold) {
  unit_block* u = get(300);
  u->unit_flags = UF_CONNECTED;
  std::atomic<int> stage{0};
  std::thread other([&] {
    stage = 1;
    unit_block* v = get(300);
    stage = 2;
    EXPECT_EQ(v, u);
    EXPECT_TRUE(pthread_equal(v->owner, pthread_self()));
    v->unit_flags = 0;
    __f90_release_unit(v);
  });
  while (stage == 0) usleep(100);
  // The other thread must be asleep on the hold, not past it.
  auto waiters = [u] { return __atomic_load_n(&u->waiters, __ATOMIC_RELAXED); };
  for (int i = 0; i < 200 && waiters() == 0; ++i) usleep(1000);
  EXPECT_EQ(waiters(), 1u);
  EXPECT_EQ(stage.load(), 1);
  __f90_release_unit(u);
  other.join();
  EXPECT_EQ(stage.load(), 2);
  EXPECT_FALSE(in_table(300));
}

// The owner a hold records is the id pthread_self gives, on the first thread
// and on others, so that a hold set up or looked at through pthread_self
// agrees with the one a statement takes.
TEST(UnitTable, HoldsRecordTheThreadsOwnId) {
  auto check = [] {
    EXPECT_TRUE(pthread_equal(varn::this_thread(), pthread_self()));
    unit_block* u = get(302);
    EXPECT_TRUE(pthread_equal(u->owner, pthread_self()));
    __f90_release_unit(u);
  };
  check();
  std::thread other(check);
  other.join();
  EXPECT_FALSE(in_table(302));
}

// A hold whose owner agrees with a thread's id in the low 32 bits only is
// another thread's hold: the owner is compared as a whole thread id.
TEST(UnitTable, OwnerIsTheWholeThreadId) {
  static_assert(sizeof(unit_block::owner) == sizeof(pthread_t));
  unit_block* u = get(301);
  u->unit_flags = UF_CONNECTED;
  std::atomic<pthread_t> other_id{};
  std::atomic<bool> go{false}, done{false};
  std::thread other([&] {
    other_id = pthread_self();
    while (!go) usleep(100);
    unit_block* v = get(301);
    done = true;
    __f90_release_unit(v);
  });
  while (other_id.load() == pthread_t{}) usleep(100);
  u->owner = other_id.load() ^ (static_cast<pthread_t>(1) << 40);
  go = true;
  usleep(50000);
  EXPECT_FALSE(done.load());
  bool had_waiters;  // give the hold back as its owner would
  varn::give_back_hold(u, &had_waiters);
  EXPECT_TRUE(had_waiters);
  other.join();
  EXPECT_TRUE(done.load());
  u = get(301);
  u->unit_flags = 0;
  __f90_release_unit(u);
  EXPECT_FALSE(in_table(301));
}

TEST(UnitTable, NewUnitKeepsMasterLockOnSuccess) {
  pthread_mutex_lock(&__f90_io_master_lock);
  unit_block* u = nullptr;
  ASSERT_EQ(__f90_new_unit_r(&u), 0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(pthread_mutex_trylock(&__f90_io_master_lock), EBUSY);
  pthread_mutex_unlock(&__f90_io_master_lock);
  for (size_t i = 0; i < sizeof(unit_block); ++i)
    ASSERT_EQ(reinterpret_cast<const unsigned char*>(u)[i], 0) << i;
  free(u);
}

}  // namespace

namespace {

// Many threads taking and giving back holds on shared units, connected and
// never connected (created and destroyed over and over): every hold is
// exclusive, and nothing is left behind.
TEST(UnitTable, ContendedHoldsStayExclusive) {
  constexpr int threads = 8, rounds = 20000;
  const i64 units[] = {9, 900, 1924, 2948};  // three share a bucket
  unit_block* kept = get(9);
  kept->unit_flags = UF_CONNECTED;
  __f90_release_unit(kept);
  std::atomic<int> inside[4] = {};
  std::atomic<bool> clash{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        int k = (r + t) % 4;
        unit_block* u = nullptr;
        if (__f90_get_numbered_unit_r(&u, units[k]) != 0) {
          clash = true;
          return;
        }
        if (inside[k].fetch_add(1) != 0) clash = true;
        if (r % 7 == 0) {  // a nested statement on the same unit
          unit_block* again = nullptr;
          __f90_get_numbered_unit_r(&again, units[k]);
          if (again != u) clash = true;
          __f90_release_unit(again);
        }
        inside[k].fetch_sub(1);
        __f90_release_unit(u);
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_FALSE(clash.load());
  for (int k = 1; k < 4; ++k) EXPECT_FALSE(in_table(units[k])) << units[k];
  ASSERT_TRUE(in_table(9));
  unit_block* u = get(9);
  EXPECT_EQ(u->hold_count, 1u);
  EXPECT_EQ(u->waiters, 0u);
  u->unit_flags = 0;
  __f90_release_unit(u);
  EXPECT_FALSE(in_table(9));
}

}  // namespace
