#!/usr/bin/env bash
# How much a plot reads of its stream, and the memory it takes: a fill-heavy chart's plotter
# stream (about 35 MB from 3 MB of metafile) sent to a file by rdglsend, from a named file and
# from the standard input. For each: the bytes its read calls returned (the kernel's rchar in
# /proc/PID/io, taken before the process is reaped), that over the stream's size, the peak
# resident memory and the time.
#
# Usage: bench/send_reading.sh [metafile megabytes] [build folder]   (3, build/default)
# With a second build folder, the same for both (bench/send_reading.sh 3 OLD NEW).
# Needs python3.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-3}
shift || true
folders=("$@")
if ((${#folders[@]} == 0)); then
    cmake --preset default >/dev/null
    cmake --build --preset default --parallel 4 >/dev/null
    folders=(build/default)
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zmf2rd-send-reading.XXXXXX")
trap 'rm -rf "$work"' EXIT
"${folders[-1]}/bench/make_metafile" "$work/chart.zmf" "$megabytes" 1 fill
"${folders[-1]}/zmf2rd" "$work/chart.zmf" "$work/chart.rd" 2>/dev/null
for folder in "${folders[@]}"; do
    python3 - "$(realpath "$folder")/rdglsend" "$work" <<'PY'
import os, sys, time
sender, work = sys.argv[1], sys.argv[2]
stream = os.path.join(work, "chart.rd")
size = os.path.getsize(stream)
for how in ("named", "stdin"):
    out = os.path.join(work, "copy.rd")
    args = [sender, "--handshake", "none", "--no-journal", "--quiet",
            stream if how == "named" else "-", out]
    started = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.dup2(os.open(stream, os.O_RDONLY), 0)
        os.dup2(os.open("/dev/null", os.O_WRONLY), 2)
        os.execv(sender, args)
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    io = dict(line.split(": ") for line in open(f"/proc/{pid}/io").read().splitlines())
    _, status, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - started
    print(f"{sender}: {how}: stream {size / 1e6:.1f} MB, read {int(io['rchar']) / 1e6:.1f} MB "
          f"({int(io['rchar']) / size:.2f} times), peak RSS {usage.ru_maxrss / 1024:.1f} MiB, "
          f"{seconds:.2f} s, status {os.waitstatus_to_exitcode(status)}")
PY
done
