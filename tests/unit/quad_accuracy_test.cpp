// The REAL*16 functions against MPFR on a few thousand operands of each of
// their sets in every rounding direction (the accuracy tool runs the full
// counts): no result beyond the function's bound, no NaN or infinity where
// the exact value is finite.
#include <gtest/gtest.h>

#include <string>

#include "quad_harness.h"

namespace {

using namespace quad_harness;

class QuadAccuracy : public ::testing::TestWithParam<std::string> {};

TEST_P(QuadAccuracy, WithinBoundsInEveryDirection) {
  const function_case* f = find_function(GetParam());
  ASSERT_NE(f, nullptr);
  for (size_t s = 0; s < f->sets.size(); ++s) {
    for (int d = 0; d < 4; ++d) {
      const auto ops = draw_operands(f->sets[s], d == 0 ? 2000 : 400, 7 + 100 * s + d);
      const set_result r = measure(*f, ops, kDirections[d]);
      const double bound = d == 0 ? f->bound_nearest : f->bound_directed;
      EXPECT_LE(r.varn.max_ulps, bound) << f->name << " on " << f->sets[s].name << ", " << kDirectionNames[d]
                                        << ": worst at " << hex(r.varn.worst.x) << " " << hex(r.varn.worst.y);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Functions, QuadAccuracy,
                         ::testing::Values("exp", "exp2", "expm1", "log", "log10", "log1p", "pow", "sinh", "cosh",
                                           "tanh", "cbrt", "hypot", "sin", "cos", "tan", "atan", "atan2", "asin",
                                           "acos", "sind", "cosd", "tand", "atand", "atan2d", "asind", "acosd"));

}  // namespace

namespace {

using namespace quad_harness;

// The COMPLEX*32 functions in their goal's measure: part by part, or as a
// whole for the cube root and the powers.
class QuadComplexAccuracy : public ::testing::TestWithParam<std::string> {};

TEST_P(QuadComplexAccuracy, WithinBoundsInEveryDirection) {
  const complex_case* f = find_complex_function(GetParam());
  ASSERT_NE(f, nullptr);
  for (size_t s = 0; s < f->sets.size(); ++s) {
    for (int d = 0; d < 4; ++d) {
      const auto ops = draw_operands(f->sets[s], d == 0 ? 1000 : 200, 11 + 100 * s + d);
      const complex_set_result r = measure(*f, ops, kDirections[d]);
      const bool normwise = f->goal_measure == complex_measure::normwise;
      const error_stats& ours = normwise ? r.varn.normwise : r.varn.componentwise;
      const double bound = d == 0 ? f->bound_nearest : f->bound_directed;
      EXPECT_LE(ours.max_ulps, bound) << f->name << " on " << f->sets[s].name << ", " << kDirectionNames[d]
                                      << ": worst at " << hex(ours.worst.x) << " " << hex(ours.worst.y) << " "
                                      << hex(ours.worst.u) << " " << hex(ours.worst.v);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Functions, QuadComplexAccuracy,
                         ::testing::Values("cexp", "clog", "csqrt", "csin", "ccos", "ccosh", "csinh", "ccbrt",
                                           "cpow", "cpowl"));

}  // namespace
