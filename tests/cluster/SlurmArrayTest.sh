#!/usr/bin/env bash
# Starts a one-node Slurm cluster of its own (munged with its own key and
# socket, slurmctld and slurmd on ports of their own, all in a temporary
# folder, from a generated slurm.conf passed through SLURM_CONF), submits
# examples/cluster/korvel-array.sbatch with `sbatch --wait`, and compares
# what the array writes with the run without --shard:
#   - --array=1-4 and --array=0-5 (an array that does not start at 1, two
#     CPUs a task) write the same files as the single run;
#   - with one input corrupt, `sbatch --wait` fails, the shards that do not
#     read it complete their outputs, and once the input is mended,
#     rerunning only the failed tasks (KORVEL_SHARDS=4 --array=...)
#     completes the set.
# Every daemon it started is stopped at the end, also when it fails.
#
#   SlurmArrayTest.sh KORVEL_BINARY SOURCE_DIR
# Exits 77 (skipped) where Slurm or munge is not installed (Debian:
# apt-get install slurm-wlm munge).
set -uo pipefail
korvel=$1
source_dir=$2
script=$source_dir/examples/cluster/korvel-array.sbatch
. "$source_dir/tests/cluster/ClusterCommon.sh"

for tool in munged munge slurmctld slurmd sbatch sinfo scontrol squeue scancel; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (Debian: apt-get install slurm-wlm munge)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: slurmd must run as root to start jobs"
  exit 77
fi

work=$(mktemp -d /tmp/korvel-slurm-XXXXXX)
chmod 755 "$work"
cluster=$work/cluster
mkdir -p "$cluster/munge" "$cluster/state" "$cluster/spool/korvelnode" "$cluster/log"
export SLURM_CONF=$cluster/slurm.conf

stop_pid() {  # stop_pid PIDFILE: TERM, then KILL after 10 s
  local pid
  [ -s "$1" ] || return 0
  pid=$(cat "$1")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
}
cleanup() {
  local status=$?
  if [ -s "$cluster/slurmctld.pid" ]; then
    timeout 10 scancel --quiet --user=root >/dev/null 2>&1
  fi
  stop_pid "$cluster/slurmd.pid"
  stop_pid "$cluster/slurmctld.pid"
  stop_pid "$cluster/munge/munged.pid"
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    echo "--- slurmctld log (tail)"; tail -n 20 "$cluster/log/slurmctld.log" 2>/dev/null
    echo "--- slurmd log (tail)"; tail -n 20 "$cluster/log/slurmd.log" 2>/dev/null
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A free TCP port on the loopback address: one the system hands out, or
# without python3 a random one that nothing listens on.
free_port() {
  if command -v python3 >/dev/null 2>&1; then
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
    return
  fi
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

# munge: its own key and socket.
dd if=/dev/urandom of="$cluster/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$cluster/munge/munge.key"
socket=$cluster/munge/munge.socket
munged --force --socket="$socket" --key-file="$cluster/munge/munge.key" --pid-file="$cluster/munge/munged.pid" \
  --log-file="$cluster/munge/munged.log" --seed-file="$cluster/munge/munged.seed" ||
  { echo "FAIL: munged did not start"; cat "$cluster/munge/munged.log"; exit 1; }

host=$(hostname -s)
cat >"$SLURM_CONF" <<CONF
ClusterName=korveltest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool/%n
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/log/slurmctld.log
SlurmdLogFile=$cluster/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
InactiveLimit=0
MinJobAge=300
KillWait=5
Waittime=0
NodeName=korvelnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=2 RealMemory=1000 State=UNKNOWN
PartitionName=korvel Nodes=korvelnode Default=YES MaxTime=10 State=UP
CONF
slurmctld || { echo "FAIL: slurmctld did not start"; exit 1; }
slurmd -N korvelnode || { echo "FAIL: slurmd did not start"; exit 1; }

idle=no
for _ in $(seq 150); do
  if [ "$(sinfo --noheader --format=%t 2>/dev/null)" = idle ]; then
    idle=yes
    break
  fi
  sleep 0.2
done
[ "$idle" = yes ] || { echo "FAIL: the node is not idle after 30 s"; sinfo; exit 1; }
echo "the one-node cluster is up after $SECONDS s"

export KORVEL=$korvel
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

make_series "$work/in" 1 24
mkdir -p "$work/single"
(cd "$work/single" && "$korvel" -j 2 ../in/in_ 1 24 .asc 5 out_ .asc Y >/dev/null) || fail "the run without --shard"

# submit DIR SBATCH-OPTIONS...: submits the script over the series from DIR,
# waiting for every task; returns sbatch's status.
submit() {
  local dir=$1
  shift
  mkdir -p "$dir"
  timeout -s KILL 120 sbatch --wait --quiet --chdir="$dir" "$@" "$script" ../in/in_ 1 24 .asc 5 out_ .asc Y
}

# The whole array, and one that starts at 0 with two CPUs a task.
submit "$work/array" --array=1-4 || fail "sbatch --array=1-4 failed"
same_outputs "$work/single" "$work/array" || failures=$((failures + 1))
for k in 1 2 3 4; do
  grep -q -- "--shard=$k/4 --jobs=1 " "$work/array"/korvel-*_"$k".out || fail "task $k did not run --shard=$k/4 --jobs=1"
done
submit "$work/zero" --array=0-5 --cpus-per-task=2 || fail "sbatch --array=0-5 failed"
same_outputs "$work/single" "$work/zero" || failures=$((failures + 1))
grep -q -- "--shard=1/6 --jobs=2 " "$work/zero"/korvel-*_0.out || fail "task 0 of 0-5 did not run --shard=1/6 --jobs=2"
grep -q -- "--shard=6/6 --jobs=2 " "$work/zero"/korvel-*_5.out || fail "task 5 of 0-5 did not run --shard=6/6 --jobs=2"

# Map 12 corrupt: of 20 windows in 4 shards (windows 0-4, 5-9, 10-14,
# 15-19), shards 2 and 3 read it (maps 6-14 and 11-19).
cp "$work/in/in_12.asc" "$work/in_12.good"
corrupt "$work/in/in_12.asc"
if submit "$work/broken" --array=1-4; then fail "sbatch --wait succeeded with a corrupt input"; fi
for k in 2 3; do
  grep -q "File format error: invalid value '4x' at row 2, column 1" "$work/broken"/korvel-*_"$k".out ||
    fail "task $k does not report the corrupt map"
done
expected="out_3.asc out_4.asc out_5.asc out_6.asc out_7.asc out_18.asc out_19.asc out_20.asc out_21.asc out_22.asc"
[ "$(outputs "$work/broken" | sort -V | tr '\n' ' ')" = "$expected " ] ||
  fail "after the failure: outputs [$(outputs "$work/broken" | sort -V | tr '\n' ' ')], expected [$expected ]"
for name in $expected; do
  cmp -s "$work/single/$name" "$work/broken/$name" || fail "$name of a shard that completed differs"
done
cp "$work/in_12.good" "$work/in/in_12.asc"
KORVEL_SHARDS=4 submit "$work/broken" --array=2,3 || fail "rerunning the failed shards failed"
same_outputs "$work/single" "$work/broken" || failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "Slurm job arrays write the files of the single run (after $SECONDS s)"
