// The group of the NAMELIST benchmarks, as the gfortran peers declare it:
// twelve objects of the usual types, scalars, arrays and a derived type.
#pragma once
#include <cstddef>

#include "namelist.h"
#include "namelist_builder.h"

namespace nl_bench {

struct rec_t {
  i32 a;
  double b;
  char c[4];
};

// The values of the peer's group.
struct group_values {
  i32 n = 42, m = -7;
  i16 k = 300;
  i64 big = 1234567890123;
  float r4 = 1.5f;
  double r8 = 0.1;
  i32 ia[6] = {1, 2, 3, 4, 5, 6};
  double ra[4] = {0.5, 1.25, -3.0, 1e10};
  char name[12] = {'n', 'a', 'm', 'e', 'l', 'i', 's', 't', '_', '1', '2', 'c'};
  i32 flag = 1;
  double z[2] = {1.0, -2.5};
  rec_t t = {3, 2.5, {'a', 'b', 'c', 'd'}};
};
// Values per group: one per scalar, per element and per component.
constexpr int values_per_group = 22;

// The objects of v, in the peer's order.
inline void describe(nl_builder::group& g, group_values& v) {
  auto t = g.record({{"A", offsetof(rec_t, a), NL_INTEGER_4},
                     {"B", offsetof(rec_t, b), NL_REAL_8},
                     {"C", offsetof(rec_t, c), NL_CHARACTER, g.length(4)}});
  g.add("N", NL_INTEGER_4, &v.n).add("M", NL_INTEGER_4, &v.m).add("K", NL_INTEGER_2, &v.k)
      .add("BIG", NL_INTEGER_8, &v.big).add("R4", NL_REAL_4, &v.r4).add("R8", NL_REAL_8, &v.r8)
      .add("IA", NL_ARRAY, v.ia, g.array(NL_INTEGER_4, {}, {{1, 6}}))
      .add("RA", NL_ARRAY, v.ra, g.array(NL_REAL_8, {}, {{1, 4}}))
      .add("NAME", NL_CHARACTER, v.name, g.length(12)).add("FLAG", NL_LOGICAL_4, &v.flag)
      .add("Z", NL_COMPLEX_8, v.z).add("T", NL_RECORD, &v.t, t);
}

}  // namespace nl_bench
