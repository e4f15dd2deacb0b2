#!/usr/bin/env bash
# Throughput and memory benchmark: converts a large generated metafile to a file and, in the
# same run and on the same input, times the baseline copy_lines (fgets and fputs, the same
# build flags). Prints the ratio of the medians, the converter's throughput and its peak RSS
# for a 1 MB and a large input.
#
# Usage: bench/run.sh [megabytes] [runs]      (defaults: 200 and 5)
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-200}
runs=${2:-5}

cmake --preset default >/dev/null
cmake --build --preset default --parallel >/dev/null
bin=build/default
work=$(mktemp -d "${TMPDIR:-/tmp}/zmf2rd-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$bin/bench/make_metafile" "$work/large.zmf" "$megabytes"
"$bin/bench/make_metafile" "$work/small.zmf" 1
size=$(stat -c %s "$work/large.zmf")

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

convert_times=()
copy_times=()
for ((i = 0; i < runs; i++)); do
    convert_times+=("$("$bin/bench/measure" "$bin/zmf2rd" "$work/large.zmf" "$work/large.rd" 2>/dev/null | cut -d' ' -f1)")
    copy_times+=("$("$bin/bench/measure" "$bin/bench/copy_lines" "$work/large.zmf" "$work/large.copy" | cut -d' ' -f1)")
done
convert=$(printf '%s\n' "${convert_times[@]}" | median)
copy=$(printf '%s\n' "${copy_times[@]}" | median)
rss_large=$("$bin/bench/measure" "$bin/zmf2rd" "$work/large.zmf" "$work/large.rd" 2>/dev/null | cut -d' ' -f2)
rss_small=$("$bin/bench/measure" "$bin/zmf2rd" "$work/small.zmf" "$work/small.rd" 2>/dev/null | cut -d' ' -f2)
out_size=$(stat -c %s "$work/large.rd")

awk -v size="$size" -v out="$out_size" -v convert="$convert" -v copy="$copy" \
    -v small="$rss_small" -v large="$rss_large" -v runs="$runs" 'BEGIN {
    mb = size / 1048576
    printf "input            %.1f MB metafile, %.1f MB of plotter instructions\n", mb, out / 1048576
    printf "converter        %.3f s (median of %d)\n", convert, runs
    printf "copy baseline    %.3f s (median of %d)\n", copy, runs
    printf "ratio            %.2f\n", convert / copy
    printf "throughput       %.0f MB/s of input\n", mb / convert
    printf "peak RSS         %d KiB (1 MB input), %d KiB (%.0f MB input)\n", small, large, mb
}'
