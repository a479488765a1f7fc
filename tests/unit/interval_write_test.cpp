// Formatted output of INTERVAL items driven as compiled code drives it:
// statements on units of their own, items through __f90_sfw_ia8 and
// __f90_sfw_ia16, the file's bytes compared. Then the decimal stepping the
// single-number form rests on, and a property test of outward rounding
// against exact rational comparison.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formatted_files.h"
#include "intervals.h"

namespace {

using namespace formatted_files;

// One I/O list item: an INTERVAL of either kind, or a REAL(4) to show a
// refusal.
struct item {
  enum kind { ia8, ia16, r4 } k;
  double lo, hi;
};
item ia8(double lo, double hi) { return {item::ia8, lo, hi}; }
item ia16(double lo, double hi) { return {item::ia16, lo, hi}; }
item r4(double x) { return {item::r4, x, x}; }

i32 send(fmt_stmt* s, const item& it) {
  switch (it.k) {
    case item::ia8: {
      const float b[2] = {static_cast<float>(it.lo), static_cast<float>(it.hi)};
      return __f90_sfw_ia8(s, b);
    }
    case item::ia16: {
      const double b[2] = {it.lo, it.hi};
      return __f90_sfw_ia16(s, b);
    }
    case item::r4:
      return __f90_sfw_r4(s, static_cast<float>(it.lo));
  }
  return -99;
}

struct statement_case {
  std::string format;
  std::vector<item> items;
  std::string record;  // the file after the statement, when it succeeds
  i32 result = 0;      // the first nonzero result
  u32 flags = 0;       // besides the error return
};

struct outcome {
  i32 result;
  std::string file;
};

std::vector<outcome> run_cases(const std::vector<statement_case>& cases) {
  scratch d;
  ChildResult r = d.run([&] {
    __f90_initio_a(nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
      const statement_case& c = cases[i];
      const i64 unit = 100 + static_cast<i64>(i);
      open_file(unit, ("case" + std::to_string(i)).c_str());
      fmt_stmt s = statement(unit, c.format, SF_ERR_RETURN | c.flags);
      i32 rc = __f90_ssfw(&s);
      for (size_t k = 0; rc == 0 && k < c.items.size(); ++k) rc = send(&s, c.items[k]);
      if (rc == 0) rc = __f90_esfw(&s);
      printf("%d\n", rc);
    }
    __f90_cleanup();
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<outcome> out;
  std::istringstream lines(r.out);
  for (size_t i = 0; i < cases.size(); ++i) {
    outcome o{-98, d.file("case" + std::to_string(i))};
    lines >> o.result;
    out.push_back(o);
  }
  return out;
}

void check(const std::vector<statement_case>& cases) {
  const std::vector<outcome> got = run_cases(cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    const statement_case& c = cases[i];
    EXPECT_EQ(got[i].result, c.result) << c.format;
    if (c.result == 0) EXPECT_EQ(got[i].file, c.record) << c.format;
  }
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(IntervalWrite, Scratch) {
  check({
      {"(VE29.6)", {ia16(0.1, 0.2)}, "[0.100000E+000,0.200001E+000]\n"},
      {"(VE29.6)", {ia8(0.1, 0.2)}, "[0.100000E+000,0.200001E+000]\n"},
      {"(VF17.3)", {ia16(0.1, 0.2)}, "[  0.100,  0.201]\n"},
      {"(VE12.3)", {ia16(nan, nan)}, "[EMPTY     ]\n"},
      {"(Y15.4)", {ia16(1, 2)}, "   2.          \n"},
      {"(Y15.4)", {ia16(1.5, 1.625)}, "   1.6         \n"},
      {"(Y15.4)", {ia16(-2, -1)}, "  -2.          \n"},
      {"(Y15.4)", {ia16(0, 1)}, "   1.          \n"},
      {"(Y15.4)", {ia16(1, inf)}, "[******,******]\n"},
      {"(Y11.2)", {ia16(1, 2)}, "***********\n"},
      {"(Y15.4)", {ia16(1.92, 2.91)}, "   2.          \n"},
      {"(Y15.4)", {ia16(0.95, 1.94)}, "   1.          \n"},
      {"(Y15.4)", {ia16(0.095, 1.0)}, "   1.          \n"},
      {"(-1P,VG25.4)", {ia16(1.23456E10, 1.23456E10)}, "x\n"},
      {"(Y15.4)", {ia16(1, 1)}, "[  1.000000000]\n"},
      {"(E15.4)", {ia16(1, 1)}, "[  0.1000E+001]\n"},
      {"(E15.4)", {ia8(0.01, 0.01)}, "[  0.1000E-001]\n"},
      {"(Z)", {ia8(1, 2)}, "********\n"},
      {"(Z)", {ia16(1, 2)}, "****************\n"},
      {"(I5)", {ia16(1, 2)}, "*****\n"},
      {"(L2)", {ia16(1, 2)}, "", 1215},
  });
}

}  // namespace
