// Every unit number the benchmarks connect, this library's and the gfortran
// peers': no number serves two benchmarks, so a run that leaves a unit
// connected disturbs no other, and a peer's fort.N never meets ours. The
// numbers follow one another from 11 (clear of the preconnected units) and
// stay below 128, in the small table of units; give none a value of its
// own, or two may meet. A block of a benchmark's threads or arguments ends
// in its _last.
#pragma once

namespace bench_unit {

enum : int {
  first = 11,

  // list_write_bench.cpp
  list_write_1 = first,
  list_write_50,

  // real_write_bench.cpp
  list_write_r8,

  // direct_write_bench.cpp
  direct_10i8_random,
  direct_10i8_in_order,
  direct_3es25_16_in_order,
  gf_direct_10i8_random,
  gf_direct_10i8_in_order,
  gf_direct_3es25_16_in_order,

  // direct_read_bench.cpp
  direct_read_10i8_random,
  direct_read_10i8_in_order,
  direct_read_3e25_16_in_order,
  gf_direct_read_10i8_random,
  gf_direct_read_10i8_in_order,
  gf_direct_read_3e25_16_in_order,

  // formatted_write_bench.cpp
  formatted_literals,
  formatted_nonadvancing_pair,
  formatted_i12,
  formatted_50i12,
  formatted_es24_16_r8,
  formatted_e15_7_r8,
  formatted_es24_16_r4,
  formatted_e15_7_r4,
  formatted_es25_16_r8,
  formatted_ve25_16_ia16,
  formatted_ve51_16_ia16,
  formatted_y15_4_ia16,
  formatted_f12_4_r8,
  formatted_g15_7_r8,
  gf_formatted_literals,
  gf_formatted_nonadvancing_pair,
  gf_formatted_i12,
  gf_formatted_50i12,
  gf_formatted_es24_16_r8,
  gf_formatted_e15_7_r8,
  gf_formatted_es24_16_r4,
  gf_formatted_e15_7_r4,
  gf_formatted_f12_4_r8,
  gf_formatted_g15_7_r8,

  // formatted_read_bench.cpp
  formatted_read_i10,
  formatted_read_f12_4,
  formatted_read_es24_16,
  gf_formatted_read_i10,
  gf_formatted_read_f12_4,
  gf_formatted_read_es24_16,

  // list_read_bench.cpp
  list_read_i4_1,
  list_read_i4_10,
  gf_list_read_i4_1,
  gf_list_read_i4_10,

  // list_read_real_bench.cpp
  list_read_r8,
  gf_list_read_r8,

  // namelist_bench.cpp
  namelist_group_write,
  namelist_array_write,
  gf_namelist_group_write,
  gf_namelist_array_write,

  // namelist_read_bench.cpp; gf_namelist_files writes the files.
  namelist_group_read,
  namelist_array_read,
  gf_namelist_files,
  gf_namelist_group_read,
  gf_namelist_array_read,

  // unformatted_bench.cpp, by mode and by swapped
  big_record_write,
  big_record_write_last = big_record_write + 3,
  big_record_read,
  big_record_read_last = big_record_read + 1,
  small_records_write,
  small_records_read,
  unformatted_direct_write,
  unformatted_direct_read,
  gf_big_record_write,
  gf_big_record_write_last = gf_big_record_write + 1,
  gf_big_record_read,
  gf_big_record_read_last = gf_big_record_read + 1,
  gf_small_records_write,
  gf_small_records_read,
  gf_unformatted_direct_write,
  gf_unformatted_direct_read,

  // statement_cost_bench.cpp: a unit of each of eight threads, and one they
  // share
  list_write_i4_own,
  list_write_i4_own_last = list_write_i4_own + 7,
  list_write_i4_shared,
  list_write_ch10,
  open_write_delete,
  gf_write_i4_own,
  gf_write_i4_own_last = gf_write_i4_own + 7,
  gf_write_i4_shared,
  gf_write_ch10,
  gf_open_write_delete,

  // per_descriptor_bench.cpp
  per_descriptor_record,
  parsed_record,

  // namelist_names_bench.cpp, by group size
  namelist_read_names,
  namelist_read_names_last = namelist_read_names + 3,
  namelist_read_names_floor,
  namelist_read_names_floor_last = namelist_read_names_floor + 3,

  end
};
static_assert(end <= 128, "the benchmarks' units left the small table");

// unit_bench.cpp keeps blocks connected without a file at numbers chosen
// for their place in the tables: one small, one alone in its bucket of
// 1024, and one behind two newer blocks of its bucket.
constexpr int hold_small = 10;
constexpr int hold_alone = 5000;
constexpr int hold_behind = 3 + 1024;
constexpr int hold_newer[] = {3 + 2 * 1024, 3 + 3 * 1024};
static_assert(hold_small < first, "a held block among the benchmarks' units");

}  // namespace bench_unit
