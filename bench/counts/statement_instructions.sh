#!/bin/bash
# statement_instructions.sh <build dir> [case ...]: instructions per statement
# of each case, from callgrind runs of varn_statement_counts at two counts;
# with SHARED=1 of varn_statement_counts_shared, over libvarn.so.1. Standard
# output, which the print cases write, is /dev/null.
set -euo pipefail
exe=$1/bench/varn_statement_counts${SHARED:+_shared}
shift
cases=${*:-list_write_i4 list_write_r8 list_write_ch10 fmt_write_i12 fmt_write_es24 fmt_read_i12
  fmt_read_es24 list_read_i4 list_read_r8 namelist_read12 unf_write_i4 unf_read_i4
  internal_list_write_i4 internal_fmt_write_i12 print_i4 print_i4_r8 print_a76}
collected() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$exe" "$1" "$2" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
for c in $cases; do
  a=$(collected "$c" 1000)
  b=$(collected "$c" 11000)
  echo "$c $(((b - a) / 10000))"
done
