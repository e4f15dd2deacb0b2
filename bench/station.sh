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
# 5. Memory under the loads a hostile network makes, all at once, with the job memory of a
#    service limited to 384 MiB (192 MiB): a 41-byte stream spanning 3.4 m asked for as a PNG
#    by 8 machines, 20 MB of short lines optimised, a metafile converted beside it, 64 wrong
#    logins from 64 machines; the peak of the station's resident memory and its job workers'
#    together, and the owner's Pause and Stop answer times meanwhile.
#
# Every client of the load comes from an address of its own (127.0.x.y, a machine each), as
# the station counts connections by address; every process started is ended at the end.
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
# Each process is started in this shell (never inside $(...), whose pids would be lost), and
# recorded for the clean-up.
started() { pids+=("$1"); }

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
api=http://127.0.0.1:$port/api

# The job: a chart's stream, about 60 KB, drawn at 3,000 bytes a second (20 s).
"$bin/bench/make_metafile" "$work/chart.zmf" 1 1 fill >/dev/null
head -c 400000 "$work/chart.zmf" >"$work/part.zmf"
"$bin/zmf2rd" "$work/part.zmf" "$work/part.rd" 2>/dev/null
head -c 60000 "$work/part.rd" >"$work/job.rd"
job_size=$(stat -c %s "$work/job.rd")
"$bin/bench/make_metafile" "$work/large.zmf" "$megabytes" 1 text >/dev/null

start_plotter() {  # name: sets pty, leaves the program's output in name.out
    local name=$1
    "$bin/tests/plotter_on_pty" "$work/$name.received" 512 3000 answers "$job_size" \
        >"$work/$name.out" &
    started $!
    echo $! >"$work/$name.pid"
    for _ in $(seq 100); do
        [[ -s $work/$name.out ]] && break
        sleep 0.05
    done
    pty=$(head -n 1 "$work/$name.out")
}

plotter_args=()
for n in 0 1 2 3 4 5 6 7 8; do
    start_plotter "p$n"
    plotter_args+=(--plotter "p$n=rdgl:$pty?handshake=query&baud=38400")
done
"$bin/rdgld" --config /dev/null --state "$work/state" --listen "127.0.0.1:$port" \
    --max-upload 4G "${plotter_args[@]}" 2>"$work/rdgld.err" &
station=$!
started "$station"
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
def connect(n):  # from a machine of its own: 127.0.1.n
    return http.client.HTTPConnection("127.0.0.1", port, source_address=(f"127.0.1.{n}", 0))
def poll(n):
    connection = connect(n)
    while True:
        try:
            connection.request("GET", "/api/jobs")
            connection.getresponse().read()
        except (OSError, http.client.HTTPException):
            connection.close()
            connection = connect(n)
        time.sleep(0.1)
def listen(n):
    connection = connect(n)
    connection.request("GET", "/api/events")
    response = connection.getresponse()
    while response.read1(65536):
        pass
threads = [threading.Thread(target=poll, args=(10 + i,), daemon=True) for i in range(50)]
threads += [threading.Thread(target=listen, args=(100 + i,), daemon=True) for i in range(20)]
for t in threads:
    t.start()
time.sleep(3600)
EOF_LOAD
load=($!)
started "${load[0]}"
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
started $!
sleep 0.5
plain_start=$(date +%s.%N)
curl -s --data-binary "@$work/large.zmf" "http://127.0.0.1:$server_port/" >/dev/null
plain_end=$(date +%s.%N)

kill "$station"
wait "$station" 2>/dev/null || true

# 5. Memory under the picture, optimiser and login loads, with the job memory of a service
#    limited to 384 MiB; the owner's plot on p0 is paused and stopped meanwhile.
"$bin/rdgld" --hash-password <<<"correct horse" >"$work/password"
chmod 600 "$work/password"
printf 'IN;SP1;PA-67000,-67000;PD67000,67000;PU;\n' >"$work/wide.rd"
python3 - "$work/lines.rd" <<'EOF_LINES'
import random, sys
random.seed(1)
parts, size = ["IN;SP1;"], 0
while size < 20_000_000:
    x, y = random.randrange(10000), random.randrange(7000)
    part = f"PU{x},{y};PD{x + random.randrange(100)},{y + random.randrange(100)};"
    if random.randrange(20) == 0:
        part = f"SP{1 + random.randrange(8)};" + part
    parts.append(part)
    size += len(part)
open(sys.argv[1], "w").write("".join(parts) + "PU;SP0;")
EOF_LINES
"$bin/rdgld" --config /dev/null --state "$work/state5" --listen "127.0.0.1:$port" \
    --job-memory 192M --max-upload 64M --password-file "$work/password" "${plotter_args[@]}" \
    2>"$work/rdgld5.err" &
station=$!
started "$station"
for _ in $(seq 100); do
    curl -s "$api/plotters" >/dev/null && break
    sleep 0.05
done
# The resident memory of the station and its workers together, sampled until told to stop.
python3 - "$station" "$work/peak" <<'EOF_SAMPLE' &
import os, sys, time
station, out = int(sys.argv[1]), sys.argv[2]
def rss(pid):
    try:
        with open(f"/proc/{pid}/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except OSError:
        return 0
def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []
peak = 0
while os.path.exists(f"/proc/{station}") and not os.path.exists(out + ".stop"):
    peak = max(peak, rss(station) + sum(rss(c) for c in children(station)))
    with open(out, "w") as f:
        f.write(str(peak))
    time.sleep(0.02)
EOF_SAMPLE
started $!
python3 - "$port" "$work" >"$work/loads.out" <<'EOF_LOADS'
import http.client, json, sys, threading, time
port, work = int(sys.argv[1]), sys.argv[2]
def ask(method, path, body=b"", cookie=None, source="127.0.0.1"):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=300, source_address=(source, 0))
    headers = {"Cookie": cookie} if cookie else {}
    connection.request(method, path, body=body, headers=headers)
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, response.getheader("Set-Cookie"), data
status, cookie, _ = ask("POST", "/api/login", json.dumps({"password": "correct horse"}).encode())
cookie = cookie.split(";")[0]
def job(name, body, options=""):
    _, _, made = ask("POST", f"/api/jobs?plotter=p0&name={name}{options}", body, cookie)
    number = json.loads(made)["id"]
    while True:
        _, _, now = ask("GET", f"/api/jobs/{number}", cookie=cookie)
        state = json.loads(now)["state"]
        if state not in ("converting",):
            return number, state, json.loads(now)
        time.sleep(0.1)
plot, _, _ = job("job.rd", open(f"{work}/job.rd", "rb").read())
ask("POST", f"/api/jobs/{plot}/plot", cookie=cookie)
answers = []
def owner(until):
    while time.time() < until:
        for action in ("pause", "resume"):
            began = time.time()
            ask("POST", f"/api/jobs/{plot}/{action}", cookie=cookie)
            answers.append(time.time() - began)
            time.sleep(0.5)
def loads():
    # All three at once: the worst the station's memory can meet.
    wide, _, _ = job("wide.rd", open(f"{work}/wide.rd", "rb").read())
    result = {}
    def optimise():
        _, state, lines = job("lines.rd", open(f"{work}/lines.rd", "rb").read(), "&optimise=yes")
        result["lines"] = f"{state} {lines.get('problem', {}).get('code', '')}"
    small = threading.Thread(target=lambda: job("chart.zmf", open(f"{work}/part.zmf", "rb").read()[:200000]))
    threads = [threading.Thread(target=optimise), small]
    threads += [threading.Thread(target=ask, args=("GET", f"/api/jobs/{wide}/picture.png", b"", cookie, f"127.0.2.{10 + i}")) for i in range(8)]
    threads += [threading.Thread(target=ask, args=("POST", "/api/login", b'{"password":"guess"}', None, f"127.0.{10 + i}.2")) for i in range(64)]
    for t in threads: t.start()
    for t in threads: t.join()
    print(f"LINES {result['lines']}")
began = time.time()
load = threading.Thread(target=loads)
load.start()
watcher = threading.Thread(target=lambda: owner(time.time() + 3600))
watcher.daemon = True
watcher.start()
load.join()
began_stop = time.time()
ask("POST", f"/api/jobs/{plot}/stop", cookie=cookie)
answers.append(time.time() - began_stop)
print(f"OWNER {max(answers) * 1000:.0f} {len(answers)}")
print(f"LOADS {time.time() - began:.1f}")
EOF_LOADS
touch "$work/peak.stop"
sleep 0.2
loads_peak=$(cat "$work/peak")
station_peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$station/status")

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
said = dict(line.split(" ", 1) for line in open("$work/loads.out").read().splitlines())
longest, asked = said["OWNER"].split()
print(f"under the picture, optimiser and login loads ({said['LOADS']} s; the 20 MB optimisation {said['LINES'].strip()}):")
print(f"  the station and its workers at most {$loads_peak / 2**20:.0f} MiB together (the unit's limit 384 MiB), the station alone {$station_peak / 1024:.1f} MiB")
print(f"  the owner's Pause, Resume and Stop: the longest of {asked} answers {longest} ms")
EOF
