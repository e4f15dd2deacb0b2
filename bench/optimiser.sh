#!/usr/bin/env bash
# The optimiser's benchmark: rdglopt on the bundled chart, a generated chart of 100,000
# short strokes in 8 pens, one of 20,000 short strokes of one pen, and a fill-heavy chart
# (bench/make_metafile, 1 MB of metafile). For each it gives the pen changes and the pen-up
# travel before, after a plain greedy nearest-neighbour tour with reversal (--budget 0: the
# pens grouped, no improvement), and after rdglopt with its default budget of 1 s; the
# estimated plotting time before and after; and rdglopt's wall time and peak memory (the
# median of the runs).
#
# Usage: bench/optimiser.sh [runs]      (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

cmake --preset default >/dev/null
cmake --build --preset default --parallel >/dev/null
bin=build/default
work=$(mktemp -d "${TMPDIR:-/tmp}/rdglopt-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# A figure of the report: "pen changes" or "pen-up travel", before (field 1) or after (2).
figure() { grep "  $1:" | sed -E 's/.*: ([0-9.]+)( m)? -> ([0-9.]+).*/\1 \3/' | cut -d' ' -f"$2"; }
minutes() { grep '  estimated time:' | sed -E 's/.*time: (.*) -> ([^(]*).*/\1 -> \2/'; }

"$bin/zmf2rd" examples/chart.zmf "$work/chart.rd" 2>/dev/null
"$bin/bench/make_strokes" "$work/strokes8.rd" 100000 8
"$bin/bench/make_strokes" "$work/strokes1.rd" 20000 1
"$bin/bench/make_metafile" "$work/fill.zmf" 1 1 fill
"$bin/zmf2rd" "$work/fill.zmf" "$work/fill.rd" 2>/dev/null

printf '| stream | elements | pen changes: input / greedy / rdglopt | pen-up travel (m): input / greedy / rdglopt | estimated time | rdglopt time | peak RSS |\n'
printf '|---|---|---|---|---|---|---|\n'
for stream in chart strokes8 strokes1 fill; do
    in="$work/$stream.rd"
    greedy=$("$bin/rdglopt" --budget 0 --report "$in" "$work/greedy.rd" 2>&1)
    full=$("$bin/rdglopt" --report "$in" "$work/out.rd" 2>&1)
    times=()
    memory=()
    for ((run = 0; run < runs; run++)); do
        read -r seconds kib < <("$bin/bench/measure" "$bin/rdglopt" "$in" "$work/out.rd" 2>/dev/null)
        times+=("$seconds")
        memory+=("$kib")
    done
    elements=$(grep '  elements:' <<<"$full" | sed 's/.*: //')
    printf '| %s (%s MB) | %s | %s / %s / %s | %s / %s / %s | %s | %.2f s | %.1f MiB |\n' \
        "$stream" "$(awk -v b="$(stat -c %s "$in")" 'BEGIN { printf "%.1f", b / 1e6 }')" \
        "$elements" \
        "$(figure 'pen changes' 1 <<<"$full")" "$(figure 'pen changes' 2 <<<"$greedy")" \
        "$(figure 'pen changes' 2 <<<"$full")" \
        "$(figure 'pen-up travel' 1 <<<"$full")" "$(figure 'pen-up travel' 2 <<<"$greedy")" \
        "$(figure 'pen-up travel' 2 <<<"$full")" \
        "$(minutes <<<"$full")" \
        "$(printf '%s\n' "${times[@]}" | median)" \
        "$(printf '%s\n' "${memory[@]}" | median | awk '{ print $1 / 1024 }')"
done
