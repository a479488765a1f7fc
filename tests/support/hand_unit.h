// A unit connected by hand, as OPEN would leave it, to a fresh temporary
// file, for the tests of list-directed output that need their own RECL,
// buffer size or flags.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "child.h"
#include "io.h"
#include "unit.h"

namespace hand_unit {

struct settings {
  i64 unit = 30;
  i64 recl = 2147483646;
  u64 block_size = 4096;
  u32 unit_flags = UF_CONNECTED | UF_READ | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED | UF_REGULAR;
  u32 stmt_flags = SF_ERR_RETURN;
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct connected {
  std::string path;
  unit_block* u;
};

// Connects unit h.unit to a new temporary file; the unit is released.
inline connected connect(const settings& h) {
  char tmpl[] = "/tmp/varn-hand-XXXXXX";
  int fd = mkstemp(tmpl);
  connected c{tmpl, nullptr};
  __f90_get_numbered_unit_a(&c.u, h.unit, nullptr);
  c.u->fd = fd;
  c.u->file_name = strdup(tmpl);
  c.u->unit_flags = h.unit_flags;
  c.u->recl = h.recl;
  c.u->block_size = h.block_size;
  __f90_release_unit(c.u);
  return c;
}

// In a child: connects the unit, runs the start call and `items` (which end
// the statement themselves when they want to), cleans up; returns the bytes
// that reached the file.
inline std::string write(const settings& h, const source_location* loc,
                         const std::function<void(list_write_stmt*)>& items) {
  auto r = testsupport::run_in_child([&] {
    __f90_initio_a(nullptr);
    const connected c = connect(h);
    list_write_stmt s = {h.stmt_flags, loc, h.unit, nullptr};
    if (__f90_sslw(&s)) _exit(90);
    items(&s);
    __f90_cleanup();
    printf("%s", c.path.c_str());
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  std::string bytes = slurp(r.out);
  unlink(r.out.c_str());
  return bytes;
}

}  // namespace hand_unit
