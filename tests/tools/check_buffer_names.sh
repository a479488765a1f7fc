#!/bin/bash
# check_buffer_names.sh <source dir>: the unit buffer's raw pointer names
# stand only where the buffer is defined and owned; every other file of the
# library reaches the buffer through unit_buffer.h and the record through
# rec::cursor. Prints each use found elsewhere and fails. Tests and
# benchmarks set unit blocks up field by field and are not looked at.
set -uo pipefail
cd "$1" || exit 2
names='\b(buffer_base|buffer_end|flush_ptr|data_ptr|data_end|record_start|record_pos|record_high|record_end)\b'
allowed='^(include/unit\.h|fio/src/units/unit_buffer\.h|fio/src/units/unit\.cpp):'
found=$(grep -rnE "$names" src fio include x86quadsrc platform | grep -vE "$allowed")
if [ -n "$found" ]; then
  echo "the unit buffer's pointers named outside unit_buffer.h:"
  echo "$found"
  exit 1
fi
echo "no raw buffer pointer names outside unit.h, unit_buffer.h and unit.cpp"
