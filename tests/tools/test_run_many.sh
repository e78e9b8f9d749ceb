#!/usr/bin/env bash
# scripts/run-many over three synthetic measurements, one of them broken: the table, the exit
# status and the outputs of each run.
#   test_run_many.sh PELLUCIDOR PELLUCIDOR_SYNTH
set -euo pipefail
program=$1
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
echo "run-many: OK"
