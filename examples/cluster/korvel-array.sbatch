#!/bin/bash
# korvel over a Slurm job array: each array task runs one shard of the run
# (korvel --shard=K/N), so that the tasks together write exactly the files
# of one run on one machine. Submit it with korvel's own arguments:
#
#   sbatch --array=1-16 korvel-array.sbatch in_ 1 10950 .asc 7 out_ .asc
#   sbatch --array=0-15 --cpus-per-task=8 korvel-array.sbatch --stat=median in_ 1 10950 .asc 7 out_ .asc
#
# The array's tasks are the shards in order, whatever number it starts at:
# task T of --array=A-B runs shard T - A + 1 of B - A + 1. To rerun some
# shards of a set (those whose tasks failed), name them and the set:
#
#   KORVEL_SHARDS=16 sbatch --array=3,7 korvel-array.sbatch in_ 1 10950 .asc 7 out_ .asc
#
# With KORVEL_SHARDS=N, task T runs shard T - KORVEL_FIRST_TASK + 1 of N
# (KORVEL_FIRST_TASK defaults to 1; set it to 0 for a set submitted as
# --array=0-...). Each task uses the CPUs Slurm gives it (--cpus-per-task)
# for korvel's --jobs, unless the arguments set --jobs themselves. The
# korvel run is the one on the PATH, or $KORVEL when that is set.
#
# The shards read the inputs and write the outputs on a file system that
# every node shares; a failed shard fails its task (and `sbatch --wait`),
# with korvel's message in its output file.
#SBATCH --job-name=korvel
#SBATCH --output=korvel-%A_%a.out
#SBATCH --cpus-per-task=1
set -u

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "korvel-array.sbatch: not an array task; submit with sbatch --array=1-N" >&2
  exit 2
fi
task=$SLURM_ARRAY_TASK_ID
if [ -n "${KORVEL_SHARDS:-}" ]; then
  shards=$KORVEL_SHARDS
  shard=$((task - ${KORVEL_FIRST_TASK:-1} + 1))
else
  # Without KORVEL_SHARDS the array is the whole set, one range without
  # gaps: a list such as 3,7 or a step (1-15:2) would number the shards
  # wrongly.
  shards=$((SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN + 1))
  if [ "${SLURM_ARRAY_TASK_COUNT:-$shards}" -ne "$shards" ]; then
    echo "korvel-array.sbatch: --array is not one range A-B; for some shards of a set, set KORVEL_SHARDS=N (and KORVEL_FIRST_TASK)" >&2
    exit 2
  fi
  shard=$((task - SLURM_ARRAY_TASK_MIN + 1))
fi

# The task's CPUs, unless the arguments name --jobs or -j (before "--").
jobs=()
given=no
for arg in "$@"; do
  case $arg in
    --) break ;;
    --jobs=* | -j*) given=yes ;;
  esac
done
if [ "$given" = no ]; then
  cpus=${SLURM_CPUS_PER_TASK:-${SLURM_JOB_CPUS_PER_NODE:-1}}
  jobs=(--jobs="${cpus%%[!0-9]*}")
fi

echo "korvel-array.sbatch: task $task of job ${SLURM_ARRAY_JOB_ID:-?} runs --shard=$shard/$shards ${jobs[*]} on $(hostname)" >&2
exec "${KORVEL:-korvel}" --shard="$shard/$shards" "${jobs[@]}" "$@"
