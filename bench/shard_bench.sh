#!/usr/bin/env bash
# What --shard costs: on one series, the total CPU time of N = 1, 4 and 16
# shards run one after another against the run without --shard (each on one
# thread), and the wall time of 2 shards running side by side (one thread
# each) against the single run with -j2. Medians of alternated runs.
#
#   bench/shard_bench.sh [MAPS COLS ROWS WINDOW [RUNS]]   (default: 200 500 500 7 3)
#
# Builds korvel (Release) in build-bench unless KORVEL_BUILD names a build
# folder that has it, and generates the series under $KORVEL_BENCH_DIR
# (default /tmp/korvel-bench) unless it is there already. Each shard reads
# window - 1 maps more than its share, so N shards read (N - 1) x (window -
# 1) maps more than the single run: the script prints that ratio beside the
# measured one.
set -euo pipefail
cd "$(dirname "$0")/.."
maps=${1:-200} cols=${2:-500} rows=${3:-500} window=${4:-7} runs=${5:-3}
root=${KORVEL_BENCH_DIR:-/tmp/korvel-bench}
data=$root/${maps}x${cols}x${rows}
out=$root/shard-out
if [ -n "${KORVEL_BUILD:-}" ]; then
  build=$KORVEL_BUILD
else
  build=build-bench
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target korvel >/dev/null
fi
korvel=$build/korvel

if [ ! -f "$data/in_$maps.asc" ]; then
  echo "generating $maps maps of ${cols}x${rows} in $data"
  mkdir -p "$data"
  generator=$root/make_series
  [ -x "$generator" ] || c++ -O2 -std=c++17 -o "$generator" bench/make_series.cpp
  "$generator" "$data/in_" "$maps" "$cols" "$rows"
fi
echo "series: $maps maps of ${cols}x${rows}, window $window, $(($(cat "$data"/in_*.asc | wc -c) / 1048576)) MiB of text, $(nproc) hardware threads"

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

# cpu_of COMMAND...: runs it with its outputs in a fresh folder; prints
# "wall cpu" (cpu = user + system seconds).
cpu_of() {
  /usr/bin/time -f "%e %U %S" -o "$root/time.txt" "$@" >/dev/null
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$root/time.txt"
}

# shards N: shards 1 .. N one after another, one thread each; prints the
# summed "wall cpu".
shards() {
  local n=$1 k wall=0 cpu=0 w c
  rm -rf "$out" && mkdir -p "$out"
  for ((k = 1; k <= n; k++)); do
    read -r w c < <(cpu_of "$korvel" -j1 --shard="$k/$n" "$data/in_" 1 "$maps" .asc "$window" "$out/avg_" .asc)
    wall=$(awk -v a="$wall" -v b="$w" 'BEGIN{print a + b}')
    cpu=$(awk -v a="$cpu" -v b="$c" 'BEGIN{print a + b}')
  done
  echo "$wall $cpu"
}

single() {
  rm -rf "$out" && mkdir -p "$out"
  cpu_of "$korvel" "$@" "$data/in_" 1 "$maps" .asc "$window" "$out/avg_" .asc
}

# Two shards side by side, one thread each: their wall time together.
pair() {
  rm -rf "$out" && mkdir -p "$out"
  local start end
  start=$(date +%s.%N)
  "$korvel" -j1 --shard=1/2 "$data/in_" 1 "$maps" .asc "$window" "$out/avg_" .asc >/dev/null &
  "$korvel" -j1 --shard=2/2 "$data/in_" 1 "$maps" .asc "$window" "$out/avg_" .asc >/dev/null &
  wait
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f\n", b - a}'
}

declare -a cpu1 cpuN1 cpuN4 cpuN16 wallj2 wallpair
for ((r = 1; r <= runs; r++)); do
  read -r _ c < <(single -j1); cpu1+=("$c")
  read -r _ c < <(shards 1); cpuN1+=("$c")
  read -r _ c < <(shards 4); cpuN4+=("$c")
  read -r _ c < <(shards 16); cpuN16+=("$c")
  read -r w _ < <(single -j2); wallj2+=("$w")
  wallpair+=("$(pair)")
done
base=$(median "${cpu1[@]}")
printf '%-34s %8s %8s %s\n' "one thread each" "CPU s" "ratio" "maps read, ratio"
printf '%-34s %8.2f %8.3f %d, %.3f\n' "single run" "$base" 1 "$maps" 1
for n in 1 4 16; do
  eval "values=(\"\${cpuN$n[@]}\")"
  m=$(median "${values[@]}")
  read_maps=$((maps + (n - 1) * (window - 1)))
  printf '%-34s %8.2f %8.3f %d, %.3f\n' "$n shard(s) one after another" "$m" "$(awk -v a="$m" -v b="$base" 'BEGIN{print a / b}')" \
    "$read_maps" "$(awk -v a="$read_maps" -v b="$maps" 'BEGIN{print a / b}')"
done
j2=$(median "${wallj2[@]}")
p=$(median "${wallpair[@]}")
printf 'wall time: single run -j2 %.2f s, 2 shards side by side (-j1 each) %.2f s, ratio %.3f\n' "$j2" "$p" \
  "$(awk -v a="$p" -v b="$j2" 'BEGIN{print a / b}')"
rm -rf "$out"
