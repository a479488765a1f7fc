#!/bin/bash
# check_layers.sh <source dir> [--graph]: the folders of the I/O library are
# its layers, each built on those of a lower rank. A file includes headers
# of its own folder and of folders of a lower rank only; folders of one rank
# stand beside each other and include nothing of each other. The shared
# headers and the rest of the library (include/, src/, x86quadsrc/,
# platform/) include nothing of fio/src. Every file of fio/src lies in a
# folder of the order, and no header shares its name with another one on
# the include path, since headers are included by bare name. Prints each
# break and fails; --graph also prints the includes between folders.
set -uo pipefail
cd "$1" || exit 2
graph=${2:-}

# rank folder: what the layer holds
layers='
0 units: the unit table and buffers, statement start, write-out, error exits, records on units and internal files
1 startup: start-up and shut-down, STOP, PAUSE
1 connection: OPEN, CLOSE, INQUIRE, the positioning statements, FLUSH, WAIT
1 format: the FORMAT parser, the record layers, the walk over a format
2 editing: output, real, INTERVAL and input editing, digits
3 formatted: the formatted engines, their record layers, the per-descriptor dispatch
3 list_directed: list-directed output and input
3 unformatted: unformatted READ and WRITE
4 namelist: NAMELIST WRITE and READ, over list-directed items and values
'

declare -A rank home
failed=0
fail() {
  echo "$*"
  failed=1
}

while read -r r folder _; do
  [ -n "$r" ] && rank[${folder%:}]=$r
done <<<"$layers"

for entry in fio/src/*; do
  name=${entry#fio/src/}
  if [ ! -d "$entry" ]; then
    fail "$entry: not in a folder; move it into the folder of its layer"
  elif [ -z "${rank[$name]:-}" ]; then
    fail "$entry: a folder the layer order in tests/tools/check_layers.sh does not know"
  fi
done

for file in fio/src/*/*.h; do
  [ -e "$file" ] || continue
  base=${file##*/}
  folder=${file#fio/src/}
  folder=${folder%%/*}
  [ -n "${home[$base]:-}" ] && fail "$file: the name of fio/src/${home[$base]}/$base too"
  home[$base]=$folder
done
for file in include/*.h x86quadsrc/*.h platform/include/*.h; do
  base=${file##*/}
  [ -n "${home[$base]:-}" ] && fail "$file: the name of fio/src/${home[$base]}/$base too"
done

# Each "file header" pair of a quoted include.
includes() {
  grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$@" /dev/null |
    sed -E 's/^([^:]*):[^"]*"([^"]*)".*/\1 \2/'
}

declare -A edges
checked=0
while read -r file header; do
  base=${header##*/}
  to=${home[$base]:-}
  [ -n "$to" ] || continue
  from=${file#fio/src/}
  from=${from%%/*}
  checked=$((checked + 1))
  [ "$from" = "$to" ] && continue
  edges["$from -> $to"]=$((${edges["$from -> $to"]:-0} + 1))
  if [ -z "${rank[$from]:-}" ] || [ -z "${rank[$to]:-}" ]; then
    continue
  elif ((rank[$to] == rank[$from])); then
    fail "$file includes $header of $to, which stands beside $from"
  elif ((rank[$to] > rank[$from])); then
    fail "$file includes $header of $to, a layer above $from"
  fi
done < <(includes fio/src/*/*)

while read -r file header; do
  base=${header##*/}
  [ -n "${home[$base]:-}" ] && fail "$file includes $header of fio/src/${home[$base]}"
done < <(includes $(find include src x86quadsrc platform -name '*.h' -o -name '*.cpp'))

if [ "$graph" = --graph ]; then
  for e in "${!edges[@]}"; do echo "$e ${edges[$e]}"; done | sort
fi
if ((failed)); then
  echo "includes across the layers of fio/src break their order"
  exit 1
fi
order=$(while read -r r folder _; do [ -n "$r" ] && echo "$r ${folder%:}"; done <<<"$layers" |
  awk '$1 != last { if (NR > 1) printf " < "; last = $1; sep = "" } { printf "%s%s", sep, $2; sep = ", " }')
echo "$checked includes within fio/src keep the layers: $order"
