#!/usr/bin/env bash
# The preview's pictures against a plain viewer: rdgl2svg's PNG and PDF against hp2xx's PNG
# and EPS (Debian's package hp2xx) at 150 dpi, on fill-heavy and text-heavy plotter streams
# of about 20 MB, and its PNG without smoothing (--antialias none) against its own smoothed
# one, timed alternately in one run (the median of the runs); then rdgl2svg's peak resident
# memory for fill- and text-heavy streams of about 1, 20 and 100 MB in each format.
#
# Usage: bench/pictures.sh [runs]      (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

cmake --preset default >/dev/null
cmake --build --preset default --parallel >/dev/null
bin=build/default
work=$(mktemp -d "${TMPDIR:-/tmp}/zmf2rd-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { "$bin/bench/measure" "$@" 2>/dev/null | cut -d' ' -f1; }
rss() { "$bin/bench/measure" "$@" 2>/dev/null | cut -d' ' -f2; }

# A plotter stream of about MB megabytes of the kind: a metafile scaled from one of 1 MB.
make_stream() { # kind megabytes output
    "$bin/bench/make_metafile" "$work/probe.zmf" 1 1 "$1"
    "$bin/zmf2rd" "$work/probe.zmf" "$work/probe.rd" 2>/dev/null
    local per_mb
    per_mb=$(stat -c %s "$work/probe.rd")
    "$bin/bench/make_metafile" "$work/stream.zmf" \
        "$(awk -v want="$2" -v per="$per_mb" 'BEGIN { printf "%.3f", want * 1048576 / per }')" 1 "$1"
    "$bin/zmf2rd" "$work/stream.zmf" "$3" 2>/dev/null
}

hp2xx=$(command -v hp2xx || true)
for kind in fill text; do
    make_stream "$kind" 20 "$work/$kind.rd"
    png=() unsmoothed=() pdf=() svg=() hp_png=() hp_eps=()
    for ((i = 0; i < runs; i++)); do
        png+=("$(seconds "$bin/rdgl2svg" "$work/$kind.rd" "$work/out.png")")
        unsmoothed+=("$(seconds "$bin/rdgl2svg" --antialias none "$work/$kind.rd" "$work/out.png")")
        pdf+=("$(seconds "$bin/rdgl2svg" "$work/$kind.rd" "$work/out.pdf")")
        svg+=("$(seconds "$bin/rdgl2svg" "$work/$kind.rd" "$work/out.svg")")
        if [[ -n $hp2xx ]]; then
            hp_png+=("$(seconds "$hp2xx" -q -m png -d 150 -D 150 -f "$work/hp.png" "$work/$kind.rd")")
            hp_eps+=("$(seconds "$hp2xx" -q -m eps -f "$work/hp.eps" "$work/$kind.rd")")
        fi
    done
    m() { printf '%s\n' "$@" | median; }
    awk -v kind="$kind" -v size="$(stat -c %s "$work/$kind.rd")" -v runs="$runs" \
        -v png="$(m "${png[@]}")" -v pdf="$(m "${pdf[@]}")" -v svg="$(m "${svg[@]}")" \
        -v unsmoothed="$(m "${unsmoothed[@]}")" \
        -v hp_png="$(m "${hp_png[@]:-0}")" -v hp_eps="$(m "${hp_eps[@]:-0}")" 'BEGIN {
        printf "%s-heavy stream of %.1f MB (medians of %d)\n", kind, size / 1048576, runs
        printf "  rdgl2svg PNG %.2f s", png
        if (hp_png > 0) printf "   hp2xx -m png %.2f s   ratio %.2f", hp_png, png / hp_png
        printf "\n  rdgl2svg PNG --antialias none %.2f s   ratio to the smoothed PNG %.2f", unsmoothed, unsmoothed / png
        printf "\n  rdgl2svg PDF %.2f s", pdf
        if (hp_eps > 0) printf "   hp2xx -m eps %.2f s   ratio %.2f", hp_eps, pdf / hp_eps
        printf "\n  rdgl2svg SVG %.2f s\n", svg
    }'
done

echo "peak resident memory of rdgl2svg, KiB:"
for kind in fill text; do
    for megabytes in 1 20 100; do
        make_stream "$kind" "$megabytes" "$work/memory.rd"
        line="  $kind-heavy $(awk -v s="$(stat -c %s "$work/memory.rd")" 'BEGIN { printf "%6.1f MB", s / 1048576 }')"
        for format in svg png pdf; do
            line+="   $format $(rss "$bin/rdgl2svg" "$work/memory.rd" "$work/memory.$format")"
        done
        echo "$line"
    done
done
