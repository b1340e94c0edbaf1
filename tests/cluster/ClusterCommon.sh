# Shared by the cluster tests: a series of grid files, the run without
# --shard to compare with, and the comparison. Sourced, not run.

# make_series DIR FIRST LAST: maps FIRST .. LAST of 6 x 5 cells as in_N.asc,
# values differing from map to map and cell to cell, a no-data cell now and
# then.
make_series() {
  local dir=$1 n
  mkdir -p "$dir"
  for ((n = $2; n <= $3; n++)); do
    awk -v n="$n" 'BEGIN {
      print "ncols 6\nnrows 5\nxllcorner 481200\nyllcorner 5620400\ncellsize 25\nNODATA_value -9999"
      for (r = 0; r < 5; r++) {
        line = ""
        for (c = 0; c < 6; c++) {
          seed = (n * 7919 + r * 104729 + c * 1299709) % 1000
          line = line (seed % 29 == 0 ? "-9999" : sprintf("%.3f", seed / 7 - 60)) " "
        }
        print line
      }
    }' >"$dir/in_$n.asc"
  done
}

# outputs DIR: the names of the output grids in DIR, sorted.
outputs() { (cd "$1" && ls out_* 2>/dev/null | sort); }

# same_outputs EXPECTED ACTUAL: ACTUAL holds exactly the outputs of
# EXPECTED, byte for byte.
same_outputs() {
  local name
  if [ "$(outputs "$1")" != "$(outputs "$2")" ]; then
    echo "FAIL: $2 holds outputs [$(outputs "$2" | tr '\n' ' ')], the run without --shard [$(outputs "$1" | tr '\n' ' ')]"
    return 1
  fi
  for name in $(outputs "$1"); do
    cmp -s "$1/$name" "$2/$name" || { echo "FAIL: $2/$name differs from the run without --shard"; return 1; }
  done
}

# corrupt FILE: a value no grid holds in its second row.
corrupt() { sed -i '8s/^[^ ]*/4x/' "$1"; }
