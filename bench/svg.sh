#!/usr/bin/env bash
# svg2rd's benchmark: a 10 MB SVG drawing of strokes (bench/make_svg: random walks of lines
# and curves in six colours over an A3 page), converted by svg2rd (with its paths ordered by
# the optimiser, as by default, and without), against rsvg-convert drawing the same file as a
# PNG at 150 dpi. For each: the wall time and the peak memory, the median of the runs.
#
# Usage: bench/svg.sh [megabytes] [runs]      (default 10 and 3)
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-10}
runs=${2:-3}

cmake --preset default >/dev/null
cmake --build --preset default --parallel >/dev/null 2>&1
bin=build/default
work=$(mktemp -d "${TMPDIR:-/tmp}/svg2rd-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
command -v rsvg-convert >/dev/null || { echo "needs rsvg-convert (librsvg2-bin)" >&2; exit 1; }

"$bin/bench/make_svg" "$work/strokes.svg" "$megabytes"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
row() {
    local name=$1
    shift
    local times=() memory=()
    for ((run = 0; run < runs; run++)); do
        read -r seconds kib < <("$bin/bench/measure" "$@" 2>/dev/null)
        times+=("$seconds")
        memory+=("$kib")
    done
    local t m
    t=$(printf '%s\n' "${times[@]}" | median)
    m=$(printf '%s\n' "${memory[@]}" | median)
    printf '| %s | %.2f s | %.1f MiB |\n' "$name" "$t" "$(awk -v k="$m" 'BEGIN { print k / 1024 }')"
}

printf 'drawing: %s MB of SVG, %s paths\n\n' \
    "$(awk -v b="$(stat -c %s "$work/strokes.svg")" 'BEGIN { printf "%.1f", b / 1e6 }')" \
    "$(grep -c '<path' "$work/strokes.svg")"
printf '| program | wall time | peak RSS |\n|---|---|---|\n'
row "rsvg-convert, PNG at 150 dpi" rsvg-convert -d 150 -p 150 -f png -o "$work/strokes.png" \
    "$work/strokes.svg"
row "svg2rd" "$bin/svg2rd" "$work/strokes.svg" "$work/strokes.rd"
row "svg2rd --no-optimise" "$bin/svg2rd" --no-optimise "$work/strokes.svg" "$work/plain.rd"
printf '\nstream: %s MB\n' "$(awk -v b="$(stat -c %s "$work/strokes.rd")" 'BEGIN { printf "%.1f", b / 1e6 }')"
