#!/usr/bin/env bash
# What bands of rows (--memory) cost: wall time and peak memory of runs
# forced into bands against the same runs without a budget, medians of
# alternated runs (the machine may be shared and noisy).
#
#   bench/band_bench.sh [RUNS]   (default 3)
#
#   W1     30 maps of 1000 x 1000, window 7, in 4 bands (the budget of 250
#          rows a band) and at a quarter of its ring; goal within 1.3x
#   W1.gz  the same maps gzip-compressed, in 4 bands
#   L365   400 maps of 500 x 500, window 365, --memory=128M; goal within 1.5x
#
# Builds korvel (Release) in build-bench unless KORVEL_BUILD names a build
# folder that has it, and generates the series under $KORVEL_BENCH_DIR
# (default /tmp/korvel-bench) unless they are there already (about 1 GiB).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
root=${KORVEL_BENCH_DIR:-/tmp/korvel-bench}
out=$root/band-out
if [ -n "${KORVEL_BUILD:-}" ]; then
  build=$KORVEL_BUILD
else
  build=build-bench
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target korvel >/dev/null
fi
korvel=$build/korvel
generator=$root/make_series
mkdir -p "$root"
[ -x "$generator" ] || c++ -O2 -std=c++17 -o "$generator" bench/make_series.cpp

series() {  # series MAPS COLS ROWS: the folder of that series, made if missing
  local data=$root/$1x$2x$3
  if [ ! -f "$data/in_$1.asc" ]; then
    echo "generating $1 maps of $2x$3 in $data" >&2
    mkdir -p "$data"
    "$generator" "$data/in_" "$1" "$2" "$3"
  fi
  echo "$data"
}
w1=$(series 30 1000 1000)
l365=$(series 400 500 500)
gz=$root/30x1000x1000-gz
if [ ! -f "$gz/in_30.asc.gz" ]; then
  mkdir -p "$gz"
  for f in "$w1"/in_*.asc; do gzip -6 -c "$f" >"$gz/$(basename "$f").gz"; done
fi

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

# run ARGS...: "wall_s peak_KiB" of korvel ARGS with its outputs in $out.
run() {
  rm -rf "$out" && mkdir -p "$out"
  /usr/bin/time -f "%e %M" -o "$root/time.txt" "$korvel" "$@" >/dev/null
  cat "$root/time.txt"
}

# The smallest budget of a run (one row a band), from its refusal.
least() {
  { "$korvel" --memory=1 "$@" || true; } | sed -n 's/.*--memory=\([0-9]*\).*/\1/p'
}

threads=$(nproc)
slots=$((7 + 2 * threads + 2))
w1_args=("$w1/in_" 1 30 .asc 7 "$out/avg_" .asc)
w1_least=$(least "${w1_args[@]}")
w1_four=$((w1_least + 249 * slots * 1000 * 8))   # 250 rows a band: 4 bands
w1_quarter=$((slots * 1000 * 1000 * 8 / 4))      # a quarter of the ring of whole maps
gz_args=("$gz/in_" 1 30 .asc.gz 7 "$out/avg_" .asc)
l_args=("$l365/in_" 1 400 .asc 365 "$out/avg_" .asc)

declare -A wall peak
add() {  # add NAME ARGS...
  local name=$1 w m
  shift
  read -r w m < <(run "$@")
  wall[$name]="${wall[$name]:-} $w"
  peak[$name]="${peak[$name]:-} $m"
}
for ((r = 1; r <= runs; r++)); do
  add w1 "${w1_args[@]}"
  add w1_four --memory="$w1_four" "${w1_args[@]}"
  add w1_quarter --memory="$w1_quarter" "${w1_args[@]}"
  add gz "${gz_args[@]}"
  add gz_four --memory="$w1_four" "${gz_args[@]}"
  add l365 "${l_args[@]}"
  add l365_128 --memory=128M "${l_args[@]}"
done

report() {  # report NAME BASE LABEL
  local w b m
  # shellcheck disable=SC2086
  w=$(median ${wall[$1]})
  # shellcheck disable=SC2086
  b=$(median ${wall[$2]})
  # shellcheck disable=SC2086
  m=$(median ${peak[$1]})
  printf '%-44s %7.2f s %7.3f %8d MiB\n' "$3" "$w" "$(awk -v a="$w" -v b="$b" 'BEGIN{print a / b}')" $((m / 1024))
}
echo "$threads hardware threads, medians of $runs alternated runs"
printf '%-44s %9s %7s %12s\n' "run" "wall" "ratio" "peak RSS"
report w1 w1 "W1 without a budget"
report w1_four w1 "W1 --memory=$((w1_four / 1048576))M (4 bands)"
report w1_quarter w1 "W1 --memory=$((w1_quarter / 1048576))M (a quarter of the ring)"
report gz gz "W1 gzip without a budget"
report gz_four gz "W1 gzip --memory=$((w1_four / 1048576))M (4 bands)"
report l365 l365 "400 x 500x500, window 365, without a budget"
report l365_128 l365 "400 x 500x500, window 365, --memory=128M"
rm -rf "$out"
