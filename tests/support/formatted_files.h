// What the tests of formatted WRITE on units share: a directory of its own
// for each child, the statement block over a format compiled from text,
// OPEN, and the check that a failed statement gave its unit up.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "hand_unit.h"
#include "io.h"
#include "unit.h"

namespace formatted_files {

inline const std::string banner = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
inline const source_location write_at = {25, 7, "w.f90"};
inline const source_location other_at = {25, 9, "w.f90"};
inline const std::string location = " Location:  the WRITE statement at line 7 of \"w.f90\"\n";
inline const source_location open_at = {15, 2, "w.f90"};
inline const std::string incompatible_item =
    " Error 1215:  a data edit descriptor and I/O list item type are incompatible\n";

// OPEN's flags word.
constexpr u32 OPEN_FILE = 0x2, OPEN_STREAM = 0x18, OPEN_OLD = 0x400, OPEN_REPLACE = 0x1000,
              OPEN_FORMATTED = 0x2000, OPEN_PRINT = 0x8000;

using testsupport::ChildResult;

// A directory of its own for each child, so that fort.N lands there.
struct scratch {
  std::string dir;
  scratch() {
    char t[] = "/tmp/varn-sfw-XXXXXX";
    dir = mkdtemp(t);
  }
  ~scratch() { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name) const { return hand_unit::slurp(dir + "/" + name); }
  void put(const std::string& name, const std::string& bytes) const {
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  ChildResult run(const std::function<void()>& fn) const {
    testsupport::ChildOptions o;
    o.cwd = dir;
    return testsupport::run_in_child(fn, o);
  }
};

// The statement block of a WRITE with the format compiled from text, which
// the library then owns.
inline fmt_stmt statement(i64 unit, const std::string& format, u32 flags = SF_ERR_RETURN) {
  i32* words = nullptr;
  i32* counters = nullptr;
  if (__f90_parse_format(&words, &counters, 1, &write_at, format.data(),
                         static_cast<i32>(format.size()), 0))
    _exit(95);
  return {.unit = unit,
          .flags = flags | FMT_OWNED_FORMAT,
          .loc = &write_at,
          .fmt = {0, words, counters},
          .unit_ptr = nullptr,
          .edit = {}};
}

// One statement without items: start, ADVANCE= when given, end. The first
// nonzero result, or 0.
inline i32 write_statement(i64 unit, const std::string& format, u32 flags = SF_ERR_RETURN,
                    const char* advance = nullptr) {
  fmt_stmt s = statement(unit, format, flags);
  if (i32 rc = __f90_ssfw(&s)) return rc;
  if (advance)
    if (i32 rc = __f90_sfw_advance(&s, advance, static_cast<i64>(strlen(advance)))) return rc;
  return __f90_esfw(&s);
}

inline void open_file(i64 unit, const char* name, u32 extra = 0, u32 status = OPEN_REPLACE) {
  if (__f90_open(OPEN_FILE | status | extra, unit, name, static_cast<i64>(strlen(name)), 0,
                 &open_at, 0))
    _exit(96);
}
inline void open_existing(i64 unit, const char* name, u32 extra = 0) {
  open_file(unit, name, extra, OPEN_OLD);
}

// A statement of another thread on the unit; whether it ended within a
// second (a unit left held would keep it waiting).
inline bool other_thread_completes(i64 unit) {
  auto done = std::async(std::launch::async, [unit] {
    fmt_stmt s = statement(unit, "('other')");
    s.loc = &other_at;
    return __f90_ssfw(&s) == 0 && __f90_esfw(&s) == 0;
  });
  if (done.wait_for(std::chrono::seconds(1)) != std::future_status::ready) _exit(97);
  return done.get();
}

inline unit_block* peek_unit(i64 n) {
  unit_block* u = nullptr;
  if (__f90_get_numbered_unit_r(&u, n)) _exit(98);
  __f90_release_unit(u);
  return u;
}

inline long file_size(const char* name) {
  struct stat sb;
  return stat(name, &sb) == 0 ? static_cast<long>(sb.st_size) : -1;
}

// A case's first nonzero result and the file it wrote.
struct case_outcome {
  i32 result;
  std::string file;
};
// The results a child printed, one line per case, and the files case0 ...
// that its cases wrote.
inline std::vector<case_outcome> outcomes(const scratch& d, const ChildResult& r, size_t cases) {
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<case_outcome> out;
  std::istringstream lines(r.out);
  for (size_t i = 0; i < cases; ++i) {
    case_outcome o{-98, d.file("case" + std::to_string(i))};
    lines >> o.result;
    out.push_back(o);
  }
  return out;
}

// One statement per case, each on a unit and file case0 ... of its own, in
// one child: block(unit, c) lays out its statement block, send(&s, item)
// passes one of c.items.
template <class Case, class Block, class Send>
std::vector<case_outcome> run_statement_cases(const std::vector<Case>& cases, Block&& block,
                                              Send&& send) {
  scratch d;
  ChildResult r = d.run([&] {
    __f90_initio_a(nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const i64 unit = 100 + static_cast<i64>(i);
      open_file(unit, ("case" + std::to_string(i)).c_str());
      fmt_stmt s = block(unit, c);
      i32 rc = __f90_ssfw(&s);
      for (size_t k = 0; rc == 0 && k < c.items.size(); ++k) rc = send(&s, c.items[k]);
      if (rc == 0) rc = __f90_esfw(&s);
      printf("%d\n", rc);
    }
    __f90_cleanup();
  });
  return outcomes(d, r, cases.size());
}

}  // namespace formatted_files
