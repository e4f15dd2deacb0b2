#!/usr/bin/env bash
# Runs two builds of the programs on the same inputs and reports every difference in what
# they write: the output files, the standard output and error, and the exit status. A change
# to the code's structure must leave all of it as it was.
#
# Inputs: every driver fixture with its own arguments; the bundled chart under several option
# sets, and drawn from the metafile directly; both fuzz corpora; and the benchmark's generated
# fill- and text-heavy charts. Each
# stream is converted, drawn as SVG and PNG (the PDF too, with its creation date taken out),
# and sent to a file with rdglsend.
#
# Usage: bench/compare_builds.sh OLD_FOLDER NEW_FOLDER
#   each folder holds zmf2rd, rdgl2svg and rdglsend (a build folder, or a copy of one);
#   the metafile generator is taken from NEW_FOLDER/bench.
set -uo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1")
new=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/zmf2rd-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
differences=0
cases=0

# run_case NAME PROGRAM ARGS... : runs PROGRAM from both builds in a folder of its own, with
# the words @IN and @OUT standing for the input and the output file, and compares.
run_case() {
    local name=$1 program=$2
    shift 2
    local side
    for side in old new; do
        local dir="$work/$side/$name" bin
        [[ $side == old ]] && bin=$old || bin=$new
        mkdir -p "$dir"
        local args=() a
        for a in "$@"; do
            a=${a//@IN/$work/in/$name.input}
            a=${a//@OUT/$dir/output}
            args+=("$a")
        done
        (cd "$dir" && XDG_STATE_HOME="$dir/state" "$bin/$program" "${args[@]}" \
            <"$work/in/$name.input" >stdout 2>stderr
         echo $? >status)
        [[ -f $dir/output ]] && sed -i 's#/CreationDate ([^)]*)##' "$dir/output" 2>/dev/null
        # The folders' own names appear in messages; make them the same on both sides.
        sed -i "s#$dir#DIR#g; s#$work/in#IN#g" "$dir/stderr" "$dir/stdout"
    done
    cases=$((cases + 1))
    if ! diff -r -q "$work/old/$name" "$work/new/$name" >/dev/null; then
        differences=$((differences + 1))
        echo "differs: $name ($program $*)"
        diff -r -q "$work/old/$name" "$work/new/$name" | head -5
    fi
}

# stream_cases NAME : draws and sends the plotter stream $work/in/NAME.input.
stream_cases() {
    local name=$1 ext
    for ext in svg png pdf; do
        cp "$work/in/$name.input" "$work/in/$name-$ext.input"
        run_case "$name-$ext" rdgl2svg --format "$ext" @IN @OUT
    done
    cp "$work/in/$name.input" "$work/in/$name-fit.input"
    run_case "$name-fit" rdgl2svg --page A4 --fit --stats --pen 1=red --pen 2=#00f --pen-width 3=1 --travel @IN @OUT
    cp "$work/in/$name.input" "$work/in/$name-send.input"
    run_case "$name-send" rdglsend --handshake none --no-journal --progress @IN @OUT
}

for fixture in tests/driver/fixtures/*/; do
    name=fixture-$(basename "$fixture")
    [[ -f $fixture/input.zmf ]] && cp "$fixture/input.zmf" "$work/in/$name.input" ||
        : >"$work/in/$name.input"
    mapfile -t args <"$fixture/args"
    run_case "$name" zmf2rd "${args[@]}"
done

option_sets=("" "-C21" "-W0.5 -NF" "-X100 -Y-50 -M500" "-V1 -F" "-C21 -W0.2 -N")
i=0
for options in "${option_sets[@]}"; do
    i=$((i + 1))
    cp examples/chart.zmf "$work/in/chart-$i.input"
    # shellcheck disable=SC2086
    run_case "chart-$i" zmf2rd $options @IN @OUT
done
cp "$work/old/chart-1/output" "$work/in/chart-rd.input"
stream_cases chart-rd
# The chart as a metafile drawn directly, converted in process with and without options.
cp examples/chart.zmf "$work/in/chart-zmf.input"
run_case chart-zmf rdgl2svg --format svg @IN @OUT
cp examples/chart.zmf "$work/in/chart-zmf-options.input"
run_case chart-zmf-options rdgl2svg --zmf-options "-C21 -W0.5 -NF" --format png @IN @OUT

for seed in fuzz/corpus/*; do
    name=zmf-$(basename "$seed")
    cp "$seed" "$work/in/$name.input"
    run_case "$name" zmf2rd @IN @OUT
done
for seed in fuzz/corpus_rdgl/*; do
    name=rdgl-$(basename "$seed")
    cp "$seed" "$work/in/$name.input"
    stream_cases "$name"
done

for kind in fill text; do
    "$new/bench/make_metafile" "$work/in/bench-$kind.input" 1 1 "$kind"
    run_case "bench-$kind" zmf2rd @IN @OUT
    cp "$work/old/bench-$kind/output" "$work/in/bench-$kind-rd.input"
    stream_cases "bench-$kind-rd"
done

echo "$cases cases, $differences with differences"
((differences == 0))
