// Accuracy and speed harness of the REAL*16 functions: an MPFR reference
// for binary128 values, the functions with their libquadmath and MPFR
// counterparts, their operand sets, and the error measure (ulps of the
// exact value, subnormal-aware, and whether the result is correctly
// rounded in the current direction).
//
// A new function is one more entry in functions() (quad_harness.cpp): its
// name, arity, our function, the libquadmath one, the MPFR one and the
// operand sets with the goals. The accuracy tool, the reduced accuracy test
// and the benchmarks pick it up from there.
#pragma once
#include <mpfr.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "long_double.h"

namespace quad_harness {

using u128 = unsigned __int128;
using varn::real16::long_double;

// Binary128 bits, sign at bit 127, and the same value in long_double order.
long_double to_ld(u128 bits);
u128 from_ld(const long_double& x);
__float128 to_f128(u128 bits);
u128 from_f128(__float128 x);
std::string hex(u128 bits);

// Exact conversion through the 113-bit integer significand; r needs at
// least 113 bits of precision. NaN and infinities map to MPFR's own.
void to_mpfr(mpfr_ptr r, u128 bits);
// x rounded once to binary128 (subnormals and overflow included) in `rnd`;
// `ternary` is the sign of (x - exact) if x is already rounded, else 0.
u128 from_mpfr(mpfr_srcptr x, mpfr_rnd_t rnd, int ternary = 0);

struct operand {
  u128 x, y;
};

using rng = std::mt19937_64;

struct operand_set {
  std::string name;
  operand (*draw)(rng&);
};

using varn_fn = long_double (*)(const long_double&, const long_double&);
using quadmath_fn = __float128 (*)(__float128, __float128);
using mpfr1_fn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using mpfr2_fn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

struct function_case {
  std::string name;
  int arity;
  varn_fn varn;          // calls the _ld twin where there is one
  quadmath_fn quadmath;  // the libquadmath peer
  mpfr1_fn mpfr1;        // exact reference, one argument ...
  mpfr2_fn mpfr2;        // ... or two
  std::vector<operand_set> sets;
  double goal_nearest;   // max ulps allowed in round-to-nearest
  double goal_directed;  // and in the other three directions
  // What the function's algorithm reaches where it misses its goal,
  // measured over the full operand counts; the goal elsewhere. The reduced
  // test holds the functions to these.
  double bound_nearest = 0;
  double bound_directed = 0;
};

const std::vector<function_case>& functions();
const function_case* find_function(const std::string& name);

// Operands of a set, the same for a given seed everywhere.
std::vector<operand> draw_operands(const operand_set& set, size_t count, unsigned long seed);

// The four MXCSR directions as <cfenv> names them, nearest first.
extern const int kDirections[4];
extern const char* const kDirectionNames[4];

struct error_stats {
  double max_ulps = 0;
  double sum_ulps = 0;
  size_t count = 0;
  size_t correctly_rounded = 0;
  operand worst{};
  double mean() const { return count ? sum_ulps / static_cast<double>(count) : 0; }
  double share_correct() const { return count ? static_cast<double>(correctly_rounded) / count : 0; }
  void add(double ulps, bool correct, const operand& op);
  void merge(const error_stats& o);
};

struct set_result {
  error_stats varn, quadmath;
};

// Evaluates ours and libquadmath's in the given <cfenv> direction (set on
// the calling thread for the duration) and measures both against MPFR.
set_result measure(const function_case& f, const std::vector<operand>& ops, int direction);

// Error of `result` against the exact value of f at op in ulps, and
// whether it is the correctly rounded binary128 value in `rnd`.
struct one_error {
  double ulps;
  bool correct;
};

// |result - exact| in ulps of the exact value (subnormal-aware); result and
// exact finite.
double ulp_error(u128 result, mpfr_srcptr exact);

// Reference evaluation with scratch storage; one per thread.
class reference {
 public:
  reference();
  ~reference();
  reference(const reference&) = delete;
  reference& operator=(const reference&) = delete;
  // Computes the exact value of f at op; then judge() compares results.
  void evaluate(const function_case& f, const operand& op, mpfr_rnd_t rnd);
  one_error judge(u128 result) const;
  u128 rounded() const { return rounded_; }

 private:
  mpfr_t x_, y_, exact_, r_, diff_;
  u128 rounded_ = 0;
  bool nan_ = false;
};

// The companion library's reduction by pi/2 against MPFR. An argument in
// the chunks the REAL*16 reduction cuts: the 113-bit significand sig (the
// leading bit set) of a value whose leading bit has exponent e.
struct reduction_argument {
  double chunk[5];
  int nx;
  int e0;
};
reduction_argument cut_into_chunks(u128 sig, int e);

// The exact quadrant (n mod 4, n nearest x 2/pi) and the error of
// y[0] + y[1] + y[2] against x - n pi/2, in units of 2^-133 of the latter.
struct reduction_error {
  int quadrant;
  double error;
};
reduction_error reduction_against_mpfr(const reduction_argument& a, const double* y);

// `count` arguments with random significands over every binade from 1/2
// up to the largest finite value, each reduced in all four directions:
// wrong quadrants, results that differ between directions, calls that
// raised a flag, and the largest error of the round-to-nearest result.
struct reduction_stats {
  size_t count = 0, wrong_quadrant = 0, direction_differs = 0, flags_raised = 0;
  double max_error = 0;
  u128 worst = 0;
  void merge(const reduction_stats& o);
};
reduction_stats check_reduction(size_t count, unsigned long seed);

}  // namespace quad_harness
