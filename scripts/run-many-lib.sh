# shellcheck shell=bash
# One headless run per measurement, as scripts/run-many (GNU parallel) and
# tools/slurm/run-array.sbatch (a Slurm array) both do it: sourced by both, so that a
# measurement gets the same output folder, the same run.bat and the same command line, and
# the table reads the same, whichever of them ran it.
#
# An output folder OUTROOT/NAME holds run.bat (the template with $MEASUREMENT$ and $OUT$
# replaced), debug.log (the program's standard output and error) and, once the run has ended,
# run.status: the exit status (or "signal N") and the run time in seconds, separated by a tab.
# OUTROOT/jobs.tsv lists the runs in the order of LIST: run.bat, output folder and measurement,
# separated by tabs.

# manyPlan TEMPLATE LIST OUTROOT: reads the template into manyText and names each measurement
# of LIST (blank lines and lines starting with # are passed over) and its output folder, in
# manyMeasurements and manyOuts. Writes nothing. OUTROOT must exist.
manyPlan() {
    local template=$1 list=$2 outRoot line measurement name out n
    outRoot=$(cd "$3" && pwd)
    manyText=$(<"$template")
    manyMeasurements=()
    manyOuts=()
    local -A taken=()
    while IFS= read -r line || [[ -n $line ]]; do
        [[ -z ${line//[[:space:]]/} || $line == \#* ]] && continue
        measurement=$line
        if [[ -e $measurement ]]; then
            measurement=$(cd "$(dirname "$measurement")" && pwd)/$(basename "$measurement")
        fi
        name=$(basename "$measurement")
        name=${name%.h5}
        name=${name%.hdf5}
        name=${name%.nxs}
        out=$outRoot/$name
        n=2
        while [[ -n ${taken[$out]:-} ]]; do
            out=$outRoot/$name-$n
            n=$((n + 1))
        done
        taken[$out]=1
        manyMeasurements+=("$measurement")
        manyOuts+=("$out")
    done <"$list"
}

# manyWriteJobs OUTROOT: OUTROOT/jobs.tsv from the plan. Written aside and renamed, so that
# several writers of the same plan (the tasks of an array) never leave a half-written list.
manyWriteJobs() {
    local jobs=$1/jobs.tsv i
    {
        for i in "${!manyOuts[@]}"; do
            printf '%s\t%s\t%s\n' "${manyOuts[$i]}/run.bat" "${manyOuts[$i]}" \
                "${manyMeasurements[$i]}"
        done
    } >"$jobs.$$"
    mv -f "$jobs.$$" "$jobs"
}

# manyWriteScript I: the output folder of the plan's I-th measurement (from 0) and its run.bat.
# shellcheck disable=SC2016 # the placeholders are literal text
manyWriteScript() {
    local measurement=${manyMeasurements[$1]} out=${manyOuts[$1]} rest=$manyText piece script=
    mkdir -p "$out"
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

# manyRunOne OUT PROGRAM SECONDS: runs OUT/run.bat headless in OUT and records OUT/run.status.
# Returns the program's exit status.
manyRunOne() {
    local out=$1 program=$2 limit=$3 start end status micro shown
    rm -f "$out/run.status"
    start=${EPOCHREALTIME/[.,]/}
    if (cd "$out" && exec env QT_QPA_PLATFORM=offscreen "$program" -e -b "$out/run.bat" -x \
        --quit-at-end --time-limit "$limit" >debug.log 2>&1); then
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
# LIST: measurement, exit status ("not run" without run.status), run time in seconds, output
# folder. Returns 1 when any measurement did not end with status 0.
manyTable() {
    local failed=0 out measurement status seconds
    printf '%-40s %-10s %10s  %s\n' measurement status "time (s)" output
    while IFS=$'\t' read -r _ out measurement; do
        status="not run"
        seconds=-
        if [[ -f $out/run.status ]]; then
            IFS=$'\t' read -r status seconds <"$out/run.status"
        fi
        [[ $status == 0 ]] || failed=1
        printf '%-40s %-10s %10s  %s\n' "$(basename "$measurement")" "$status" "$seconds" "$out"
    done <"$1/jobs.tsv"
    return "$failed"
}
