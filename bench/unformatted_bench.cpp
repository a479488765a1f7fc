// Unformatted transfers: one record of 256 MiB of REAL(8) values written
// and read in the native and the swapped byte order (beside a floor that
// writes the same bytes in 60 KiB pieces, as dd bs=60k does), 10^6 records
// of one INTEGER(4) each (beside a floor that frames the same records in a
// buffer of the unit's size and hands each full buffer to one write or
// takes it from one read), and 10^5 direct-access records of 512 bytes in
// random order. gfortran's run-time library runs the same statements when
// gfortran was found. Throughput is bytes_per_second or items_per_second
// over real time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_units.h"
#include "io.h"
#include "scratch_dir.h"
#include "unformatted.h"
#include "unit.h"

#ifdef VARN_GFORTRAN_PEERS
extern "C" {
void gf_unf_open(int unit, int swapped, int stream);
void gf_unf_rewind(int unit);
void gf_unf_close_delete(int unit);
void gf_unf_write_reals(int unit, const double* a, int64_t n);
void gf_unf_read_reals(int unit, double* a, int64_t n);
void gf_unf_write_ints(int unit, int count);
void gf_unf_read_ints(int unit, int count, int64_t* sum);
void gf_direct_open(int unit);
void gf_direct_write(int unit, const int* order, int n, const int64_t* buf);
void gf_direct_read(int unit, const int* order, int n, int64_t* buf);
}
#endif

namespace {

const source_location where = {25, 1, "bench.f90"};
constexpr u64 big_values = u64{32} << 20;  // 256 MiB of REAL(8)
constexpr int small_records = 1000000;
constexpr int direct_records = 100000;

const std::vector<double>& big_data() {
  static const std::vector<double> d = [] {
    std::vector<double> v(big_values);
    for (u64 i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) * 0.5;
    return v;
  }();
  return d;
}

// A random order of the direct records, the same for both libraries.
const std::vector<int>& record_order() {
  static const std::vector<int> o = [] {
    std::vector<int> v(direct_records);
    std::iota(v.begin(), v.end(), 1);
    std::shuffle(v.begin(), v.end(), std::mt19937(23));
    return v;
  }();
  return o;
}

void open_unit(i64 unit, u32 how, i64 recl = 0) {
  enter_scratch_dir();
  const std::string name = "varn_" + std::to_string(unit) + ".bin";
  // FILE=, STATUS='REPLACE', FORM='UNFORMATTED', and the access.
  __f90_open(0x2 | 0x1000 | 0x4000 | how | (recl ? 0x4 : 0), unit, name.c_str(),
             static_cast<i64>(name.size()), recl, &where, 0);
}
void set_swapped(i64 unit) {
  unit_block* u;
  __f90_get_numbered_unit_a(&u, unit, nullptr);
  u->unit_flags2 |= UF2_SWAP;
  __f90_release_unit(u);
}
void rewind_unit(i64 unit) {
  posn_stmt p = {unit, 0, &where};
  __f90_rewind(&p);
}
void close_delete(i64 unit) { __f90_close(0x4, unit, &where); }

constexpr u32 reals = 3u << 12;  // elements of 8 bytes

void write_big(i64 unit) {
  unf_stmt s = {unit, reals, &where, nullptr, 0};
  __f90_ssuw(&s);
  __f90_suw_n(&s, big_data().data(), big_values * 8);
  __f90_esuw(&s);
}

// Argument: 0 native, 1 swapped; 2 and 3 the same with the file cut at the
// end of the WRITE instead of its start (as gfortran does), which spares
// the file's pages.
void big_record_write(benchmark::State& state) {
  const i64 unit = bench_unit::big_record_write + state.range(0);
  __f90_io_delay_ftrunc = state.range(0) >= 2;
  open_unit(unit, 0x8);
  if (state.range(0) & 1) set_swapped(unit);
  write_big(unit);  // the file's pages exist before the timing
  for (auto _ : state) {
    rewind_unit(unit);
    write_big(unit);
  }
  close_delete(unit);
  __f90_io_delay_ftrunc = 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_values * 8));
}

void big_record_read(benchmark::State& state) {
  const i64 unit = bench_unit::big_record_read + state.range(0);
  open_unit(unit, 0x8);
  if (state.range(0)) set_swapped(unit);
  write_big(unit);
  std::vector<double> back(big_values);
  for (auto _ : state) {
    rewind_unit(unit);
    unf_read_stmt s = {unit, 0, reals, &where, nullptr};
    __f90_ssur(&s);
    __f90_sur_n(&s, back.data(), big_values * 8);
    __f90_esur(&s);
    benchmark::DoNotOptimize(back.data());
  }
  close_delete(unit);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_values * 8));
}

// What dd bs=60k does: the same bytes from memory to a file in 60 KiB
// write calls, the file cut back first.
void floor_write_60k(benchmark::State& state) {
  enter_scratch_dir();
  const int fd = open("floor.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* p = reinterpret_cast<const char*>(big_data().data());
  const u64 total = big_values * 8;
  if (write(fd, p, total) != static_cast<ssize_t>(total)) abort();
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    if (ftruncate(fd, 0) != 0) abort();
    for (u64 done = 0; done < total;) {
      const u64 n = std::min<u64>(61440, total - done);
      if (write(fd, p + done, n) != static_cast<ssize_t>(n)) abort();
      done += n;
    }
  }
  close(fd);
  unlink("floor.bin");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void write_small(i64 unit) {
  for (i32 i = 1; i <= small_records; ++i) {
    unf_stmt s = {unit, 0, &where, nullptr, 0};
    __f90_ssuw(&s);
    __f90_suw_i4(&s, i);
    __f90_esuw(&s);
  }
}

void small_records_write(benchmark::State& state) {
  const i64 unit = bench_unit::small_records_write;
  open_unit(unit, 0x8);
  write_small(unit);
  for (auto _ : state) {
    rewind_unit(unit);
    write_small(unit);
  }
  close_delete(unit);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * small_records);
}

void small_records_read(benchmark::State& state) {
  const i64 unit = bench_unit::small_records_read;
  open_unit(unit, 0x8);
  write_small(unit);
  for (auto _ : state) {
    rewind_unit(unit);
    i64 sum = 0;
    for (int i = 0; i < small_records; ++i) {
      unf_read_stmt s = {unit, 0, 0, &where, nullptr};
      i32 v;
      __f90_ssur(&s);
      __f90_sur_4(&s, &v);
      __f90_esur(&s);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  close_delete(unit);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * small_records);
}

// The floor of the small records: the same bytes, each record's two markers
// and its value stored in a buffer of the unit buffer's size (a block of
// the file), the buffer handed to write(2) when the next record does not
// fit; the file cut back first, as the first WRITE after REWIND cuts it.
u64 block_of(int fd) {
  struct stat sb;
  if (fstat(fd, &sb) != 0) abort();
  return sb.st_blksize >= 1024 ? static_cast<u64>(sb.st_blksize) : 1024;
}

void floor_write_small(int fd, std::vector<u8>& buf) {
  u64 used = 0;
  for (i32 i = 1; i <= small_records; ++i) {
    if (used + 12 > buf.size()) {
      if (write(fd, buf.data(), used) != static_cast<ssize_t>(used)) abort();
      used = 0;
    }
    const u32 length = 4;
    u8* p = buf.data() + used;
    memcpy(p, &length, 4);
    memcpy(p + 4, &i, 4);
    memcpy(p + 8, &length, 4);
    used += 12;
    benchmark::ClobberMemory();
  }
  if (write(fd, buf.data(), used) != static_cast<ssize_t>(used)) abort();
}

int floor_file() {
  enter_scratch_dir();
  const int fd = open("floor_small.bin", O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  return fd;
}

void floor_small_records_write(benchmark::State& state) {
  const int fd = floor_file();
  std::vector<u8> buf(block_of(fd));
  floor_write_small(fd, buf);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    if (ftruncate(fd, 0) != 0) abort();
    floor_write_small(fd, buf);
  }
  close(fd);
  unlink("floor_small.bin");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * small_records);
}

// The reading side: the file taken in buffers of the read buffer's size (two
// blocks) by one read(2) each, a record cut by the buffer's end moved to its
// front before the next; each record's leading marker decoded, its value
// taken and its trailing marker stepped over.
void floor_small_records_read(benchmark::State& state) {
  const int fd = floor_file();
  std::vector<u8> buf(2 * block_of(fd));
  floor_write_small(fd, buf);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    i64 sum = 0;
    u64 pos = 0, end = 0;
    for (int i = 0; i < small_records; ++i) {
      if (end - pos < 12) {
        memmove(buf.data(), buf.data() + pos, end - pos);
        end -= pos;
        pos = 0;
        const ssize_t got = read(fd, buf.data() + end, buf.size() - end);
        if (got <= 0) abort();
        end += static_cast<u64>(got);
      }
      u32 length;
      i32 v;
      memcpy(&length, buf.data() + pos, 4);
      memcpy(&v, buf.data() + pos + 4, 4);
      pos += 8 + length;
      sum += v;
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
  }
  close(fd);
  unlink("floor_small.bin");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * small_records);
}

void write_direct(i64 unit, const i64* buf) {
  for (int rec : record_order()) {
    unf_direct_stmt s = {unit, rec, 3u << 12, &where, nullptr};
    __f90_sduw(&s);
    __f90_duw_n(&s, buf, 512);
    __f90_eduw(&s);
  }
}

void direct_write(benchmark::State& state) {
  const i64 unit = bench_unit::unformatted_direct_write;
  open_unit(unit, 0x10, 512);
  i64 buf[64];
  for (int i = 0; i < 64; ++i) buf[i] = i;
  write_direct(unit, buf);
  for (auto _ : state) write_direct(unit, buf);
  close_delete(unit);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * direct_records);
}

void direct_read(benchmark::State& state) {
  const i64 unit = bench_unit::unformatted_direct_read;
  open_unit(unit, 0x10, 512);
  i64 buf[64] = {};
  write_direct(unit, buf);
  for (auto _ : state) {
    for (int rec : record_order()) {
      unf_direct_stmt s = {unit, rec, 3u << 12, &where, nullptr};
      __f90_sdur(&s);
      __f90_dur_n(&s, buf, 512);
      __f90_edur(&s);
    }
    benchmark::DoNotOptimize(buf);
  }
  close_delete(unit);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * direct_records);
}

BENCHMARK(big_record_write)->ArgName("mode")->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(big_record_read)->ArgName("swapped")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(floor_write_60k)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(small_records_write)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(small_records_read)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(floor_small_records_write)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(floor_small_records_read)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(direct_write)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(direct_read)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef VARN_GFORTRAN_PEERS
void gfortran_big_record_write(benchmark::State& state) {
  enter_scratch_dir();
  const int unit = bench_unit::gf_big_record_write + static_cast<int>(state.range(0));
  gf_unf_open(unit, static_cast<int>(state.range(0)), 0);
  gf_unf_write_reals(unit, big_data().data(), static_cast<int64_t>(big_values));
  for (auto _ : state) {
    gf_unf_rewind(unit);
    gf_unf_write_reals(unit, big_data().data(), static_cast<int64_t>(big_values));
  }
  gf_unf_close_delete(unit);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_values * 8));
}

void gfortran_big_record_read(benchmark::State& state) {
  enter_scratch_dir();
  const int unit = bench_unit::gf_big_record_read + static_cast<int>(state.range(0));
  gf_unf_open(unit, static_cast<int>(state.range(0)), 0);
  gf_unf_write_reals(unit, big_data().data(), static_cast<int64_t>(big_values));
  std::vector<double> back(big_values);
  for (auto _ : state) {
    gf_unf_rewind(unit);
    gf_unf_read_reals(unit, back.data(), static_cast<int64_t>(big_values));
    benchmark::DoNotOptimize(back.data());
  }
  gf_unf_close_delete(unit);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big_values * 8));
}

void gfortran_small_records_write(benchmark::State& state) {
  const int unit = bench_unit::gf_small_records_write;
  enter_scratch_dir();
  gf_unf_open(unit, 0, 0);
  gf_unf_write_ints(unit, small_records);
  for (auto _ : state) {
    gf_unf_rewind(unit);
    gf_unf_write_ints(unit, small_records);
  }
  gf_unf_close_delete(unit);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * small_records);
}

void gfortran_small_records_read(benchmark::State& state) {
  const int unit = bench_unit::gf_small_records_read;
  enter_scratch_dir();
  gf_unf_open(unit, 0, 0);
  gf_unf_write_ints(unit, small_records);
  for (auto _ : state) {
    gf_unf_rewind(unit);
    int64_t sum;
    gf_unf_read_ints(unit, small_records, &sum);
    benchmark::DoNotOptimize(sum);
  }
  gf_unf_close_delete(unit);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * small_records);
}

void gfortran_direct_write(benchmark::State& state) {
  const int unit = bench_unit::gf_unformatted_direct_write;
  enter_scratch_dir();
  gf_direct_open(unit);
  int64_t buf[64];
  for (int i = 0; i < 64; ++i) buf[i] = i;
  gf_direct_write(unit, record_order().data(), direct_records, buf);
  for (auto _ : state) gf_direct_write(unit, record_order().data(), direct_records, buf);
  gf_unf_close_delete(unit);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * direct_records);
}

void gfortran_direct_read(benchmark::State& state) {
  const int unit = bench_unit::gf_unformatted_direct_read;
  enter_scratch_dir();
  gf_direct_open(unit);
  int64_t buf[64] = {};
  gf_direct_write(unit, record_order().data(), direct_records, buf);
  for (auto _ : state) {
    gf_direct_read(unit, record_order().data(), direct_records, buf);
    benchmark::DoNotOptimize(buf);
  }
  gf_unf_close_delete(unit);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * direct_records);
}

BENCHMARK(gfortran_big_record_write)->ArgName("swapped")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gfortran_big_record_read)->ArgName("swapped")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gfortran_small_records_write)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gfortran_small_records_read)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gfortran_direct_write)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gfortran_direct_read)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
