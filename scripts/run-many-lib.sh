# shellcheck shell=bash
# One headless run per measurement, as scripts/run-many (GNU parallel) and
# tools/slurm/run-array.sbatch (a Slurm array) both do it: sourced by both, so that a
# measurement gets the same output folder, the same run.bat and the same command line (but for
# its share of the CPUs, --threads), and the table reads the same, whichever of them ran it.
#
# An output folder OUTROOT/NAME holds run.bat (the template with $MEASUREMENT$ and $OUT$
# replaced), debug.log (the program's standard output and error) and, once the run has ended,
# run.status: the exit status (or "signal N") and the run time in seconds, separated by a tab.
# OUTROOT/jobs.tsv lists the measurements in the order of LIST, one line each with three
# tab-separated columns: run.bat, output folder and measurement; or, for a measurement that is
# refused, "refused", the reason and the measurement with its control characters shown as "?".
#
# NAME comes from the last part of the measurement's path (without .h5, .hdf5 or .nxs), made
# safe: "/" becomes "_", a name of dots only ("." or "..") has each dot made "_", a name that
# begins with "jobs.tsv" (run-many's own files) gets "_" in front, and where two are alike
# -2, -3, ... is added. So no folder lies outside OUTROOT, none is run-many's own file and no
# two measurements share one. A measurement whose path holds a control character (a tab, a
# carriage return inside the line) or a double quote cannot be written into jobs.tsv or a batch
# script as it is: it is refused with a line on standard error, gets no folder and counts as
# failed. One carriage return at the end of a line of LIST (a Windows line end) is dropped.
# manyName NAME: the safe folder name of a measurement's last path part (see above).
manyName() {
    local name=${1//\//_}
    if [[ -z $name || -z ${name//./} ]]; then
        name=${name//./_}
        name=${name:-_}
    fi
    [[ $name == jobs.tsv* ]] && name=_$name
    printf '%s\n' "$name"
}

# manyRefusal MEASUREMENT: why the measurement cannot be run, or nothing when it can.
manyRefusal() {
    if [[ $1 == *[[:cntrl:]]* ]]; then
        echo "its path holds a tab or another control character"
    elif [[ $1 == *'"'* ]]; then
        echo "its path holds a double quote, which a batch script cannot carry"
    elif (($(printf '%s' "$(basename -- "$1")" | wc -c) > 200)); then
        echo "its name is longer than 200 bytes"
    fi
}

# manyPlan TEMPLATE LIST OUTROOT: reads the template into manyText and names each measurement
# of LIST (blank lines and lines starting with # are passed over) with its output folder, in
# manyMeasurements and manyOuts, or, when it is refused, with an empty folder and the reason
# in manyRefusals (see manyRefusalLine). Writes nothing. OUTROOT must exist.
manyPlan() {
    local template=$1 list=$2 outRoot line measurement name out n why
    outRoot=$(cd -- "$3" && pwd)
    manyText=$(<"$template")
    manyMeasurements=()
    manyOuts=()
    manyRefusals=()
    local -A taken=()
    while IFS= read -r line || [[ -n $line ]]; do
        line=${line%$'\r'}
        [[ -z ${line//[[:space:]]/} || $line == \#* ]] && continue
        measurement=$line
        if [[ -e $measurement ]]; then
            measurement=$(cd -- "$(dirname -- "$measurement")" && pwd)/$(basename -- "$measurement")
        fi
        why=$(manyRefusal "$measurement")
        if [[ -n $why ]]; then
            manyMeasurements+=("$measurement")
            manyOuts+=("")
            manyRefusals+=("$why")
            continue
        fi
        name=$(basename -- "$measurement")
        name=${name%.h5}
        name=${name%.hdf5}
        name=${name%.nxs}
        name=$(manyName "$name")
        out=$outRoot/$name
        n=2
        while [[ -n ${taken[$out]:-} ]]; do
            out=$outRoot/$name-$n
            n=$((n + 1))
        done
        taken[$out]=1
        manyMeasurements+=("$measurement")
        manyOuts+=("$out")
        manyRefusals+=("")
    done <"$list"
}

# manyRefusalLine I: the line that says why the plan's I-th measurement (from 0) is refused.
manyRefusalLine() {
    printf 'refused: %s: %s\n' "${manyMeasurements[$1]//[[:cntrl:]]/?}" "${manyRefusals[$1]}"
}

# manyWriteJobs OUTROOT: OUTROOT/jobs.tsv from the plan. Written aside and renamed, so that
# several writers of the same plan (the tasks of an array) never leave a half-written list.
manyWriteJobs() {
    local jobs=$1/jobs.tsv i
    {
        for i in "${!manyOuts[@]}"; do
            if [[ -n ${manyRefusals[$i]} ]]; then
                printf 'refused\t%s\t%s\n' "${manyRefusals[$i]}" \
                    "${manyMeasurements[$i]//[[:cntrl:]]/?}"
            else
                printf '%s\t%s\t%s\n' "${manyOuts[$i]}/run.bat" "${manyOuts[$i]}" \
                    "${manyMeasurements[$i]}"
            fi
        done
    } >"$jobs.$$"
    mv -f -T "$jobs.$$" "$jobs"
}

# manyWriteScript I: the output folder of the plan's I-th measurement (from 0) and its run.bat.
# shellcheck disable=SC2016 # the placeholders are literal text
manyWriteScript() {
    local measurement=${manyMeasurements[$1]} out=${manyOuts[$1]} rest=$manyText piece script=
    mkdir -p "$out"
    # A status left by an earlier run into the same folder must not stand for this one.
    rm -f "$out/run.status"
    # Plain text replacement in one pass: the paths are not read as patterns or commands (the
    # replacements are quoted, else bash reads & in them as the matched text), and a
    # measurement's path is not searched for $OUT$.
    while [[ $rest == *'$MEASUREMENT$'* ]]; do
        piece=${rest%%'$MEASUREMENT$'*}
        script+=${piece//'$OUT$'/"$out"}$measurement
        rest=${rest#*'$MEASUREMENT$'}
    done
    script+=${rest//'$OUT$'/"$out"}
    printf '%s\n' "$script" >"$out/run.bat"
}

# manyProgram PROGRAM ROOT: the absolute path of PROGRAM, or when it is empty of
# ROOT/build/pellucidor, else of pellucidor on PATH; fails with a message when there is none.
manyProgram() {
    local program=$1
    if [[ -z $program ]]; then
        if [[ -x $2/build/pellucidor ]]; then
            program=$2/build/pellucidor
        else
            program=$(command -v pellucidor || true)
        fi
    fi
    [[ -n $program && -x $program ]] || { echo "no pellucidor executable (-p)" >&2; return 1; }
    printf '%s\n' "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
}

# manyCpus PROGRAM: the CPUs that runs started from here may use, as the program counts them
# (affinity mask, cgroup CPU quota, SLURM_CPUS_PER_TASK: "pellucidor --cpus"); nproc's count
# when the program gives no number.
manyCpus() {
    local n
    n=$(QT_QPA_PLATFORM=offscreen timeout 60 "$1" --cpus 2>/dev/null) || n=
    [[ $n =~ ^[1-9][0-9]*$ ]] || n=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)
    printf '%s\n' "$n"
}

# manyShare CPUS RUNS: the threads of each of RUNS runs at a time on CPUS: CPUS / RUNS, at
# least 1.
manyShare() {
    local runs=$2 share
    ((runs > 0)) || runs=1
    share=$(($1 / runs))
    printf '%s\n' $((share > 0 ? share : 1))
}

# manyRunOne OUT PROGRAM SECONDS THREADS: runs OUT/run.bat headless in OUT with --threads
# THREADS and records OUT/run.status. Returns the program's exit status.
manyRunOne() {
    local out=$1 program=$2 limit=$3 threads=$4 start end status micro shown
    rm -f "$out/run.status"
    start=${EPOCHREALTIME/[.,]/}
    if (cd "$out" && exec env QT_QPA_PLATFORM=offscreen "$program" -e -b "$out/run.bat" -x \
        --quit-at-end --time-limit "$limit" --threads "$threads" >debug.log 2>&1); then
        status=0
    else
        status=$?
    fi
    end=${EPOCHREALTIME/[.,]/}
    micro=$((end - start))
    shown=$status
    # The program's own statuses are 0 to 3; above 128 the shell reports a signal.
    ((status > 128)) && shown="signal $((status - 128))"
    printf '%s\t%d.%03d\n' "$shown" $((micro / 1000000)) $((micro / 1000 % 1000)) \
        >"$out/run.status.$$"
    mv -f "$out/run.status.$$" "$out/run.status"
    return "$status"
}

# manyTable OUTROOT: the table of OUTROOT/jobs.tsv, one line per measurement in the order of
# LIST: measurement, exit status ("not run" without run.status, "refused" for a measurement
# that was refused), run time in seconds, output folder (or the reason of a refusal). The
# name is padded by characters, not bytes. Returns 1 when any measurement did not end with
# status 0.
manyTable() {
    local failed=0 first out measurement status seconds name
    printf '%-40s %-10s %10s  %s\n' measurement status "time (s)" output
    while IFS=$'\t' read -r first out measurement; do
        status="not run"
        seconds=-
        if [[ $first == refused ]]; then
            status=refused
            out="(refused: $out)"
        elif [[ -f $out/run.status ]]; then
            IFS=$'\t' read -r status seconds <"$out/run.status"
        fi
        [[ $status == 0 ]] || failed=1
        name=$(basename -- "$measurement")
        printf '%s%*s %-10s %10s  %s\n' "$name" $((40 - ${#name} > 0 ? 40 - ${#name} : 0)) "" \
            "$status" "$seconds" "$out"
    done <"$1/jobs.tsv"
    return "$failed"
}
