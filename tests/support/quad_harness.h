// Accuracy and speed harness of the REAL*16 functions: an MPFR reference
// for binary128 values, the functions with their libquadmath and MPFR
// counterparts, their operand sets, and the error measure (ulps of the
// exact value, subnormal-aware, and whether the result is correctly
// rounded in the current direction).
//
// A new function is one more entry in functions() (quad_harness.cpp): its
// name, arity, our function, the libquadmath one, the MPFR one and the
// operand sets with the goals. The accuracy tool, the reduced accuracy test
// and the benchmarks pick it up from there. COMPLEX*32 functions are
// entries of complex_functions(), measured part by part and as a whole.
#pragma once
#include <mpfr.h>
#include <quadmath.h>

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

// One argument x, two (x, y), or for a complex function z = x + iy and,
// for the power, w = u + iv.
struct operand {
  u128 x, y, u = 0, v = 0;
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
  void merge(const set_result& o) {
    varn.merge(o.varn);
    quadmath.merge(o.quadmath);
  }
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
// The exponent of a binary128 ulp at the exact value (2^-16494 at zero).
long ulp_exponent(mpfr_srcptr exact);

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

// COMPLEX*32 functions. The reference is MPFR on the parts' formulas
// (e^x cos y, log hypot(x, y) and atan2(y, x), ...) at 400 bits and more.
// Each result is judged part by part, each part in ulps of its own exact
// value (the larger of the two counts), and as a whole: |result - exact|
// over the ulp of the larger exact part.
using varn::real16::ldcomplex;
using varn_cfn = ldcomplex (*)(const ldcomplex& z, const ldcomplex& w);
using quadmath_cfn = __complex128 (*)(__complex128 z, __complex128 w);
// Writes the exact parts of f(x + iy, u + iv) at the precision of re, im.
using mpfr_cfn = void (*)(mpfr_ptr re, mpfr_ptr im, mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr u, mpfr_srcptr v);

enum class complex_measure { componentwise, normwise };

struct complex_case {
  std::string name;
  int arity;             // 1: f(z), 2: f(z, w)
  varn_cfn varn;         // the exported entry where there is one
  quadmath_cfn quadmath;
  std::string peer;      // what the libquadmath column computes
  mpfr_cfn mpfr;
  std::vector<operand_set> sets;
  complex_measure goal_measure;
  // Largest error allowed in round-to-nearest, in goal_measure; 0 asks for
  // no more than libquadmath's on the same operands. The other directions
  // have no goal; their figures are recorded.
  double goal;
  // What the reduced test holds the function to, in goal_measure.
  double bound_nearest = 0;
  double bound_directed = 0;
};

const std::vector<complex_case>& complex_functions();
const complex_case* find_complex_function(const std::string& name);

struct complex_stats {
  error_stats componentwise, normwise;
  void merge(const complex_stats& o) {
    componentwise.merge(o.componentwise);
    normwise.merge(o.normwise);
  }
};
struct complex_set_result {
  complex_stats varn, quadmath;
  void merge(const complex_set_result& o) {
    varn.merge(o.varn);
    quadmath.merge(o.quadmath);
  }
};
complex_set_result measure(const complex_case& f, const std::vector<operand>& ops, int direction);

// The kernels beyond binary128: log|z| of __k_clog_rl and atan2 of
// __k_atan2l against MPFR. head: |head - exact| in ulps of the exact
// value; pair: |head + tail - exact| in those ulps (the logarithm) or
// relative to the exact value (the arctangent).
struct kernel_stats {
  size_t count = 0;
  double max_head = 0, max_pair = 0;
  operand worst_head{}, worst_pair{};
  void add(double head, double pair, const operand& op);
  void merge(const kernel_stats& o);
};
// Near the unit circle (|z| = 1 +- 2^-k u) or, with near_circle false,
// parts in 2^-10..2^4.
kernel_stats check_clog_kernel(size_t count, unsigned long seed, bool near_circle);
// Pairs (y, x) of all signs from one of four sets: magnitudes in
// 2^-100..2^100, in 2^-3..2^3, more than 2^100 apart, and x beyond 2^8192
// or below 2^-8130, where the kernel scales both by a rounded factor.
extern const char* const kAtan2KernelSets[4];
kernel_stats check_atan2_kernel(size_t count, unsigned long seed, int set);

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
