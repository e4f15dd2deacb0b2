#!/usr/bin/env bash
# The optimiser's benchmark. For each stream (random strokes, hatch lines, stipple dots and
# labels of one pen, from bench/make_strokes; random strokes in 8 pens; the bundled chart) it
# gives, side by side, the pen changes and the pen-up travel of the input, of a plain greedy
# nearest-neighbour tour with reversal (bench/tours, one pen; rdglopt --budget 0 with more),
# of rdglopt at budgets of 0, 1 and 10 s, and of the best tour that a long local search finds
# (bench/tours, on one pen and up to 300 elements), with rdglopt's wall time at its default
# budget. Then the speed: a path of 2 million points and a million short strokes in 8 pens,
# each timed (the median of the runs) with its peak memory beside the stream's size.
#
# Usage: bench/optimiser.sh [runs] [search seconds]      (default 3 and 20)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
search=${2:-20}

cmake --preset default >/dev/null
cmake --build --preset default --parallel "$(nproc)" >/dev/null
bin=build/default
work=$(mktemp -d "${TMPDIR:-/tmp}/rdglopt-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# A figure of the report: "pen changes" or "pen-up travel", before (field 1) or after (2).
figure() { grep "  $1:" | sed -E 's/.*: ([0-9.]+)( m)? -> ([0-9.]+).*/\1 \3/' | cut -d' ' -f"$2"; }
travel() { "$bin/rdglopt" --budget "$2" --report "$1" /dev/null 2>&1 | figure 'pen-up travel' 2; }

"$bin/zmf2rd" examples/chart.zmf "$work/chart.rd" 2>/dev/null
streams=()
for kind in strokes hatch stipple labels; do
    for n in 100 300 20000; do
        "$bin/bench/make_strokes" "$work/$kind-$n.rd" "$n" 1 7 "$kind"
        streams+=("$kind-$n")
    done
done
"$bin/bench/make_strokes" "$work/strokes8-100000.rd" 100000 8
streams+=(strokes8-100000 chart)

printf '| stream | elements | pen changes: input -> rdglopt | pen-up travel (m): input / greedy / rdglopt 0 s / 1 s / 10 s / best known | rdglopt time |\n'
printf '|---|---|---|---|---|\n'
for stream in "${streams[@]}"; do
    in="$work/$stream.rd"
    full=$("$bin/rdglopt" --report "$in" /dev/null 2>&1)
    elements=$(grep '  elements:' <<<"$full" | sed 's/.*: //')
    greedy=$(travel "$in" 0)
    best="-"
    if tours=$("$bin/bench/tours" "$in" "$search" 2>/dev/null); then
        greedy=$(awk '{ print $2 }' <<<"$tours")
        best=$(awk '{ print $4 == "nan" ? "-" : $4 }' <<<"$tours")
    fi
    times=()
    for ((run = 0; run < runs; run++)); do
        read -r seconds _ < <("$bin/bench/measure" "$bin/rdglopt" "$in" "$work/out.rd" 2>/dev/null)
        times+=("$seconds")
    done
    printf '| %s | %s | %s -> %s | %s / %s / %s / %s / %s / %s | %.2f s |\n' \
        "$stream" "$elements" \
        "$(figure 'pen changes' 1 <<<"$full")" "$(figure 'pen changes' 2 <<<"$full")" \
        "$(figure 'pen-up travel' 1 <<<"$full")" "$greedy" "$(travel "$in" 0)" \
        "$(figure 'pen-up travel' 2 <<<"$full")" "$(travel "$in" 10)" "$best" \
        "$(printf '%s\n' "${times[@]}" | median)"
done

printf '\n| speed | stream | elements | rdglopt time | peak RSS | beside the stream, per element |\n'
printf '|---|---|---|---|---|---|\n'
"$bin/bench/make_strokes" "$work/path.rd" 2000000 1 1 path
"$bin/bench/make_strokes" "$work/million.rd" 1000000 8
for stream in path million; do
    in="$work/$stream.rd"
    bytes=$(stat -c %s "$in")
    elements=$("$bin/rdglopt" --report "$in" /dev/null 2>&1 | grep '  elements:' | sed 's/.*: //')
    times=()
    memory=()
    for ((run = 0; run < runs; run++)); do
        read -r seconds kib < <("$bin/bench/measure" "$bin/rdglopt" "$in" "$work/out.rd" 2>/dev/null)
        times+=("$seconds")
        memory+=("$kib")
    done
    kib=$(printf '%s\n' "${memory[@]}" | median)
    printf '| %s | %.1f MB | %s | %.2f s | %.0f MiB | %s |\n' \
        "$( [[ $stream == path ]] && echo '2 million points, one path' || echo 'a million strokes, 8 pens')" \
        "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$elements" \
        "$(printf '%s\n' "${times[@]}" | median)" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" \
        "$(awk -v k="$kib" -v b="$bytes" -v e="$elements" \
            'BEGIN { if (e < 1000) print "-"; else printf "%.0f bytes", (k * 1024 - b) / e }')"
done
