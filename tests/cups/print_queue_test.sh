#!/usr/bin/env bash
# The print queue end to end, on a throwaway spooler of its own: the installed filter,
# backend, MIME types and queue description in a cupsd with its own configuration in a
# temporary folder, jobs submitted with lp.
#
#   print_queue_test.sh BUILD_DIR PLOTTER_ON_PTY EXAMPLES_DIR
#
# Needs root (the spooler runs as root; it runs the backend as root, the filter as lp) and the
# packages cups-daemon and cups-client; without them it is skipped (status 77) and says why.
set -euo pipefail

build=$1
plotter_program=$2
examples=$3

# shellcheck source=../helpers/script_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/../helpers/script_support.sh"

[[ $(id -u) == 0 ]] || skip "needs root: the spooler runs as root"
for tool in cupsd lpadmin lp lpstat; do
    command -v "$tool" >/dev/null || skip "needs the packages cups-daemon and cups-client ($tool)"
done
[[ -x $build/cups/zmf2rd-cups ]] || skip "the filter was not built: libcups2-dev is missing"

work=$(mktemp -d /tmp/zmf2rd-queue.XXXXXX)
# The filter runs as the spooler's user lp, which must reach it and the files it reads.
chmod 755 "$work"
cupsd_pid=
plotter_pid=
# Stops a process of ours: politely, then, after five seconds, for good.
stop_process() {
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        # Gone, or ended and waiting to be waited for.
        [[ $(ps -o stat= -p "$1" 2>/dev/null) == Z* || -z $(ps -o stat= -p "$1" 2>/dev/null) ]] &&
            break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
finish() {
    local status=$?
    if ((status != 0)) && [[ -f $work/log/error_log ]]; then
        [[ -n $cupsd_pid ]] && timeout 10 lpstat -l -p -o 2>&1
        echo "--- the spooler's log of its jobs:"
        grep '\[Job ' "$work/log/error_log" | grep -v '^D ' | tail -n 80
    fi
    [[ -n $plotter_pid ]] && stop_process "$plotter_pid"
    [[ -n $cupsd_pid ]] && stop_process "$cupsd_pid"
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT
# A stop by a signal ends through the same trap, so that cupsd is stopped whatever happens.
trap 'exit 143' TERM INT HUP

# ---- The installed files -------------------------------------------------------------------
cmake --install "$build" --prefix "$work/usr" >/dev/null
ppd=$work/usr/share/ppd/zmf2rd/zmf2rd-plotter.ppd
converter=$work/usr/bin/zmf2rd
for f in "$work/usr/lib/cups/filter/zmf2rd-cups" "$work/usr/lib/cups/backend/rdgl" \
         "$work/usr/share/cups/mime/zmf2rd.types" "$ppd" "$converter"; do
    [[ -f $f ]] || fail "not installed: ${f#"$work"}"
done
[[ $(stat -c %a "$work/usr/lib/cups/backend/rdgl") == 700 ]] || fail "the backend is not mode 0700"

# ---- A spooler of its own --------------------------------------------------------------------
mkdir -p "$work"/{root/ppd,bin/filter,bin/backend,spool/tmp,cache,state,log}
# Its programs folder: the system's, with the installed filter and backend beside them.
for entry in /usr/lib/cups/*; do
    case ${entry##*/} in
        filter | backend) ;;
        *) ln -s "$entry" "$work/bin/" ;;
    esac
done
for entry in /usr/lib/cups/filter/* /usr/lib/cups/backend/*; do
    [[ -e $entry ]] && ln -s "$entry" "$work/bin/${entry#/usr/lib/cups/}"
done
cp -p "$work/usr/lib/cups/filter/zmf2rd-cups" "$work/bin/filter/"
if [[ -x $work/usr/lib/cups/filter/zmf2rd-pdf ]]; then
    cp -p "$work/usr/lib/cups/filter/zmf2rd-pdf" "$work/bin/filter/"
fi
if [[ -x $work/usr/lib/cups/filter/zmf2rd-svg ]]; then
    cp -p "$work/usr/lib/cups/filter/zmf2rd-svg" "$work/bin/filter/"
fi
cp -p "$work/usr/lib/cups/backend/rdgl" "$work/bin/backend/"

cat >"$work/root/cupsd.conf" <<CONF
LogLevel debug
MaxLogSize 0
Listen $work/cups.sock
Browsing Off
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
cat >"$work/root/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $work/root
ServerBin $work/bin
StateDir $work/state
CacheDir $work/cache
RequestRoot $work/spool
TempDir $work/spool/tmp
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
Printcap $work/printcap
CONF

# Its own output goes to a file, so that it holds none of the test's pipes.
cupsd -f -c "$work/root/cupsd.conf" -s "$work/root/cups-files.conf" \
    </dev/null >"$work/log/cupsd.out" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER=$work/cups.sock
for _ in $(seq 100); do
    lpstat -r >/dev/null 2>&1 && break
    kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd did not start"
    sleep 0.1
done
lpstat -r >/dev/null 2>&1 || fail "cupsd does not answer on $CUPS_SERVER"

# The metafile's type arrives while the spooler runs, as a package installs it; the reload
# that the package's postinst asks for (SIGHUP) is all the spooler needs to take it.
cp "$work/usr/share/cups/mime/zmf2rd.types" "$work/root/"
[[ -f $work/usr/share/cups/mime/zmf2rd.convs ]] && cp "$work/usr/share/cups/mime/zmf2rd.convs" "$work/root/"
kill -HUP "$cupsd_pid"
sleep 1
for _ in $(seq 100); do
    lpstat -r >/dev/null 2>&1 && break
    kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd did not survive its reload"
    sleep 0.1
done

# Submits a file to a queue; prints the job's id once the job has ended, however it ended:
# done, or stopped by a failed filter (which leaves it in the queue, stopped, until cancelled).
submit() {
    local queue=$1
    shift
    local answer id
    answer=$(lp -d "$queue" "$@")
    id=$(sed -n 's/^request id is \([^ ]*\) .*/\1/p' <<<"$answer")
    [[ -n $id ]] || fail "lp did not take the job: $answer"
    for _ in $(seq 300); do
        if ! lpstat -o "$queue" | grep -q "^$id " ||
            grep -q "\[Job ${id##*-}\] Job stopped" "$work/log/error_log"; then
            echo "$id"
            return
        fi
        sleep 0.1
    done
    fail "job $id did not end within 30 s"
}

# ---- Jobs through the filter, to a file ---------------------------------------------------
out=$work/plotted
lpadmin -p zmf -E -v "file://$out" -P "$ppd" -o printer-error-policy=abort-job
chart=$work/chart.zmf
cp "$examples/chart.zmf" "$chart"
chmod 644 "$chart"

# Job options (for lp -o) and the converter options they stand for.
cases=(
    "|"
    "pen-width=0.5|-W0.5"
    "pen-width=0.37|-W0.37"
    "fill=none pens=21|-NF -C21"
    "fill-white=yes x-offset=-50 y-offset=100|-FW -X-50 -Y100"
    "pen-speed=5 magnification=707|-V5 -M707"
    "pens=87654321 fill=colours fill-white=no|-C87654321"
)
n=0
for c in "${cases[@]}"; do
    job_options=${c%|*}
    read -r -a converter_options <<<"${c#*|}"
    lp_options=()
    for o in $job_options; do lp_options+=(-o "$o"); done
    rm -f "$out"
    submit zmf "${lp_options[@]}" "$chart" >/dev/null
    "$converter" "$chart" "$work/expected" "${converter_options[@]}" 2>/dev/null
    cmp -s "$out" "$work/expected" ||
        fail "lp ${lp_options[*]} does not plot what zmf2rd ${converter_options[*]} writes"
    n=$((n + 1))
done
echo "ok: $n option sets plot byte for byte what zmf2rd writes"

# The queue's own defaults, and a job's option over them.
lpadmin -p zmf -o pen-width=1.0 -o fill=none
rm -f "$out"
submit zmf "$chart" >/dev/null
"$converter" "$chart" "$work/expected" -W1.0 -NF 2>/dev/null
cmp -s "$out" "$work/expected" || fail "the queue's defaults are not what zmf2rd -W1.0 -NF writes"
rm -f "$out"
submit zmf -o pen-width=0.3 "$chart" >/dev/null
"$converter" "$chart" "$work/expected" -W0.3 -NF 2>/dev/null
cmp -s "$out" "$work/expected" || fail "a job's pen-width does not go over the queue's default"
lpadmin -p zmf -o pen-width=0.3 -o fill=colours
echo "ok: the queue's defaults, and a job's options over them"

# A metafile known by its header alone.
cp "$chart" "$work/quarterly-sales"
rm -f "$out"
submit zmf "$work/quarterly-sales" >/dev/null
"$converter" "$chart" "$work/expected" 2>/dev/null
cmp -s "$out" "$work/expected" || fail "a metafile without the .zmf extension is not plotted"
echo "ok: a metafile is known by its header line"

# A metafile whose header the converter refuses: nothing plotted, the job says why.
printf ' Zorvic ZMF file \nx\nL,2,0,0,100,100,\n' >"$work/refused.zmf"
chmod 644 "$work/refused.zmf"
rm -f "$out"
id=$(submit zmf "$work/refused.zmf")
[[ ! -s $out ]] || fail "the refused metafile plotted something"
grep -q "\[Job ${id##*-}\] Incompatible ZMF file." "$work/log/error_log" ||
    fail "the log does not say why job $id stopped"
grep -q "\[Job ${id##*-}\] Job completed" "$work/log/error_log" &&
    fail "job $id is reported as completed"
cancel "$id"
echo "ok: a refused metafile plots nothing, and the log says why"

# ---- SVG drawings: lp -d plotter drawing.svg ----------------------------------------------------
if [[ -x $work/bin/filter/zmf2rd-svg ]]; then
    svg2rd=$work/usr/bin/svg2rd
    drawing=$work/drawing.svg
    cat >"$drawing" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="120mm" height="80mm" viewBox="0 0 120 80">
  <circle cx="40" cy="40" r="25" fill="none" stroke="#c00000" stroke-width="0.3"/>
  <rect x="70" y="20" width="30" height="40" fill="#0000ff"/>
  <path d="M 10 75 H 110" stroke="black" stroke-dasharray="5 2"/>
</svg>
SVG
    chmod 644 "$drawing"
    # Job options and the svg2rd options they stand for (the queue's page, A4, unless asked).
    svg_cases=(
        "|--page A4"
        "PageSize=A3 pen-map=#c00000=5|--page A3 --pen-map #c00000=5"
        "fit-to-page centre=yes rotate=90|--page A4 --fit --centre --rotate 90"
        "fill=outline optimise=no|--page A4 --fill outline --no-optimise"
    )
    n=0
    for c in "${svg_cases[@]}"; do
        lp_options=()
        for o in ${c%|*}; do lp_options+=(-o "$o"); done
        read -r -a svg_options <<<"${c#*|}"
        rm -f "$out"
        id=$(submit zmf "${lp_options[@]}" "$drawing")
        grep -q "\[Job ${id##*-}\] Job completed" "$work/log/error_log" ||
            fail "the SVG job $id (${c%|*}) did not complete"
        "$svg2rd" "${svg_options[@]}" "$drawing" "$work/expected" 2>/dev/null
        cmp -s "$out" "$work/expected" ||
            fail "lp ${lp_options[*]} drawing.svg does not plot what svg2rd ${svg_options[*]} writes"
        if [[ $c == *pen-map* ]]; then
            grep -q "SP5;" "$out" || fail "the job's pen-map did not take pen 5"
        fi
        n=$((n + 1))
    done
    echo "ok: $n SVG jobs plot byte for byte what svg2rd writes"
    # An SVG drawing known by its root element alone, and one that cannot be read.
    cp "$drawing" "$work/poster"
    rm -f "$out"
    submit zmf "$work/poster" >/dev/null
    "$svg2rd" --page A4 "$drawing" "$work/expected" 2>/dev/null
    cmp -s "$out" "$work/expected" || fail "an SVG drawing without the .svg extension is not plotted"
    printf '<svg xmlns="http://www.w3.org/2000/svg"><path d=' >"$work/broken.svg"
    chmod 644 "$work/broken.svg"
    rm -f "$out"
    id=$(submit zmf "$work/broken.svg")
    [[ ! -s $out ]] || fail "the broken drawing plotted something"
    grep -q "\[Job ${id##*-}\] the drawing cannot be plotted: cannot read it" "$work/log/error_log" ||
        fail "the log does not say why SVG job $id stopped"
    cancel "$id" 2>/dev/null || true
    echo "ok: an SVG drawing is known by its root element; a broken one plots nothing and says why"
else
    echo "the SVG filter was not built (no librsvg): its queue test is left out"
fi

# ---- Any printer: the filter to PDF, for a queue that takes PDF --------------------------------
if [[ -x $work/bin/filter/zmf2rd-pdf ]]; then
    # An office printer, as a file: a description whose printer takes PDF as it comes.
    sed -e 's|^\*cupsFilter2: .*$||' -e 's|Generic RD-GL I Pen Plotter|Generic PDF Printer|g' \
        -e 's|^\*PCFileName: .*|*PCFileName: "OFFICE.PPD"|' "$ppd" >"$work/office.ppd"
    sed -i 's|^\*cupsManualCopies: True$|&\n*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 -"|' \
        "$work/office.ppd"
    # An office printer takes A5 too, with wider edges that it does not reach (20 pt).
    sed -i -e 's|^\*PageSize A4/A4: .*|&\n*PageSize A5/A5: ""|' \
        -e 's|^\*ImageableArea A4/A4: .*|&\n*ImageableArea A5/A5: "20 20 400 575"|' \
        -e 's|^\*PaperDimension A4/A4: .*|&\n*PaperDimension A5/A5: "420 595"|' "$work/office.ppd"
    office=$work/office.pdf
    lpadmin -p office -E -v "file://$office" -P "$work/office.ppd" -o printer-error-policy=abort-job
    # Job options and the page size (in points) the PDF must have: the chart is wider than
    # tall, so its page lies across unless the job asks for it upright.
    pdf_cases=(
        "|841.89 x 595.276"
        "PageSize=A3 pens=21 pen-width=0.5 pen-colors=black,navy|1190.55 x 841.89"
        "PageSize=A4 fill=none orientation-requested=3|595.276 x 841.89"
        "landscape media=A5|595.276 x 419.528"
    )
    for c in "${pdf_cases[@]}"; do
        lp_options=()
        for o in ${c%|*}; do lp_options+=(-o "$o"); done
        rm -f "$office"
        id=$(submit office "${lp_options[@]}" "$chart")
        grep -q "\[Job ${id##*-}\] Job completed" "$work/log/error_log" ||
            fail "the PDF job $id (${c%|*}) did not complete"
        [[ $(head -c 5 "$office") == %PDF- ]] || fail "the office printer got no PDF for ${c%|*}"
        if command -v qpdf >/dev/null && command -v pdfinfo >/dev/null; then
            qpdf --check "$office" >/dev/null || fail "the PDF for ${c%|*} does not pass qpdf --check"
            info=$(pdfinfo "$office")
            grep -q "^Pages: *1$" <<<"$info" || fail "the PDF for ${c%|*} is not one page: $info"
            grep -q "^Page size: *${c#*|} pts" <<<"$info" ||
                fail "the PDF for ${c%|*} is not ${c#*|} pts: $info"
        fi
    done
    echo "ok: lp to a printer that takes PDF prints the chart on the job's page, one page"

    # fit-to-page: the chart (wider than tall) on the page turned across, as large as the
    # page's printable area holds it, and centred: the page less the edges the description
    # gives (14 pt on A3, 20 pt on A5), the ink's box measured in the PDF rendered by pdftoppm.
    if command -v pdftoppm >/dev/null && [[ -x /usr/bin/python3 ]]; then
        fit_cases=(
            "PageSize=A3 fit-to-page|420|297|14"
            "media=A5 fit-to-page|210|148|20"
            "PageSize=A3 print-scaling=fit orientation-requested=3|297|420|14"
            "PageSize=A5 fit-to-page=yes pen-width=1.0|210|148|20"
        )
        for c in "${fit_cases[@]}"; do
            IFS='|' read -r options page_width page_height edge <<<"$c"
            lp_options=()
            for o in $options; do lp_options+=(-o "$o"); done
            rm -f "$office"
            id=$(submit office "${lp_options[@]}" "$chart")
            grep -q "\[Job ${id##*-}\] Job completed" "$work/log/error_log" ||
                fail "the PDF job $id ($options) did not complete"
            pdftoppm -r 144 -gray -singlefile "$office" "$work/ink"
            # The ink's box in millimetres from the page's left and top edges, and the page's
            # size: left right top bottom width height.
            box=$(/usr/bin/python3 - "$work/ink.pgm" <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
fields, at = [], 0
while len(fields) < 4:  # P5, width, height, the largest value; one blank, then the pixels
    while data[at:at + 1].isspace():
        at += 1
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
width, height = int(fields[1]), int(fields[2])
pixels = data[at + 1:]
rows = [y for y in range(height) if min(pixels[y * width:(y + 1) * width]) < 250]
columns = [x for x in range(width) if min(pixels[x::width][:height]) < 250]
mm = 25.4 / 144
print(columns[0] * mm, (columns[-1] + 1) * mm, rows[0] * mm, (rows[-1] + 1) * mm,
      width * mm, height * mm)
PYTHON
            )
            read -r left right top bottom width height <<<"$box"
            verdict=$(awk -v l="$left" -v r="$right" -v t="$top" -v b="$bottom" -v w="$width" \
                -v h="$height" -v pw="$page_width" -v ph="$page_height" -v e="$edge" 'BEGIN {
                m = e * 25.4 / 72; room_x = pw - 2 * m; room_y = ph - 2 * m
                if (w < pw - 1 || w > pw + 1 || h < ph - 1 || h > ph + 1) { print "the page is " w " x " h " mm"; exit }
                if (l < m - 0.5 || r > pw - m + 0.5 || t < m - 0.5 || b > ph - m + 0.5) { print "the ink reaches the edges"; exit }
                if (r - l < room_x - 1 && b - t < room_y - 1) { print "the ink fills neither way of the printable area"; exit }
                if (l - (pw - r) > 1 || (pw - r) - l > 1 || t - (ph - b) > 1 || (ph - b) - t > 1) { print "the ink is not centred"; exit }
                print "ok" }')
            [[ $verdict == ok ]] ||
                fail "fit-to-page ($options): $verdict (ink from $left to $right mm across, $top to $bottom mm down)"
        done
        echo "ok: fit-to-page fills the printable area of A3 and A5, centred, upright and across"
    else
        echo "pdftoppm or /usr/bin/python3 is missing: the fit-to-page measures are left out"
    fi
    # A plotter queue still plots: its own filter is the cheaper way.
    rm -f "$out"
    submit zmf "$chart" >/dev/null
    "$converter" "$chart" "$work/expected" 2>/dev/null
    cmp -s "$out" "$work/expected" || fail "with the PDF filter installed, the plotter queue does not plot"
    echo "ok: with the PDF filter installed, a plotter queue still gets the plotter stream"
else
    echo "the PDF filter was not built (no cairo): its queue test is left out"
fi

# ---- The rdgl backend, to a simulated plotter on a pseudo-terminal ------------------------------
# Starts the simulated plotter with the arguments given; sets port to its port.
start_plotter() {
    # A file of its own for each plotter: the last one's port is gone.
    plotters=$((plotters + 1))
    plotter_out=$work/plotter.$plotters
    "$plotter_program" "$work/received" "$@" </dev/null >"$plotter_out" 2>&1 &
    plotter_pid=$!
    for _ in $(seq 50); do
        [[ -s $plotter_out ]] && break
        sleep 0.1
    done
    port=$(head -n 1 "$plotter_out")
    [[ -c $port ]] || fail "the simulated plotter has no port"
}
stop_plotter() {
    kill -TERM "$plotter_pid"
    wait "$plotter_pid"
    plotter_pid=
}
plotters=0

# A small buffer drawn slowly: the stream is paced by the plotter's answers to ESC . B.
start_plotter 512 8000
lpadmin -p pen -E -v "rdgl:$port?baud=9600&handshake=query" -P "$ppd" \
    -o printer-error-policy=abort-job
id=$(submit pen -o pen-width=0.5 "$chart")
grep -q "\[Job ${id##*-}\] Job completed" "$work/log/error_log" ||
    fail "job $id on the rdgl backend did not complete"
stop_plotter
"$converter" "$chart" "$work/expected" -W0.5 2>/dev/null
cmp -s "$work/received" "$work/expected" || fail "the plotter did not get the whole stream"
grep -qx "overflow 0" "$plotter_out" || fail "the plotter's buffer overflowed: $(tail -n 1 "$plotter_out")"
grep -q "\[Job ${id##*-}\] 100%" "$work/log/error_log" || fail "the backend reported no progress"
echo "ok: the rdgl backend paced the whole stream into the plotter, none overflowed"

# A plotter that answers nothing: the job stops, and says what to do.
start_plotter 512 8000 silent
lpadmin -p mute -E -v "rdgl:$port?handshake=query&reply-timeout=0.5" -P "$ppd" \
    -o printer-error-policy=abort-job
id=$(submit mute "$chart")
stop_plotter
grep -q "\[Job ${id##*-}\] the plotter does not answer ESC . B within 0.5 s" "$work/log/error_log" ||
    fail "job $id does not say that the plotter did not answer"
grep -q "\[Job ${id##*-}\] Job completed" "$work/log/error_log" &&
    fail "job $id to a plotter that answers nothing is reported as completed"
echo "ok: a plotter that does not answer stops the job, and the log says why"

# Queues whose URI names no plotter's port, or a setting the backend does not know: the
# backend (root) refuses it and writes nothing, the queue stops, and its state gives the
# backend's reason, not the filter's broken pipe.
wrong_uris=("rdgl:/dev/null|is no serial or printer port"
            "rdgl:/dev/ttyS0?speed=fast|the device URI's setting 'speed'")
n=0
for c in "${wrong_uris[@]}"; do
    n=$((n + 1))
    lpadmin -p "wrong$n" -E -v "${c%|*}" -P "$ppd" -o printer-error-policy=stop-printer
    answer=$(lp -d "wrong$n" "$chart")
    id=$(sed -n 's/^request id is \([^ ]*\) .*/\1/p' <<<"$answer")
    state=
    for _ in $(seq 300); do
        state=$(lpstat -l -p "wrong$n")
        grep -q "disabled" <<<"$state" && break
        sleep 0.1
    done
    grep -q "disabled" <<<"$state" || fail "the queue for ${c%|*} did not stop: $state"
    grep -qF "${c#*|}" <<<"$state" || fail "the stopped queue for ${c%|*} does not say why: $state"
    cancel "$id" 2>/dev/null || true
done
echo "ok: a URI that names no plotter's port or an unknown setting stops the queue, which says why"
