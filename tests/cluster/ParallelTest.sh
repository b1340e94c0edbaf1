#!/usr/bin/env bash
# Runs the shards of a korvel run with GNU parallel, as the README's recipe
# does, and compares what they write with the run without --shard:
#   - `parallel korvel --shard={}/5 ... ::: $(seq 5)` over two job slots, and
#     through --sshlogin (the local machine, ":"), write the same files;
#   - with one input corrupt, parallel fails for exactly the shards that
#     read it, the others complete their outputs, and once the input is
#     mended, `parallel --resume-failed` with the same job log reruns only
#     the failed shards and completes the set.
#
#   ParallelTest.sh KORVEL_BINARY SOURCE_DIR
# Exits 77 (skipped) where GNU parallel is not installed (Debian: apt-get
# install parallel).
set -uo pipefail
korvel=$1
source_dir=$2
. "$source_dir/tests/cluster/ClusterCommon.sh"

if ! command -v parallel >/dev/null 2>&1 || ! parallel --version 2>/dev/null | grep -q "GNU parallel"; then
  echo "SKIPPED: GNU parallel is not installed (Debian: apt-get install parallel)"
  exit 77
fi

work=$(mktemp -d /tmp/korvel-parallel-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

make_series "$work/in" 1 24
mkdir -p "$work/single"
(cd "$work/single" && "$korvel" -j 2 ../in/in_ 1 24 .asc 5 out_ .asc >/dev/null) || fail "the run without --shard"

# shards DIR PARALLEL-OPTIONS...: the five shards from DIR; returns parallel's
# status (the number of failed shards).
shards() {
  local dir=$1
  shift
  mkdir -p "$dir"
  (cd "$dir" && timeout -s KILL 120 parallel --will-cite "$@" \
    "$korvel" --shard={}/5 -j 1 ../in/in_ 1 24 .asc 5 out_ .asc ::: $(seq 5) >parallel.out 2>&1)
}

shards "$work/local" -j 2 || fail "parallel -j 2 failed"
same_outputs "$work/single" "$work/local" || failures=$((failures + 1))
shards "$work/ssh" --sshlogin 2/: --workdir . || fail "parallel --sshlogin 2/: failed"
same_outputs "$work/single" "$work/ssh" || failures=$((failures + 1))

# Map 12 corrupt: of 20 windows in 5 shards of 4, shards 2 and 3 read it
# (maps 5-12 and 9-16).
cp "$work/in/in_12.asc" "$work/in_12.good"
corrupt "$work/in/in_12.asc"
shards "$work/broken" -j 2 --joblog ../broken.log
status=$?
[ "$status" -eq 2 ] || fail "parallel ended with status $status, not 2 failed shards"
grep -c "^Loading map files .*File format error: invalid value '4x' at row 2, column 1$" "$work/broken/parallel.out" | grep -qx 2 ||
  fail "the two failed shards do not both report the corrupt map"
expected="out_3.asc out_4.asc out_5.asc out_6.asc out_15.asc out_16.asc out_17.asc out_18.asc out_19.asc out_20.asc out_21.asc out_22.asc"
[ "$(outputs "$work/broken" | sort -V | tr '\n' ' ')" = "$expected " ] ||
  fail "after the failure: outputs [$(outputs "$work/broken" | sort -V | tr '\n' ' ')], expected [$expected ]"
cp "$work/in_12.good" "$work/in/in_12.asc"
shards "$work/broken" -j 2 --joblog ../broken.log --resume-failed || fail "parallel --resume-failed failed"
[ "$(grep -c -- '--shard=' "$work/broken.log")" -eq 7 ] || fail "--resume-failed did not rerun exactly the 2 failed shards"
same_outputs "$work/single" "$work/broken" || failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "GNU parallel shards write the files of the single run"
