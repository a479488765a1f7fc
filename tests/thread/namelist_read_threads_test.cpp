// NAMELIST READs of several threads at once on one group descriptor, each
// thread on its own unit into its own objects: a group large enough for its
// names to be hashed, every value where its name says. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "namelist.h"
#include "namelist_builder.h"
#include "statements.h"
#include "unit.h"

namespace {

const source_location at = {20, 7, "t.f90"};

TEST(NamelistReadThreads, OneGroupOnEveryThread) {
  constexpr int threads = 8, objects = 2000, statements = 4;
  // The descriptor all threads share; the objects they read into are their
  // own, passed beside it.
  std::vector<i32> unused(objects);
  nl_builder::group g("BIG");
  for (int i = 0; i < objects; ++i) g.add("OBJ_" + std::to_string(i), NL_INTEGER_4, &unused[i]);
  const namelist_group* descriptor = g.descriptor();

  char tmpl[] = "/tmp/varn-nl-threads-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::vector<std::string> paths;
  for (int t = 0; t < threads; ++t) {
    // each thread names the objects in an order of its own
    std::vector<int> order(objects);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
    std::string text;
    for (int s = 0; s < statements; ++s) {
      text += "&BIG\n";
      for (int i : order) text += " OBJ_" + std::to_string(i) + " = " +
                                  std::to_string(t * 1000000 + s * 10000 + i) + "\n";
      text += "/\n";
    }
    paths.push_back(dir + "/in" + std::to_string(t));
    std::ofstream(paths.back()) << text;
  }

  __f90_initio_a(nullptr);
  std::barrier start(threads);
  std::vector<std::string> wrong(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      const i64 unit = 40 + t;
      const std::string& path = paths[static_cast<size_t>(t)];
      if (__f90_open(0x1 | 0x2, unit, path.c_str(), static_cast<i64>(path.size()), 0, &at, 0)) {
        wrong[t] = "not opened";
        start.arrive_and_drop();
        return;
      }
      std::vector<i32> values(objects, -1);
      std::vector<void*> addresses;
      for (i32& v : values) addresses.push_back(&v);
      start.arrive_and_wait();
      for (int s = 0; s < statements && wrong[t].empty(); ++s) {
        namelist_ctl c{unit, SF_ERR_RETURN, &at};
        if (const i32 rc = __f90_snr(&c, descriptor, addresses.data())) {
          wrong[t] = "READ " + std::to_string(s) + " returned " + std::to_string(rc);
          break;
        }
        for (int i = 0; i < objects; ++i)
          if (values[i] != t * 1000000 + s * 10000 + i) {
            wrong[t] = "READ " + std::to_string(s) + ": OBJ_" + std::to_string(i) + " = " +
                       std::to_string(values[i]);
            break;
          }
      }
      __f90_close(0x1, unit, &at);
    });
  for (auto& th : pool) th.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], "") << "thread " << t;
  for (auto& p : paths) unlink(p.c_str());
  rmdir(dir.c_str());
}

}  // namespace
