#!/usr/bin/env bash
# Throughput and memory benchmark of the converter, on two kinds of generated metafile:
# fill-heavy (bar charts and pies, filled at the default pen width: the plotter instructions
# are more than ten times the metafile) and text-heavy (axes, ticks, captions and labels in
# one-byte and two-byte text, comments, no fills).
#
# For each kind it times, alternately in one run (the median of the runs), the converter and
# two baselines of ours built with the same flags: the I/O floor (bench/io_floor: reads the
# input line by line with fgets and writes as many bytes as the converter's output has, in
# 64 KiB blocks, to the same kind of destination) and a line copy of the input
# (bench/copy_lines). It prints the ratios, the throughput and the peak RSS for a 1 MB and
# the large input.
#
# Then the preview: rdgl2svg against hp2xx (hp2xx -q -m png, Debian's package hp2xx) drawing
# the plotter stream of a smaller fill-heavy chart, alternately, the median of the runs.
#
# Usage: bench/run.sh [megabytes] [runs] [preview megabytes]      (defaults: 100, 5 and 5)
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-100}
runs=${2:-5}
preview_megabytes=${3:-5}

cmake --preset default >/dev/null
cmake --build --preset default --parallel >/dev/null
bin=build/default
work=$(mktemp -d "${TMPDIR:-/tmp}/zmf2rd-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { "$bin/bench/measure" "$@" 2>/dev/null | cut -d' ' -f1; }
rss() { "$bin/bench/measure" "$@" 2>/dev/null | cut -d' ' -f2; }

for kind in fill text; do
    "$bin/bench/make_metafile" "$work/large.zmf" "$megabytes" 1 "$kind"
    "$bin/bench/make_metafile" "$work/small.zmf" 1 1 "$kind"
    "$bin/zmf2rd" "$work/large.zmf" "$work/large.rd" 2>/dev/null
    size=$(stat -c %s "$work/large.zmf")
    out_size=$(stat -c %s "$work/large.rd")
    convert_times=()
    floor_times=()
    copy_times=()
    for ((i = 0; i < runs; i++)); do
        # Each program writes a new file: emptying an old one of this size costs time too.
        rm -f "$work/large.rd"
        convert_times+=("$(seconds "$bin/zmf2rd" "$work/large.zmf" "$work/large.rd")")
        floor_times+=("$(seconds "$bin/bench/io_floor" "$work/large.zmf" "$work/large.floor" "$out_size")")
        rm -f "$work/large.floor"
        copy_times+=("$(seconds "$bin/bench/copy_lines" "$work/large.zmf" "$work/large.copy")")
        rm -f "$work/large.copy"
    done
    convert=$(printf '%s\n' "${convert_times[@]}" | median)
    floor=$(printf '%s\n' "${floor_times[@]}" | median)
    copy=$(printf '%s\n' "${copy_times[@]}" | median)
    rss_large=$(rss "$bin/zmf2rd" "$work/large.zmf" "$work/large.rd")
    rss_small=$(rss "$bin/zmf2rd" "$work/small.zmf" "$work/small.rd")
    rm -f "$work/large.rd"
    awk -v kind="$kind" -v size="$size" -v out="$out_size" -v convert="$convert" \
        -v floor="$floor" -v copy="$copy" -v small="$rss_small" -v large="$rss_large" \
        -v runs="$runs" 'BEGIN {
        mb = size / 1048576
        printf "%s-heavy: %.1f MB metafile, %.1f MB of plotter instructions\n", kind, mb, out / 1048576
        printf "  converter      %.3f s (median of %d)\n", convert, runs
        printf "  I/O floor      %.3f s   converter / floor %.2f\n", floor, convert / floor
        printf "  line copy      %.3f s   converter / copy  %.2f\n", copy, convert / copy
        printf "  throughput     %.0f MB/s of input, %.0f MB/s of output\n", mb / convert, out / 1048576 / convert
        printf "  peak RSS       %d KiB (1 MB input), %d KiB (%.0f MB input)\n", small, large, mb
    }'
done

"$bin/bench/make_metafile" "$work/preview.zmf" "$preview_megabytes" 1 fill
"$bin/zmf2rd" "$work/preview.zmf" "$work/preview.rd" 2>/dev/null
stream_size=$(stat -c %s "$work/preview.rd")
if ! command -v hp2xx >/dev/null; then
    echo "preview: hp2xx is not installed (apt-get install hp2xx); rdgl2svg alone:"
    "$bin/bench/measure" "$bin/rdgl2svg" "$work/preview.rd" "$work/preview.svg" 2>/dev/null
    exit 0
fi
preview_times=()
hp2xx_times=()
for ((i = 0; i < runs; i++)); do
    rm -f "$work/preview.svg" "$work/preview.png"
    preview_times+=("$(seconds "$bin/rdgl2svg" "$work/preview.rd" "$work/preview.svg")")
    hp2xx_times+=("$(seconds "$(command -v hp2xx)" -q -m png -f "$work/preview.png" "$work/preview.rd")")
done
preview=$(printf '%s\n' "${preview_times[@]}" | median)
hp2xx=$(printf '%s\n' "${hp2xx_times[@]}" | median)
svg_size=$(stat -c %s "$work/preview.svg")
rss_preview=$(rss "$bin/rdgl2svg" "$work/preview.rd" "$work/preview.svg")
awk -v stream="$stream_size" -v svg="$svg_size" -v preview="$preview" -v hp2xx="$hp2xx" \
    -v runs="$runs" -v rss="$rss_preview" 'BEGIN {
    printf "preview of a fill-heavy stream: %.1f MB of plotter instructions, %.1f MB of SVG\n", stream / 1048576, svg / 1048576
    printf "  rdgl2svg       %.3f s (median of %d), peak RSS %d KiB\n", preview, runs, rss
    printf "  hp2xx -m png   %.3f s   hp2xx / rdgl2svg %.2f\n", hp2xx, hp2xx / preview
}'
