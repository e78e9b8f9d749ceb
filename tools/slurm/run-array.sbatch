#!/usr/bin/env bash
#SBATCH --job-name=pellucidor
# scripts/run-many on a Slurm cluster: array task I runs the I-th measurement of LIST (from 1;
# blank lines and lines starting with # are not counted) exactly as run-many would: the same
# output folder OUTROOT/NAME, the same run.bat, debug.log and run.status in it, the same
# headless command line
#
#   pellucidor -e -b OUTROOT/NAME/run.bat -x --quit-at-end --time-limit SECONDS --threads N
#
# with N the task's CPUs (sbatch --cpus-per-task, else the CPUs Slurm gave the task on its node,
# SLURM_CPUS_ON_NODE; never more than "pellucidor --cpus" counts), and the task's exit status
# is the program's. A measurement that run-many refuses (a path
# with a control character or a double quote) is refused here too: its task ends with 2. The
# folder names are made safe as run-many makes them (scripts/run-many-lib.sh).
# tools/slurm/collect-table OUTROOT prints run-many's table once the array has ended.
#
# Usage: sbatch --array=1-N[%M] [SBATCH_OPTIONS] tools/slurm/run-array.sbatch \
#            [-t SECONDS] [-p PROGRAM] TEMPLATE.bat LIST OUTROOT
#   N            the number of measurements in LIST; M the most tasks at a time
#   -t SECONDS   --time-limit of each run (default 3600; give the job a --time above it)
#   -p PROGRAM   the pellucidor executable (default: build/pellucidor of this checkout, else
#                pellucidor on PATH)
# Relative paths are read from the folder sbatch was called in. LIST, TEMPLATE, OUTROOT and
# the program must be reachable on the compute nodes under the same paths.
set -euo pipefail

usage() {
    echo "usage: sbatch --array=1-N[%M] tools/slurm/run-array.sbatch [-t SECONDS] [-p PROGRAM]" \
        "TEMPLATE.bat LIST OUTROOT" >&2
    exit 2
}
[[ -n ${SLURM_ARRAY_TASK_ID:-} ]] || { echo "run-array: not a Slurm array task" >&2; usage; }

# Slurm runs a copy of this file from its spool folder, so the checkout is found from the
# job's command line (the original path followed by the arguments), unless PELLUCIDOR_ROOT
# names it.
root=${PELLUCIDOR_ROOT:-}
if [[ -z $root ]]; then
    command=$(scontrol show job "${SLURM_ARRAY_JOB_ID}_$SLURM_ARRAY_TASK_ID" |
        sed -n '/^ *Command=/{s///p;q}')
    command=${command% "$*"}
    root=$(cd "$(dirname "$command")/../.." && pwd)
fi
[[ -f $root/scripts/run-many-lib.sh ]] ||
    { echo "run-array: no scripts/run-many-lib.sh in $root (set PELLUCIDOR_ROOT)" >&2; exit 2; }
# shellcheck source=scripts/run-many-lib.sh
source "$root/scripts/run-many-lib.sh"

limit=3600
program=
while getopts "t:p:h" opt; do
    case $opt in
    t) limit=$OPTARG ;;
    p) program=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
(($# == 3)) || usage
template=$1
list=$2
outRoot=$3
[[ -f $template ]] || { echo "run-array: no template $template" >&2; exit 2; }
[[ -f $list ]] || { echo "run-array: no list $list" >&2; exit 2; }
program=$(manyProgram "$program" "$root" 2>&1) || { echo "run-array: $program" >&2; exit 2; }

[[ $outRoot != *[[:cntrl:]]* ]] ||
    { echo "run-array: the output root holds a control character" >&2; exit 2; }
mkdir -p -- "$outRoot"
outRoot=$(cd -- "$outRoot" && pwd)
manyPlan "$template" "$list" "$outRoot"
# Every task writes the same jobs.tsv, so the table can be collected even when tasks were
# lost; the rename makes the concurrent writes harmless.
manyWriteJobs "$outRoot"
i=$((SLURM_ARRAY_TASK_ID - 1))
((i >= 0 && i < ${#manyOuts[@]})) ||
    { echo "run-array: LIST has no measurement $SLURM_ARRAY_TASK_ID" >&2; exit 2; }
# A refused measurement fails its task; the table says "refused".
[[ -n ${manyOuts[$i]} ]] || { echo "run-array: $(manyRefusalLine "$i")" >&2; exit 2; }
manyWriteScript "$i"
# A task is one run: all of its CPUs are its share. Slurm's count holds also where it does not
# bind the task to its CPUs.
threads=$(manyCpus "$program")
onNode=${SLURM_CPUS_ON_NODE:-}
[[ $onNode =~ ^[1-9][0-9]*$ ]] && ((onNode < threads)) && threads=$onNode
echo "run-array: ${manyMeasurements[$i]} -> ${manyOuts[$i]} ($threads threads)"
manyRunOne "${manyOuts[$i]}" "$program" "$limit" "$threads"
