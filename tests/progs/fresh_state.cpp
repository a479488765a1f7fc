// Calls libvarn.so.1 as a freshly started program would, for the state a
// process starts with: argv[1] names the scenario.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "date_time.h"
#include "random.h"

namespace {

// Describes the caller's array without copying it, so the array must outlive the descriptor. The
// stride is in bytes: 4 for i32 elements, 8 for i64.
dope_vector rank1(void* base, i64 extent, i64 stride) {
  dope_vector dv{};
  dv.base_addr = reinterpret_cast<i64>(base);
  dv.extent(1) = extent;
  dv.stride(1, 1) = stride;
  dv.lowbound(1, 1) = 1;
  return dv;
}

void print_state(const char* what) {
  i32 w[4];
  const dope_vector dv = rank1(w, 4, 4);
  __f90_random_seed_get(&dv);
  printf("%s %08x%08x%08x%08x\n", what, static_cast<u32>(w[0]), static_cast<u32>(w[1]),
         static_cast<u32>(w[2]), static_cast<u32>(w[3]));
}

// The order matters: the first print must come before anything draws or seeds, or it would not
// show the state a process starts with.
void random_numbers() {
  print_state("get");
  float f = __f90_randomf();
  // Printed as raw bits, so a difference in the last place shows.
  u32 fb;
  memcpy(&fb, &f, 4);
  printf("real4 %08x\n", fb);
  print_state("after one step");

  i32 zero[4] = {};
  const dope_vector z = rank1(zero, 4, 4);
  __f90_random_seed_put(&z);
  const double d = __f90_random();
  printf("real8 %a\n", d);
  // Drawn only to advance the generator: with the draw above, two steps from the all-zero seed.
  __f90_random();
  print_state("after two steps");

  i64 minus_one[4] = {-1, -1, -1, -1};
  const dope_vector m = rank1(minus_one, 4, 8);
  __f90_random_seed_put_8(&m);
  i64 got[4] = {};
  const dope_vector g = rank1(got, 4, 8);
  __f90_random_seed_get_8(&g);
  printf("get_8 %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n", got[0], got[1], got[2], got[3]);
}

// The first call of the kind named gives zero; a later call of another
// kind the seconds since.
int cpu_time(const char* kind) {
  unsigned char first[16];
  // The filler makes bytes that the call leaves unwritten visible in the dump below.
  memset(first, 0xA5, sizeof first);
  int n = 0;
  if (!strcmp(kind, "4")) {
    __f95_cpu_time_4(reinterpret_cast<float*>(first)), n = 4;
  } else if (!strcmp(kind, "8")) {
    __f95_cpu_time_8(reinterpret_cast<double*>(first)), n = 8;
  } else if (!strcmp(kind, "16")) {
    __f95_cpu_time_16(reinterpret_cast<quadruple*>(first)), n = 16;
  } else {
    return 2;
  }
  printf("first");
  for (int i = 0; i < n; ++i) printf(" %02x", first[i]);
  printf("\n");
  usleep(20000);
  double later;
  __f95_cpu_time_8(&later);
  float later4;
  __f95_cpu_time_4(&later4);
  // A sleep uses almost no processor time, so reaching 0.02 needs a clock that counts elapsed
  // time. The real4 value is taken second and may not be smaller. A wrong result shows only in the
  // text, as the status stays 0.
  printf("later %s\n", later >= 0.02 && later < 10 && later4 >= later ? "ok" : "wrong");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "random")) {
    random_numbers();
    return 0;
  }
  if (argc == 3 && !strcmp(argv[1], "cpu_time")) return cpu_time(argv[2]);
  fprintf(stderr, "usage: fresh_state random | cpu_time 4|8|16\n");
  return 2;
}
