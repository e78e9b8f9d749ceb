#!/usr/bin/env bash
# scripts/run-many over three synthetic measurements, one of them broken: the table, the exit
# status and the outputs of each run. Then over measurements with hostile names: each is run
# in a folder of its own inside the output root or refused and counted failed, the table says
# which, and nothing is written outside the output root. Then the threads each run is given:
# its share of the CPUs, at least 1.
#   test_run_many.sh PELLUCIDOR PELLUCIDOR_SYNTH
set -euo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
synth=$2
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$synth" --out "$work/alpha" --width 16 --height 12 --frames 20 --seed 1 >/dev/null
"$synth" --out "$work/beta" --width 16 --height 12 --frames 20 --seed 2 >/dev/null
mkdir -p "$work/broken/I1" "$work/broken/I0"
printf 'MM\0*not an image' >"$work/broken/I1/sample_08979_0000.tif"
printf '%s\n' "# three measurements" "$work/alpha" "" "$work/broken" "$work/beta" >"$work/list.txt"
cat >"$work/template.bat" <<'BAT'
load_I1_files_of_pattern new $MEASUREMENT$/I1/ *.tif
load_I0_files_of_pattern new $MEASUREMENT$/I0/ *.tif
save_image $OUT$/i1.png
BAT

set +e
"$root/scripts/run-many" -j 2 -o "$work/out" -t 120 -p "$program" "$work/template.bat" \
    "$work/list.txt" >"$work/table.txt" 2>&1
status=$?
set -e
cat "$work/table.txt"
((status == 1)) || fail "exit status $status, not 1"
mapfile -t rows <"$work/table.txt"
((${#rows[@]} == 4)) || fail "${#rows[@]} table lines, not 4"
[[ ${rows[0]} == measurement* ]] || fail "no header: ${rows[0]}"
check() { # ROW NAME STATUS
    read -r name st _ out <<<"${rows[$1]}"
    [[ $name == "$2" ]] || fail "row $1 names $name, not $2"
    [[ $st == "$3" ]] || fail "row $1 ($name) has status $st, not $3"
    [[ $out == "$work/out/$2" ]] || fail "row $1 output $out"
    [[ -s $out/debug.log ]] || fail "no debug.log for $name"
    grep -qF "$work/$2/I1/" "$out/run.bat" || fail "run.bat of $name lacks its measurement"
}
check 1 alpha 0
check 2 broken 1
check 3 beta 0
[[ -s $work/out/alpha/i1.png && -s $work/out/beta/i1.png ]] || fail "pictures missing"
[[ ! -e $work/out/broken/i1.png ]] || fail "the broken measurement wrote a picture"
grep -q "I1 stack: 20 frames of 16 x 12 loaded" "$work/out/alpha/debug.log" ||
    fail "alpha's debug log lacks its load"

# Hostile names. ".." is the folder above the measurements (no stack there: status 1); a tab
# cannot be carried by the job list or a batch script; the others are measurements like alpha.
hostile=$work/hostile
mkdir "$hostile"
for name in $'tab\there' jobs.tsv "\$(touch pwned)" 'two  spaces' 'αβγ-Ω'; do
    cp -r "$work/alpha" "$hostile/$name"
done
printf '%s\n' "$hostile/.." "$hostile/"$'tab\there' "$hostile/jobs.tsv" "$hostile/\$(touch pwned)" \
    "$hostile/two  spaces" "$hostile/αβγ-Ω" "$work/alpha" "$work/alpha"$'\r' >"$work/hostile.txt"
cat >"$work/quoted.bat" <<'BAT'
load_I1_files_of_pattern new "$MEASUREMENT$/I1/" *.tif
load_I0_files_of_pattern new "$MEASUREMENT$/I0/" *.tif
save_image "$OUT$/i1.png"
BAT
outside() { (cd "$work" && find . -path ./out2 -prune -o -print | LC_ALL=C sort); }
: >"$work/table2.txt"
: >"$work/stderr2.txt"
before=$(outside)
set +e
(cd "$work" && "$root/scripts/run-many" -j 2 -o out2 -t 120 -p "$program" quoted.bat \
    hostile.txt) >"$work/table2.txt" 2>"$work/stderr2.txt"
status=$?
set -e
cat "$work/table2.txt" "$work/stderr2.txt"
((status == 1)) || fail "hostile names: exit status $status, not 1"
[[ $(outside) == "$before" ]] || fail "written outside the output root: $(diff <(echo "$before") <(outside))"
[[ -z $(find "$work" -name pwned) ]] || fail "a name was run as a command"
grep -qxF "run-many: refused: $hostile/tab?here: its path holds a tab or another control character" \
    "$work/stderr2.txt" || fail "no line says why the tab's measurement is refused"
mapfile -t rows <"$work/table2.txt"
names=(.. 'tab?here' jobs.tsv "\$(touch pwned)" 'two  spaces' 'αβγ-Ω' alpha alpha)
statuses=(1 refused 0 0 0 0 0 0)
measurements=("$hostile/.." '' "$hostile/jobs.tsv" "$hostile/\$(touch pwned)" "$hostile/two  spaces"
    "$hostile/αβγ-Ω" "$work/alpha" "$work/alpha")
folders=(__ '' _jobs.tsv "\$(touch pwned)" 'two  spaces' 'αβγ-Ω' alpha alpha-2)
((${#rows[@]} == ${#names[@]} + 1)) || fail "${#rows[@]} table lines, not $((${#names[@]} + 1))"
for i in "${!names[@]}"; do
    # Fixed columns: the name in 40, the status in 10, the time in 10, then the folder.
    row=${rows[$((i + 1))]}
    name=${row:0:40}
    name=${name%"${name##*[! ]}"}
    st=${row:41:10}
    st=${st%"${st##*[! ]}"}
    out=${row:64}
    [[ $name == "${names[$i]}" ]] || fail "hostile row $i names '$name', not '${names[$i]}'"
    [[ $st == "${statuses[$i]}" ]] || fail "hostile row $i ($name) has status '$st'"
    if [[ -z ${folders[$i]} ]]; then
        [[ $out == "(refused: "* ]] || fail "hostile row $i ($name) gives $out"
        continue
    fi
    [[ $out == "$work/out2/${folders[$i]}" ]] || fail "hostile row $i ($name) has folder '$out'"
    [[ -s $out/run.bat && -s $out/debug.log && -s $out/run.status ]] ||
        fail "hostile row $i ($name) lacks its files"
    if [[ $st == 0 ]]; then
        [[ -s $out/i1.png ]] || fail "hostile row $i ($name) has no picture"
        grep -qF "\"${measurements[$i]}/I1/\"" "$out/run.bat" ||
            fail "run.bat of hostile row $i ($name) lacks its measurement"
    fi
done
# The folders are those of the table and none else: one per measurement run, and jobs.tsv.
[[ $(find "$work/out2" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort) == "$(printf '%s\n' __ _jobs.tsv "\$(touch pwned)" \
    'two  spaces' 'αβγ-Ω' alpha alpha-2 jobs.tsv | LC_ALL=C sort)" ]] ||
    fail "the output root holds other entries"
# Each run's share of the CPUs: the CPUs the program may use over the runs at a time, at least
# 1. The first runs above were two at a time.
cpus=$(QT_QPA_PLATFORM=offscreen "$program" --cpus)
[[ $cpus =~ ^[1-9][0-9]*$ ]] || fail "pellucidor --cpus gives '$cpus'"
threadsOf() { # OUT: the run's "Threads: " line
    grep -F "Threads: " "$1/debug.log" | sed 's/^.*Threads: /Threads: /'
}
expectShare() { # OUTROOT SHARE
    local name line
    for name in alpha broken beta; do
        line=$(threadsOf "$1/$name")
        [[ $line == "Threads: $2 from --threads; "* ]] ||
            fail "$name in $1 runs '$line', not $2 threads"
    done
}
expectShare "$work/out" $((cpus / 2 > 0 ? cpus / 2 : 1))
shares() { # OUTROOT RUN-MANY-OPTIONS...: runs the first list again
    local out=$1
    shift
    "$@" -o "$out" -t 120 -p "$program" "$work/template.bat" "$work/list.txt" >/dev/null 2>&1 &&
        fail "run-many $* reports no failure"
    true
}
# Three measurements: -j above three shares among three, and so does the default, -j CPUS.
shares "$work/j5" "$root/scripts/run-many" -j 5
expectShare "$work/j5" $((cpus / 3 > 0 ? cpus / 3 : 1))
shares "$work/default" "$root/scripts/run-many"
atOnce=$((cpus < 3 ? cpus : 3))
expectShare "$work/default" $((cpus / atOnce))
shares "$work/j1" "$root/scripts/run-many" -j 1
expectShare "$work/j1" "$cpus"
# On one CPU every run gets one thread, however many run at a time.
if command -v taskset >/dev/null; then
    shares "$work/one" taskset -c 0 "$root/scripts/run-many" -j 3
    expectShare "$work/one" 1
    [[ $(threadsOf "$work/one/alpha") == "Threads: 1 from --threads; the process may use 1 CPU "* ]] ||
        fail "on one CPU alpha says '$(threadsOf "$work/one/alpha")'"
    shares "$work/one-default" taskset -c 0 "$root/scripts/run-many"
    expectShare "$work/one-default" 1
fi
for bad in 0 x -2 50%; do
    set +e
    "$root/scripts/run-many" -j "$bad" -o "$work/bad" -p "$program" "$work/template.bat" \
        "$work/list.txt" >"$work/bad.txt" 2>&1
    status=$?
    set -e
    ((status == 2)) || fail "-j $bad: exit status $status, not 2"
    grep -qxF "run-many: -j takes a whole number of runs at a time, not \"$bad\"" "$work/bad.txt" ||
        fail "-j $bad: $(cat "$work/bad.txt")"
    [[ ! -e $work/bad ]] || fail "-j $bad wrote an output root"
done
echo "run-many: OK"
