#!/usr/bin/env bash
# The memory of each compile job: builds the default preset's configuration from scratch in
# a folder of its own (build/compile-memory), with every compile and link job run under
# /usr/bin/time, and prints the peak resident memory of the largest jobs, how many jobs need
# more than 400 MiB, and the processor time of the whole build.
#
# Usage: bench/compile_memory.sh [jobs] [cmake options...]
#   jobs: build jobs at once (default 4); the options go to the configure, for example
#   -DZMF_UNITY_BUILD=OFF. Needs /usr/bin/time (Debian's package time).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-4}
shift || true
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

folder=build/compile-memory
log=$PWD/$folder.log
rm -rf "$folder" "$log"
launcher="$PWD/bench/time_compile.sh;$log"
cmake --preset default -B "$folder" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher" \
    "-DCMAKE_CXX_LINKER_LAUNCHER=$launcher" "$@" >/dev/null
start=$(date +%s)
cmake --build "$folder" --parallel "$jobs" >/dev/null
end=$(date +%s)

echo "the largest compile and link jobs (peak resident memory, processor time):"
sort -n "$log" | tail -n 12 | awk '{ printf "  %6.0f MiB  %6.1f s  %s\n", $1 / 1024, $2 + $3, $4 }'
awk -v wall=$((end - start)) -v jobs="$jobs" '
    { n++; cpu += $2 + $3; if ($1 > 400 * 1024) over++; if ($1 > top) top = $1 }
    END {
        printf "%d jobs, the largest %.0f MiB, %d above 400 MiB; processor time %.0f s, %d s on %d at once\n",
               n, top / 1024, over, cpu, wall, jobs
    }' "$log"
