#!/usr/bin/env bash
# End-to-end benchmark of korvel against its peers on one machine.
#
#   bench/run_bench.sh [MAPS COLS ROWS WINDOW [RUNS]]     (default: 30 1000 1000 7 3)
#
# Builds korvel (Release) and the micro-benchmarks, generates a deterministic
# series under $KORVEL_BENCH_DIR (default /tmp/korvel-bench) unless it is
# there already, then times, alternating run by run: korvel, a plain numpy
# script, a GDAL one and CDO's runmean (each only when installed: Debian's
# python3-numpy, python3-gdal, cdo with gdal-bin). CDO works on the series
# converted once to one binary NetCDF file with a time axis, cached beside
# the series (gdal_translate -of netCDF each map, cdo settaxis, cdo
# mergetime), and runs with -P <hardware threads>; the conversion is not
# timed. Reports wall time, peak memory, the korvel/peer ratios, the
# parse throughput of a load-only run and the micro-benchmarks' throughputs.
# Extra korvel options (for example --jobs=1) can be given in KORVEL_OPTIONS.
# Then times reading a gzip -6 copy of the series against reading it plain,
# and writing .gz outputs against plain ones (KORVEL_GZIP=0 skips). Then
# times every --stat on the same series (with --min-valid half the window,
# so that cells with gaps are computed too), the 90th percentile and the
# triangular weighted mean among them, and the order statistics, p90 and
# the weighted mean over long windows (400 maps of 200x200, window 365)
# against the mean, and the series shapes (--edges, --circular) against the
# plain run.
set -euo pipefail
cd "$(dirname "$0")/.."
maps=${1:-30} cols=${2:-1000} rows=${3:-1000} window=${4:-7} runs=${5:-3}
build=build-bench
root=${KORVEL_BENCH_DIR:-/tmp/korvel-bench}
data=$root/${maps}x${cols}x${rows}
out=$root/out
python=/usr/bin/python3

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVEL_BUILD_BENCH=ON -DKORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

if [ ! -f "$data/in_$maps.asc" ]; then
  echo "generating $maps maps of ${cols}x${rows} in $data"
  mkdir -p "$data"
  "$build/bench/make_series" "$data/in_" "$maps" "$cols" "$rows"
fi
input_bytes=$(cat "$data"/in_*.asc | wc -c)
cells=$((maps * cols * rows))
echo "series: $maps maps of ${cols}x${rows}, window $window, $((input_bytes / 1048576)) MiB of text, $(nproc) hardware threads"
threads=$(nproc)
echo "memory budget of the streaming run ((window + 2 x threads + 2) x map cells x 8 bytes + 64 MiB): $(( ((window + 2 * threads + 2) * cols * rows * 8 + 64 * 1048576) / 1024 )) KB"

peers=(korvel)
if $python -c 'import numpy' 2>/dev/null; then peers+=(numpy); else echo "numpy: not installed (apt-get install python3-numpy)"; fi
if $python -c 'from osgeo import gdal' 2>/dev/null; then peers+=(gdal); else echo "gdal: not installed (apt-get install python3-gdal)"; fi
nc=$data/cdo/series.nc
if command -v cdo >/dev/null && command -v gdal_translate >/dev/null; then
  peers+=(cdo)
  if [ ! -f "$nc" ]; then
    echo "converting the series to one NetCDF file with a time axis: $nc"
    rm -rf "$data/cdo" && mkdir -p "$data/cdo/maps"
    for n in $(seq 1 "$maps"); do
      gdal_translate -q -of netCDF "$data/in_$n.asc" "$data/cdo/maps/map_$n.nc"
      cdo -s settaxis,"$(date -u -d "2000-01-01 + $((n - 1)) days" +%F)",00:00:00,1day \
        "$data/cdo/maps/map_$n.nc" "$data/cdo/maps/day_$n.nc"
    done
    cdo -s mergetime $(for n in $(seq 1 "$maps"); do echo "$data/cdo/maps/day_$n.nc"; done) "$nc.part"
    mv "$nc.part" "$nc"
    rm -rf "$data/cdo/maps"
  fi
else
  echo "cdo: not installed (apt-get install cdo gdal-bin)"
fi

# Runs one tool on the series; prints "seconds kilobytes".
run_one() {
  local tool=$1
  rm -rf "$out" && mkdir -p "$out"
  local args=("$data/in_" 1 "$maps" .asc "$window" "$out/avg_" .asc)
  local cmd
  case $tool in
    korvel) cmd=("$build/korvel" ${KORVEL_OPTIONS:-} "${args[@]}") ;;
    numpy) cmd=(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE $python bench/peer_numpy.py "${args[@]}") ;;
    gdal) cmd=(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE $python bench/peer_gdal.py "${args[@]}") ;;
    cdo) cmd=(cdo -s -P "$threads" "runmean,$window" "$nc" "$out/runmean.nc") ;;
  esac
  /usr/bin/time -f "%e %M" -o "$root/time.txt" "${cmd[@]}" >/dev/null
  cat "$root/time.txt"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
declare -A total_time peak_mem run_times
for tool in "${peers[@]}"; do total_time[$tool]=0; peak_mem[$tool]=0; run_times[$tool]=; done
for run in $(seq 1 "$runs"); do
  line="run $run:"
  for tool in "${peers[@]}"; do
    read -r seconds kb < <(run_one "$tool")
    total_time[$tool]=$(awk -v a="${total_time[$tool]}" -v b="$seconds" 'BEGIN{print a+b}')
    run_times[$tool]+=" $seconds"
    (( kb > peak_mem[$tool] )) && peak_mem[$tool]=$kb
    line+="  $tool ${seconds}s ${kb}KB"
  done
  echo "$line"
done

echo
printf '%-8s %10s %12s %14s\n' tool "median s" "peak KB" "korvel/tool"
# shellcheck disable=SC2086
korvel_median=$(median ${run_times[korvel]})
for tool in "${peers[@]}"; do
  # shellcheck disable=SC2086
  tool_median=$(median ${run_times[$tool]})
  ratio=$(awk -v k="$korvel_median" -v t="$tool_median" 'BEGIN{printf "%.3f", k/t}')
  printf '%-8s %10s %12s %14s\n' "$tool" "$tool_median" "${peak_mem[$tool]}" "$ratio"
done

# Phases: a window longer than the series loads everything and writes nothing.
rm -rf "$out" && mkdir -p "$out"
/usr/bin/time -f "%e" -o "$root/time.txt" "$build/korvel" ${KORVEL_OPTIONS:-} "$data/in_" 1 "$maps" .asc $((maps + 1)) "$out/avg_" .asc >/dev/null 2>&1
load=$(cat "$root/time.txt")
full=$(awk -v t="${total_time[korvel]}" -v n="$runs" 'BEGIN{print t/n}')
echo
awk -v b="$input_bytes" -v l="$load" -v f="$full" -v c="$cells" -v w="$window" -v m="$maps" -v cc="$((cols * rows))" 'BEGIN{
  outs = (m - w + 1) * cc;
  printf "korvel phases: load %.2f s (%.0f MB/s parsed, %.0f M values/s); average+write %.2f s (%.0f M values/s written)\n",
         l, b / l / 1e6, c / l / 1e6, f - l, outs / (f - l) / 1e6 }'

# gzip: a gzip -6 copy of the series, read (a window longer than the series
# loads everything and writes nothing) and written, each against plain files,
# alternating run by run; medians of the runs.
if [ "${KORVEL_GZIP:-1}" != 0 ]; then
  gz=$data/gz
  if [ ! -f "$gz/in_$maps.asc.gz" ]; then
    echo
    echo "compressing the series with gzip -6 into $gz"
    mkdir -p "$gz"
    for n in $(seq 1 "$maps"); do echo "$n"; done |
      xargs -P "$(nproc)" -I{} sh -c "gzip -6 -c '$data/in_{}.asc' > '$gz/in_{}.asc.gz'"
  fi
  gz_bytes=$(cat "$gz"/in_*.asc.gz | wc -c)
  timed() {
    rm -rf "$out" && mkdir -p "$out"
    /usr/bin/time -f "%e %M" -o "$root/time.txt" "$build/korvel" ${KORVEL_OPTIONS:-} "$@" >/dev/null 2>&1
    cat "$root/time.txt"
  }
  declare -a read_plain=() read_gz=() write_plain=() write_gz=()
  for run in $(seq 1 "$runs"); do
    read -r t _ < <(timed "$data/in_" 1 "$maps" .asc $((maps + 1)) "$out/avg_" .asc); read_plain+=("$t")
    read -r t _ < <(timed "$gz/in_" 1 "$maps" .asc.gz $((maps + 1)) "$out/avg_" .asc); read_gz+=("$t")
    read -r t _ < <(timed "$data/in_" 1 "$maps" .asc "$window" "$out/avg_" .asc); write_plain+=("$t")
    read -r t kb < <(timed "$data/in_" 1 "$maps" .asc "$window" "$out/avg_" .asc.gz); write_gz+=("$t")
  done
  out_plain=$((maps - window + 1))
  out_gz_bytes=$(cat "$out"/avg_*.asc.gz | wc -c)
  rm -rf "$out" && mkdir -p "$out"
  "$build/korvel" "$data/in_" 1 "$maps" .asc "$window" "$out/avg_" .asc >/dev/null
  out_bytes=$(cat "$out"/avg_*.asc | wc -c)
  rp=$(median "${read_plain[@]}") rg=$(median "${read_gz[@]}") wp=$(median "${write_plain[@]}") wg=$(median "${write_gz[@]}")
  echo
  echo "gzip -6 series: $((gz_bytes / 1048576)) MiB compressed ($(awk -v g="$gz_bytes" -v b="$input_bytes" 'BEGIN{printf "%.3f", g/b}') of the text)"
  printf 'read (load only)   plain %s  gzip %s  median %s s vs %s s: x%s\n' "${read_plain[*]}" "${read_gz[*]}" "$rp" "$rg" \
    "$(awk -v a="$rg" -v b="$rp" 'BEGIN{printf "%.2f", a/b}')"
  printf 'full run, %d outputs  .asc %s  .asc.gz %s  median %s s vs %s s: x%s; .gz outputs %d MiB (%s of %d MiB)\n' \
    "$out_plain" "${write_plain[*]}" "${write_gz[*]}" "$wp" "$wg" "$(awk -v a="$wg" -v b="$wp" 'BEGIN{printf "%.2f", a/b}')" \
    $((out_gz_bytes / 1048576)) "$(awk -v g="$out_gz_bytes" -v b="$out_bytes" 'BEGIN{printf "%.3f", g/b}')" $((out_bytes / 1048576))
fi

# The options that time a statistic: --stat=NAME, or for "triangular" the
# mean with triangular weights.
stat_options() {
  case $1 in
    triangular) echo "--weights=triangular" ;;
    *) echo "--stat=$1" ;;
  esac
}

# Every statistic on the same series, against the mean (KORVEL_STATS=0 skips).
if [ "${KORVEL_STATS:-1}" != 0 ]; then
  echo
  printf '%-10s %s\n' "--stat" "seconds per run (korvel, $runs runs), median, ratio to --stat=mean"
  declare -A stat_time
  for stat in mean sum min max range count median var std p90 triangular; do
    times=()
    for run in $(seq 1 "$runs"); do
      rm -rf "$out" && mkdir -p "$out"
      # shellcheck disable=SC2046
      /usr/bin/time -f "%e" -o "$root/time.txt" "$build/korvel" ${KORVEL_OPTIONS:-} $(stat_options $stat) \
        --min-valid=$(( (window + 1) / 2 )) "$data/in_" 1 "$maps" .asc "$window" "$out/avg_" .asc >/dev/null
      times+=("$(cat "$root/time.txt")")
    done
    stat_time[$stat]=$(median "${times[@]}")
    printf '%-10s %s  median %s  x%s\n' "$stat" "${times[*]}" "${stat_time[$stat]}" \
      "$(awk -v a="${stat_time[$stat]}" -v b="${stat_time[mean]}" 'BEGIN{printf "%.2f", a/b}')"
  done
fi

# Order statistics over long windows against the mean, on a series of their
# own (KORVEL_LONG=0 skips): they slide from window to window, so that they
# should cost about what the mean does.
if [ "${KORVEL_LONG:-1}" != 0 ]; then
  long_maps=400 long_cols=200 long_rows=200 long_window=365
  long_data=$root/${long_maps}x${long_cols}x${long_rows}
  if [ ! -f "$long_data/in_$long_maps.asc" ]; then
    echo "generating $long_maps maps of ${long_cols}x${long_rows} in $long_data"
    mkdir -p "$long_data"
    "$build/bench/make_series" "$long_data/in_" "$long_maps" "$long_cols" "$long_rows"
  fi
  echo
  echo "long windows: $long_maps maps of ${long_cols}x${long_rows}, window $long_window, --min-valid $(( (long_window + 1) / 2 ))"
  printf '%-10s %s\n' "--stat" "seconds per run (korvel, $runs runs), median, ratio to --stat=mean"
  declare -A long_time
  for stat in mean min max range median p90 triangular; do
    times=()
    for run in $(seq 1 "$runs"); do
      rm -rf "$out" && mkdir -p "$out"
      # shellcheck disable=SC2046
      /usr/bin/time -f "%e" -o "$root/time.txt" "$build/korvel" ${KORVEL_OPTIONS:-} $(stat_options $stat) \
        --min-valid=$(( (long_window + 1) / 2 )) "$long_data/in_" 1 "$long_maps" .asc "$long_window" "$out/avg_" .asc >/dev/null
      times+=("$(cat "$root/time.txt")")
    done
    long_time[$stat]=$(median "${times[@]}")
    printf '%-10s %s  median %s  x%s\n' "$stat" "${times[*]}" "${long_time[$stat]}" \
      "$(awk -v a="${long_time[$stat]}" -v b="${long_time[mean]}" 'BEGIN{printf "%.2f", a/b}')"
  done
fi

# Series shapes on the same series (KORVEL_SHAPES=0 skips): every map an
# output with clipped windows at the edges (--edges) or wrapped ones
# (--circular, which reads its first window - 1 maps twice), against the
# plain run; their peak memory stays within the streaming run's budget.
if [ "${KORVEL_SHAPES:-1}" != 0 ]; then
  echo
  printf '%-16s %s\n' "shape" "seconds per run (korvel, $runs runs), median, peak KB, outputs"
  for shape in plain --edges=nodata --edges=partial --circular; do
    times=() peak=0
    for run in $(seq 1 "$runs"); do
      rm -rf "$out" && mkdir -p "$out"
      /usr/bin/time -f "%e %M" -o "$root/time.txt" "$build/korvel" ${KORVEL_OPTIONS:-} $([ $shape = plain ] || echo $shape) \
        "$data/in_" 1 "$maps" .asc "$window" "$out/avg_" .asc >/dev/null
      read -r seconds kb < "$root/time.txt"
      times+=("$seconds")
      (( kb > peak )) && peak=$kb
    done
    printf '%-16s %s  median %s  %s KB  %s\n' "$shape" "${times[*]}" "$(median "${times[@]}")" "$peak" "$(ls "$out" | wc -l)"
  done
fi

echo
echo "micro-benchmarks (one thread):"
"$build/bench/korvel_bench" --benchmark_counters_tabular=true 2>/dev/null | grep -E '^(BM_|Benchmark|-)' || true
