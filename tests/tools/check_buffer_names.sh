#!/bin/bash
# check_buffer_names.sh <source dir>: the unit buffer's raw pointer names
# stand only where the buffer is defined and owned; every other file of the
# library reaches the buffer through unit_buffer.h and the record through
# rec::cursor; the failure mark of a WRITE is named only by the buffer and
# the rules of a failed statement. Prints each use found elsewhere and fails. Tests and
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
# The failure mark of a WRITE is set by the shared start, kept by the
# buffer's operations and read by the one exit of a failed statement.
mark='\b(mark_offset|mark_column|mark_nested)\b'
mark_allowed='^(include/unit\.h|fio/src/units/unit_buffer\.h|fio/src/units/unit_statement\.(h|cpp)):'
found=$(grep -rnE "$mark" src fio include x86quadsrc platform | grep -vE "$mark_allowed")
if [ -n "$found" ]; then
  echo "the failure mark named outside the buffer and the failed-WRITE rules:"
  echo "$found"
  exit 1
fi
echo "no raw buffer pointer names outside unit.h, unit_buffer.h and unit.cpp, no mark outside the buffer and the statement rules"
