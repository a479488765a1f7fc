#!/bin/bash
# check_buffer_names.sh <source dir>: the unit buffer's raw pointer names
# stand only where the buffer is defined and owned; every other file of the
# library reaches the buffer through unit_buffer.h and the record through
# rec::cursor; the failure mark of a WRITE is named only by the buffer and
# the rules of a failed statement. Prints each use found elsewhere and fails.
# Tests and benchmarks set unit blocks up field by field and are not looked at.
set -uo pipefail
cd "$1" || exit 2
status=0
# only_in NAMES ALLOWED MESSAGE: NAMES (a pattern) only in the files that ALLOWED matches
only_in() {
  local found
  found=$(grep -rnE "$1" src fio include x86quadsrc platform | grep -vE "$2")
  if [ -n "$found" ]; then
    echo "$3:"
    echo "$found"
    status=1
  fi
}
only_in '\b(buffer_base|buffer_end|flush_ptr|data_ptr|data_end|record_start|record_pos|record_high|record_end)\b' \
  '^(include/unit\.h|fio/src/units/unit_buffer\.h|fio/src/units/unit\.cpp):' \
  "the unit buffer's pointers named outside unit_buffer.h"
# Set by the shared start, kept by the buffer's operations, read by the one
# exit of a failed statement.
only_in '\b(mark_offset|mark_column|mark_nested|mark_next_record)\b' \
  '^(include/unit\.h|fio/src/units/unit_buffer\.h|fio/src/units/unit_statement\.(h|cpp)):' \
  "the failure mark named outside the buffer and the failed-statement rules"
[ $status -eq 0 ] &&
  echo "no raw buffer pointer names outside unit.h, unit_buffer.h and unit.cpp, no mark outside the buffer and the statement rules"
exit $status
