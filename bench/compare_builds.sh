#!/usr/bin/env bash
# Runs two builds of the programs on the same inputs and reports every difference in what
# they write: the output files, the standard output and error, and the exit status. A change
# to the code's structure must leave all of it as it was.
#
# Inputs: every driver fixture with its own arguments; the bundled chart under several option
# sets, and drawn from the metafile directly; both fuzz corpora; and the benchmark's generated
# fill- and text-heavy charts. Each
# stream is converted, drawn as SVG and PNG (the PDF too, with its creation date taken out),
# and sent to a file with rdglsend. Then the options that take numbers, at their edges and
# beyond, for rdgl2svg, rdglsend and rdglopt, and the print queue's filters with job options.
# Last, every program's command line where it is wrong (svg2rd's and the station's settings
# too), the filters' refused job options, and the backend's refused device URIs.
#
# Usage: bench/compare_builds.sh OLD_FOLDER NEW_FOLDER
#   each folder holds zmf2rd, rdgl2svg, rdglsend and rdglopt, and the filters in cups/ where
#   they were built (a build folder, or a copy of one);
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
        # A PDF, as a file or on the standard output, without its creation date.
        for f in "$dir/output" "$dir/stdout"; do
            [[ -f $f ]] && sed -i 's#/CreationDate ([^)]*)##' "$f" 2>/dev/null
        done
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

# The options that take numbers, each at its edges and beyond them: what is read and what is
# refused, with the same message.
chart_rd=$work/old/chart-1/output
option_case() {
    local name=$1
    shift
    cp "$chart_rd" "$work/in/$name.input"
    run_case "$name" "$@"
}
n=0
for options in "--dpi 10" "--dpi 9" "--dpi 2401" "--dpi -0" "--dpi 0x10" "--dpi ''" \
    "--page 100x1e2" "--page 9.99x297" "--page 210x5000.5" "--page 210x" "--page inf" \
    "--width 10" "--width 10.01" "--pen-width 1=.5" "--pen-width 2=-1"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    eval "option_case rdgl2svg-option-$n rdgl2svg --format png $options @IN @OUT"
done
for options in "--baud 50" "--baud 49" "--baud 0009600" "--baud +9600" "--baud 4000001" \
    "--data 7" "--data 9" "--stop 2" "--stop 0" "--buffer 1" "--buffer 0" "--block 1000001" \
    "--reply-timeout 1e3" "--reply-timeout inf" "--timeout 86400" "--timeout 86400.5" \
    "--timeout 0" "--pen 8=red" "--pen 9=red" "--pen 01=red" "--pen -1=red"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    option_case "rdglsend-option-$n" rdglsend --handshake none --no-journal --quiet $options @IN @OUT
done
for options in "" "--budget 0" "--budget 3601" "--width 0.3" "--report --no-reverse"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    option_case "rdglopt-option-$n" rdglopt $options @IN @OUT
done
# The print queue's filters, as the spooler runs them, with job options at their edges; their
# output is the standard output.
if [[ -x $old/cups/zmf2rd-cups && -x $new/cups/zmf2rd-cups ]]; then
    for options in "" "pen-width=0.5 x-offset=-32768 y-offset=32767" "x-offset=-32769" \
        "x-offset=0000100" "pen-speed=0" "magnification=500" "pen-width=10.0000001" \
        "pen-width=.5" "pen-width=010" "optimise=yes" "fill=none fill-white=yes"; do
        for copies in 1 3; do
            n=$((n + 1))
            cp examples/chart.zmf "$work/in/filter-$n.input"
            run_case "filter-$n" cups/zmf2rd-cups 7 lab chart "$copies" "$options" @IN
        done
    done
    n=$((n + 1))
    cp examples/chart.zmf "$work/in/filter-$n.input"
    run_case "filter-$n" cups/zmf2rd-cups 7 lab chart 1
fi
if [[ -x $old/cups/zmf2rd-pdf && -x $new/cups/zmf2rd-pdf ]]; then
    for options in "" "PageSize=A3 pens=21 pen-colors=navy,#a00000" "fill=maybe" \
        "orientation-requested=4" "fit-to-page"; do
        n=$((n + 1))
        cp examples/chart.zmf "$work/in/filter-$n.input"
        run_case "filter-$n" cups/zmf2rd-pdf 7 lab chart 1 "$options" @IN
    done
fi

# Each program's command line where it is wrong, and its help and version: the usage error's
# message and status.
for options in "--help" "--version" "--frobnicate" "--page" "--travel=yes" "--page A5" \
    "--orientation sideways" "--format gif" "--antialias some" "--text-font bold" \
    "--pen 9=red" "--pen 1=nocolour" "--pen-width 1=20" "--pen 1" "--output-dir ''" \
    "--output-dir DIR -" "--output-dir DIR" "-- --page"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    eval "option_case rdgl2svg-usage-$n rdgl2svg $options"
done
for options in "--help" "--version" "--frobnicate" "--baud" "--quiet=yes" "--handshake maybe" \
    "--parity odd2" "--no-journal --journal j" "--from-start --resume j" "--journal ''" \
    "--resume ''" "--probe" "--probe a b" "--progress x" "--pen red"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    eval "option_case rdglsend-usage-$n rdglsend $options @IN"
done
for options in "--help" "--version" "--frobnicate" "--budget" "--width 11" "--budget x"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    eval "option_case rdglopt-usage-$n rdglopt $options @IN @OUT"
done
# svg2rd, where both builds have it, on a drawing with options at their edges and wrong.
drawing=tests/svg/corpus/colours.svg
if [[ -x $old/svg2rd && -x $new/svg2rd && -f $drawing ]]; then
    for options in "" "--help" "--version" "--frobnicate" "--pens 1=black/0.5,2=red" \
        "--pens 9=red" "--pens 1=nocolour" "--pens 1=red/11" "--pen-map #ff0000=2" \
        "--pen-map red" "--tolerance 1" "--tolerance 2" "--rotate 90" "--rotate 45" \
        "--page A5" "--page 100x100 --fit --centre" "--fill maybe" "--hatch-angle 361" \
        "--margin 501" "--scale 0" "--no-optimise --report"; do
        n=$((n + 1))
        cp "$drawing" "$work/in/svg2rd-option-$n.input"
        # shellcheck disable=SC2086
        eval "run_case svg2rd-option-$n svg2rd $options @IN @OUT"
    done
fi
# The station's settings, each wrong on the command line or in its file: the message, and
# the station not started.
printf 'listen = 127.0.0.1:8470\nplotter = a=rdgl:/dev/ttyS0?baud=fast\n' >"$work/in/rdgld-file.conf"
printf 'colour = red\n' >"$work/in/rdgld-setting.conf"
printf 'plotter = a=rdgl:/dev/ttyS0\njob-defaults = a:pens=2a&fill=maybe\n' \
    >"$work/in/rdgld-defaults.conf"
if [[ -x $old/rdgld && -x $new/rdgld ]]; then
    for options in "--help" "--version" "--frobnicate" "--listen" "--listen x" "operand" \
        "--plotter a" "--plotter a=serial:/dev/ttyS0" "--plotter a=rdgl:/dev/ttyS0?journal=/x" \
        "--plotter a=rdgl:/dev/ttyS0 --plotter a=rdgl:/dev/ttyS1" "--server-name a:80" \
        "--trusted-proxy x" "--job-memory 1M" "--max-upload 0" "--pen-change ''" \
        "--plotter a=rdgl:/dev/ttyS0 --pen-change b" "--plotter a=rdgl:/dev/ttyS0 --pens a:9=red" \
        "--config IN/rdgld-file.conf" "--config IN/rdgld-setting.conf" \
        "--config IN/rdgld-defaults.conf" "--config IN/none.conf"; do
        n=$((n + 1))
        : >"$work/in/rdgld-$n.input"
        # shellcheck disable=SC2086
        eval "run_case rdgld-$n rdgld ${options//IN/$work/in}"
    done
fi
# The print queue's filters with the job options they refuse, each refusal's message; the
# values past the station's limits that the queue reads as the converter does.
if [[ -x $old/cups/zmf2rd-cups && -x $new/cups/zmf2rd-cups ]]; then
    for options in "fill=maybe" "fill-white=x" "optimise=maybe" "fill-white=x fill=y" \
        "pens=812345678 pen-width=1e0" "x-offset=5- y-offset=--5" "pen-speed=65537" \
        "magnification=-1000" "fill=colors fill-white=on optimise=off"; do
        n=$((n + 1))
        cp examples/chart.zmf "$work/in/filter-$n.input"
        run_case "filter-$n" cups/zmf2rd-cups 7 lab chart 1 "$options" @IN
    done
fi
if [[ -x $old/cups/zmf2rd-pdf && -x $new/cups/zmf2rd-pdf ]]; then
    for options in "print-scaling=bad" "print-scaling=fit" "fit-to-page=maybe" \
        "pen-colors=navy,nocolour" "pens='2 1'" "pens='2 1' fill=maybe" "PageSize=A0x" \
        "orientation-requested=7"; do
        n=$((n + 1))
        cp examples/chart.zmf "$work/in/filter-$n.input"
        run_case "filter-$n" cups/zmf2rd-pdf 7 lab chart 1 "$options" @IN
    done
fi
if [[ -x $old/cups/zmf2rd-svg && -x $new/cups/zmf2rd-svg && -f $drawing ]]; then
    for options in "" "PageSize=A5" "landscape=yes fit-to-page" "centre=yes rotate=45" \
        "rotate=90 margin=5 scale=0.5" "pen-map=red" "pen-colors=nocolour" "pen-width=11" \
        "fill=maybe" "tolerance=2 optimise=no"; do
        n=$((n + 1))
        cp "$drawing" "$work/in/filter-$n.input"
        run_case "filter-$n" cups/zmf2rd-svg 7 lab drawing 1 "$options" @IN
    done
fi
# The backend with device URIs it refuses (nothing is opened), and one it reads but whose
# port is none it may open; its journal folder a file, so that no journal is kept between
# the two builds' runs, and once a folder made for a job that has no journal.
if [[ -x $old/cups/rdgl && -x $new/cups/rdgl ]]; then
    : >"$work/in/no-folder"
    for uri in "serial:/dev/ttyS0" "rdgl://host/dev/ttyS0" "rdgl:/dev/ttyS0?baud=fast" \
        "rdgl:/dev/ttyS0?journal=/etc/x" "rdgl:dev/ttyS0" "rdgl:/dev/tty%2FS0" \
        "rdgl:$work/in/not-a-port?baud=9600"; do
        n=$((n + 1))
        cp "$chart_rd" "$work/in/backend-$n.input"
        DEVICE_URI=$uri RDGL_JOURNAL_DIR=$work/in/no-folder \
            run_case "backend-$n" cups/rdgl 7 lab chart 1 ""
    done
    n=$((n + 1))
    cp "$chart_rd" "$work/in/backend-$n.input"
    DEVICE_URI="rdgl:$work/in/not-a-port" RDGL_JOURNAL_DIR=$work/journals \
        run_case "backend-$n" cups/rdgl x7 lab chart 1 ""
fi

echo "$cases cases, $differences with differences"
((differences == 0))
