// Direct-access formatted READ from many threads: each on a unit of its own
// in record order (records read ahead), and all of them on one shared unit
// at random records while another thread rewrites records there. Every
// record read is whole: its number, and a version written before. Run
// under ThreadSanitizer too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formatted.h"
#include "io.h"
#include "per_descriptor.h"
#include "statements.h"
#include "unit.h"

namespace {

const source_location at = {20, 3, "d.f90"};
constexpr u32 OPEN_FILE = 0x2, OPEN_RECL = 0x4, OPEN_DIRECT = 0x10, OPEN_FORMATTED = 0x2000;
constexpr i64 recl = 12, records = 3000;

// READ (unit, '(2I6)', REC=rec) n, version; parsed or per descriptor.
bool read_record(i64 unit, i64 rec, bool per_descriptor, const i32* words, const i32* counters, i32* n,
                 i32* version) {
  fmt_read_stmt s{};
  s.unit = unit;
  s.rec = rec;
  s.loc = &at;
  s.flags = SF_ERR_RETURN;
  if (per_descriptor) {
    s.flags |= FMT_PER_DESCRIPTOR;
  } else {
    // Each statement its own repeat counters, as compiled code has them.
    s.fmt = {0, const_cast<i32*>(words), const_cast<i32*>(counters)};
  }
  if (__f90_sdfr(&s)) return false;
  if (per_descriptor)
    return __f95_Iwm(IO_DIRECT_READ, &s, 6, 1, item_type::integer4, n, 4) == 0 &&
           __f95_Iwm(IO_DIRECT_READ, &s, 6, 1, item_type::integer4, version, 4) == 0 &&
           __f95_Endfmt(IO_DIRECT_READ, &s, 0) == 0 && __f90_edfr(&s) == 0;
  return __f90_dfr_i4(&s, n) == 0 && __f90_dfr_i4(&s, version) == 0 && __f90_edfr(&s) == 0;
}

TEST(DirectReadThreads, OwnUnitsInOrderAndOneSharedUnitWithARewriter) {
  constexpr int threads = 6;
  char tmpl[] = "/tmp/varn-direct-threads-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/d.dat";
  {
    std::ofstream f(path);
    char t[16];
    for (i64 r = 1; r <= records; ++r) {
      snprintf(t, sizeof t, "%6lld%6d", static_cast<long long>(r), 0);
      f << t;
    }
  }
  __f90_initio_a(nullptr);
  auto open = [&](i64 unit) {
    return __f90_open(OPEN_FILE | OPEN_RECL | OPEN_DIRECT | OPEN_FORMATTED | 0x1, unit, path.c_str(),
                      static_cast<i64>(path.size()), recl, &at, 0);
  };
  ASSERT_EQ(open(50), 0);
  for (int t = 0; t < threads; ++t) ASSERT_EQ(open(60 + t), 0);
  std::vector<int> bad(threads + 1, 0);
  std::barrier start(threads + 1);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      i32* words = nullptr;
      i32* counters = nullptr;
      if (__f90_parse_format(&words, &counters, 1, &at, "(2I6)", 5, 0)) {
        ++bad[t];
        return;
      }
      std::mt19937 g(static_cast<unsigned>(t));
      start.arrive_and_wait();
      for (i64 r = 1; r <= records; ++r) {
        i32 n = -1, v = -1;
        if (!read_record(60 + t, r, r % 3 == 0, words, counters, &n, &v) || n != r || v < 0 || v > 1)
          ++bad[t];
        const i64 shared = 1 + static_cast<i64>(g() % records);
        // Now and then a short run in record order on the shared unit.
        for (i64 k = shared; k < shared + (r % 7 == 0 ? 4 : 1) && k <= records; ++k) {
          n = v = -1;
          if (!read_record(50, k, r % 2 == 0, words, counters, &n, &v) || n != k || v < 0 || v > 1)
            ++bad[t];
        }
      }
      free(words);
    });
  pool.emplace_back([&] {
    i32* words = nullptr;
    i32* counters = nullptr;
    __f90_parse_format(&words, &counters, 1, &at, "(2I6)", 5, 0);
    start.arrive_and_wait();
    for (i64 r = 1; r <= records; r += 3) {
      fmt_direct_stmt w{.unit_number = 50, .rec = r, .flags = SF_ERR_RETURN, .loc = &at,
                        .fmt = {0, words, counters}, .unit = nullptr, .edit = {}};
      if (__f90_sdfw(&w) || __f90_dfw_i4(&w, static_cast<i32>(r)) || __f90_dfw_i4(&w, 1) || __f90_edfw(&w))
        ++bad[threads];
    }
    free(words);
  });
  for (auto& th : pool) th.join();
  for (int t = 0; t <= threads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
  // Afterwards every third record holds the new version.
  i32* words = nullptr;
  i32* counters = nullptr;
  ASSERT_EQ(__f90_parse_format(&words, &counters, 1, &at, "(2I6)", 5, 0), 0);
  int wrong = 0;
  for (i64 r = 1; r <= records; ++r) {
    i32 n = -1, v = -1;
    if (!read_record(50, r, false, words, counters, &n, &v) || n != r || v != (r % 3 == 1 ? 1 : 0)) ++wrong;
  }
  free(words);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(__f90_close(0x1, 50, &at), 0);
  for (int t = 0; t < threads; ++t) EXPECT_EQ(__f90_close(0x1, 60 + t, &at), 0);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
