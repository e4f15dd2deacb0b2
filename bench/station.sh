#!/usr/bin/env bash
# The plot station under load, on this machine:
#
# 1. Starvation: a simulated plotter that draws slower than the line plots a job while 50
#    clients poll the API (keeping their connections), 20 hold event streams and one uploads
#    a large metafile; the plotter counts the time its buffer sat empty after its first fill
#    while the job still had bytes to come.
# 2. Eight simulated plotters plot at once: the station's share of one core, and each
#    plotter's starvation.
# 3. Memory: the station's peak resident memory over all of it, and after 1,000 jobs in the
#    history.
# 4. Upload: a large metafile stored by the station, against the same file sent with curl to
#    a plain file server on loopback (Python's, writing the body to a file).
#
# Usage: bench/station.sh [upload megabytes]      (default 100)
# Needs the default build with its tests (the simulated plotter), curl and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-100}

cmake --preset default >/dev/null
cmake --build --preset default --parallel >/dev/null
bin=build/default
work=$(mktemp -d "${TMPDIR:-/tmp}/rdgld-bench.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
api=http://127.0.0.1:$port/api

# The job: a chart's stream, about 60 KB, drawn at 3,000 bytes a second (20 s).
"$bin/bench/make_metafile" "$work/chart.zmf" 1 1 fill >/dev/null
head -c 400000 "$work/chart.zmf" >"$work/part.zmf"
"$bin/zmf2rd" "$work/part.zmf" "$work/part.rd" 2>/dev/null
head -c 60000 "$work/part.rd" >"$work/job.rd"
job_size=$(stat -c %s "$work/job.rd")
"$bin/bench/make_metafile" "$work/large.zmf" "$megabytes" 1 text >/dev/null

start_plotter() {  # name: prints the pseudo-terminal, leaves the program's output in name.out
    local name=$1
    "$bin/tests/plotter_on_pty" "$work/$name.received" 512 3000 answers "$job_size" \
        >"$work/$name.out" &
    pids+=($!)
    echo $! >"$work/$name.pid"
    for _ in $(seq 100); do
        [[ -s $work/$name.out ]] && break
        sleep 0.05
    done
    head -n 1 "$work/$name.out"
}

plotter_args=()
for n in 0 1 2 3 4 5 6 7 8; do
    plotter_args+=(--plotter "p$n=rdgl:$(start_plotter "p$n")?handshake=query&baud=38400")
done
"$bin/rdgld" --config /dev/null --state "$work/state" --listen "127.0.0.1:$port" \
    --max-upload 4G "${plotter_args[@]}" 2>"$work/rdgld.err" &
station=$!
pids+=("$station")
for _ in $(seq 100); do
    curl -sf "$api/plotters" >/dev/null && break
    sleep 0.05
done

wait_for() {  # job state
    for _ in $(seq 1200); do
        curl -s "$api/jobs/$1" | grep -q "\"state\":\"$2\"" && return 0
        sleep 0.1
    done
    echo "job $1 never became $2" >&2
    return 1
}
new_job() {  # plotter file: the job's id
    curl -s --data-binary "@$2" "$api/jobs?plotter=$1&name=$(basename "$2")" |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])'
}
starved() { kill -TERM "$(cat "$work/$1.pid")"; sleep 0.5; awk '/^starved/ { print $2 }' "$work/$1.out"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$station/stat"; }

# 1. Starvation under load.
id=$(new_job p0 "$work/job.rd")
wait_for "$id" ready
# The load comes from one process that keeps its connections open, as browsers do, so that
# what it costs is the station's work and not the machine's starting of programs.
python3 - "$port" <<'EOF_LOAD' &
import http.client, sys, threading, time
port = int(sys.argv[1])
def poll():
    connection = http.client.HTTPConnection("127.0.0.1", port)
    while True:
        try:
            connection.request("GET", "/api/jobs")
            connection.getresponse().read()
        except (OSError, http.client.HTTPException):
            connection.close()
            connection = http.client.HTTPConnection("127.0.0.1", port)
        time.sleep(0.1)
def listen():
    connection = http.client.HTTPConnection("127.0.0.1", port)
    connection.request("GET", "/api/events")
    response = connection.getresponse()
    while response.read1(65536):
        pass
threads = [threading.Thread(target=poll, daemon=True) for _ in range(50)]
threads += [threading.Thread(target=listen, daemon=True) for _ in range(20)]
for t in threads:
    t.start()
time.sleep(3600)
EOF_LOAD
load=($!)
pids+=("${load[@]}")
curl -s -X POST "$api/jobs/$id/plot" >/dev/null
sleep 1
upload_start=$(date +%s.%N)
curl -s --data-binary "@$work/large.zmf" "$api/jobs?plotter=p8&name=large.zmf" >/dev/null
upload_end=$(date +%s.%N)
wait_for "$id" done
for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
starvation=$(starved p0)

# 2. Eight plotters at once.
ids=()
for n in 1 2 3 4 5 6 7 8; do
    ids+=("$(new_job "p$n" "$work/job.rd")")
done
for id in "${ids[@]}"; do wait_for "$id" ready; done
ticks_before=$(cpu_ticks)
time_before=$(date +%s.%N)
for id in "${ids[@]}"; do curl -s -X POST "$api/jobs/$id/plot" >/dev/null; done
for id in "${ids[@]}"; do wait_for "$id" done; done
ticks_after=$(cpu_ticks)
time_after=$(date +%s.%N)
eight_starved=0
for n in 1 2 3 4 5 6 7 8; do
    s=$(starved "p$n")
    eight_starved=$(python3 -c "print(max($eight_starved, $s))")
done
share=$(python3 -c "print(round(100 * ($ticks_after - $ticks_before) / $(getconf CLK_TCK) / ($time_after - $time_before), 1))")

# 3. A thousand jobs in the history.
printf 'IN;SP1;PD100,100;SP0;' >"$work/tiny.rd"
for _ in $(seq 1000); do
    curl -s --data-binary "@$work/tiny.rd" "$api/jobs?plotter=p0&name=tiny.rd" >/dev/null
done
curl -s "$api/jobs" >/dev/null
peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$station/status")
now=$(awk '/^VmRSS/ { print $2 }' "/proc/$station/status")

# 4. The same upload to a plain file server.
server_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$server_port" "$work/plain.upload" <<'EOF' &
import http.server, shutil, sys
class Store(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        left = int(self.headers["Content-Length"])
        with open(sys.argv[2], "wb") as out:
            while left > 0:
                block = self.rfile.read(min(left, 1 << 20))
                if not block:
                    break
                out.write(block)
                left -= len(block)
        self.send_response(201)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Store).serve_forever()
EOF
pids+=($!)
sleep 0.5
plain_start=$(date +%s.%N)
curl -s --data-binary "@$work/large.zmf" "http://127.0.0.1:$server_port/" >/dev/null
plain_end=$(date +%s.%N)

size=$(stat -c %s "$work/large.zmf")
python3 - <<EOF
size = $size
station = $upload_end - $upload_start
plain = $plain_end - $plain_start
print(f"job of {$job_size} bytes at 3000 bytes/s, under 50 pollers, 20 event streams and an upload:")
print(f"  starvation after the first fill: {float('$starvation') * 1000:.0f} ms")
print(f"eight plotters at once: the station used {$share} % of one core; the worst starvation {float('$eight_starved') * 1000:.0f} ms")
print(f"resident memory: peak {$peak / 1024:.1f} MiB, {$now / 1024:.1f} MiB with 1,000 jobs in the history")
print(f"upload of {size / 1e6:.0f} MB: station {size / station / 1e6:.0f} MB/s, plain file server {size / plain / 1e6:.0f} MB/s ({station / plain:.2f} times the time)")
EOF
