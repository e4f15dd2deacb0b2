#!/usr/bin/env bash
# The Debian package installed, used, removed and purged for real, as an owner does it with
# apt-get: its maintainer scripts make the station's user (in the ports' groups), its state
# folder and its conffile; the station started by hand as that user plots the chart on a
# simulated plotter whose port belongs to the dialout group; a remove keeps the state and the
# user, a purge takes the state away.
#
#   install_test.sh BUILD_DIR EXAMPLES_DIR PLOTTER_PROGRAM
#
# It changes the machine it runs on (CI's, which is thrown away): it needs root, apt-get,
# cpack, curl and runuser, and is skipped (status 77) with the reason without them, or where
# a package named zmf2rd is installed already.
set -euo pipefail

build=$1
examples=$2
plotter_program=$3

# shellcheck source=../helpers/script_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/../helpers/script_support.sh"

[[ $(id -u) == 0 ]] || skip "needs root: it installs the package on this machine"
for tool in apt-get cpack curl runuser dpkg-query; do
    command -v "$tool" >/dev/null || skip "needs $tool"
done
if dpkg-query -W -f='${Status}' zmf2rd 2>/dev/null | grep -q 'installed'; then
    skip "a zmf2rd package is installed here already; this test would replace it"
fi

work=$(mktemp -d)
chmod 0755 "$work"
station=
plotter_pid=
cleanup() {
    [[ -n $station ]] && kill "$station" 2>/dev/null
    [[ -n $plotter_pid ]] && kill "$plotter_pid" 2>/dev/null
    wait 2>/dev/null || true
    dpkg-query -W -f='${Status}' zmf2rd 2>/dev/null | grep -q 'installed' &&
        apt-get purge -y -q zmf2rd >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack did not make the package"; }
deb=$(ls "$work"/package/zmf2rd_*.deb)

# ---- Install ------------------------------------------------------------------------------
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "apt-get install of the package failed"; }
getent passwd rdgld >/dev/null || fail "the station's user rdgld was not made"
groups=" $(id -nG rdgld) "
for group in rdgld dialout lp; do
    [[ $groups == *" $group "* ]] || fail "rdgld is not in the group $group (it is in:$groups)"
done
[[ $(stat -c '%U:%G %a' /var/lib/rdgld) == "rdgld:rdgld 700" ]] ||
    fail "/var/lib/rdgld is $(stat -c '%U:%G %a' /var/lib/rdgld), not rdgld's alone"
dpkg-query -W -f='${Conffiles}\n' zmf2rd | grep -q '^ /etc/rdgld.conf ' ||
    fail "/etc/rdgld.conf is no conffile of the installed package"
[[ $(stat -c '%U %a' /usr/lib/cups/backend/rdgl) == "root 700" ]] ||
    fail "the backend is not root's with mode 0700"
for f in /usr/lib/cups/filter/zmf2rd-cups /usr/share/cups/mime/zmf2rd.types \
         /usr/share/cups/mime/zmf2rd.convs /usr/share/ppd/zmf2rd/zmf2rd-plotter.ppd; do
    [[ -f $f ]] || fail "the print queue's $f is not installed"
done
if [[ ! -d /run/systemd/system ]]; then
    grep -q 'systemd is not running, so the plot station was not started' "$work/install.log" ||
        { cat "$work/install.log"; fail "without systemd, postinst does not say how to start rdgld"; }
fi
echo "ok: installed; the user rdgld (groups:$groups), /var/lib/rdgld 0700, the conffile and the print queue's files"

# The manual pages in Japanese too.
for page in man1/zmf2rd.1 man1/rdgl2svg.1 man1/rdglsend.1 man1/rdglopt.1 man1/svg2rd.1 man8/rdgld.8; do
    [[ -f /usr/share/man/ja/$page.gz ]] || fail "/usr/share/man/ja/$page.gz is not installed"
done
if command -v man >/dev/null; then
    MANWIDTH=80 man -L ja rdgld >"$work/rdgld.ja.txt" 2>/dev/null ||
        fail "man -L ja rdgld shows no page"
    grep -q 'プロットステーション' "$work/rdgld.ja.txt" ||
        fail "man -L ja rdgld does not show the Japanese page: $(head -n 5 "$work/rdgld.ja.txt")"
    echo "ok: man -L ja rdgld shows the Japanese page"
else
    echo "man is not installed: the Japanese pages are checked as files only"
fi

# ---- The station, started by hand as its user, plots the chart ----------------------------
"$plotter_program" "$work/received" 1024 20000 </dev/null >"$work/plotter.out" 2>&1 &
plotter_pid=$!
for _ in $(seq 50); do
    [[ -s $work/plotter.out ]] && break
    sleep 0.1
done
port=$(head -n 1 "$work/plotter.out")
[[ -c $port ]] || fail "the simulated plotter has no port"
# A serial port as udev makes it: the dialout group's, not the others'.
chgrp dialout "$port"
chmod 0660 "$port"
listen=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
runuser -u rdgld -- /usr/sbin/rdgld --config /etc/rdgld.conf --state /var/lib/rdgld \
    --listen "127.0.0.1:$listen" --plotter "desk=rdgl:$port?handshake=query" \
    2>"$work/rdgld.err" &
station=$!
url=http://127.0.0.1:$listen
for _ in $(seq 100); do
    curl -sf "$url/api/plotters" >/dev/null && break
    sleep 0.05
done
job=$(curl -sf --data-binary "@$examples/chart.zmf" "$url/api/jobs?plotter=desk&name=chart.zmf") ||
    { cat "$work/rdgld.err"; fail "the station as rdgld does not take an upload"; }
id=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["id"])' "$job")
state_of() {
    curl -sf "$url/api/jobs/$id" | python3 -c 'import json, sys; print(json.load(sys.stdin)["state"])'
}
wait_for() {
    for _ in $(seq 400); do
        [[ $(state_of) == "$1" ]] && return 0
        sleep 0.05
    done
    return 1
}
wait_for ready || fail "the chart did not convert (state $(state_of))"
curl -sf -X POST "$url/api/jobs/$id/plot" >/dev/null ||
    { cat "$work/rdgld.err"; fail "the station as rdgld does not plot: $(curl -s -X POST "$url/api/jobs/$id/plot")"; }
wait_for done || fail "the plot did not end done: $(curl -s "$url/api/jobs/$id")"
kill "$station"
wait "$station" || true
station=
kill -TERM "$plotter_pid"
wait "$plotter_pid" || true
plotter_pid=
/usr/bin/zmf2rd "$examples/chart.zmf" "$work/expected.rd" 2>/dev/null
cmp -s "$work/received" "$work/expected.rd" ||
    fail "the plotter did not get the chart's stream from the station"
[[ $(stat -c '%U %a' /var/lib/rdgld/station.db) == "rdgld 600" ]] ||
    fail "the station's database is $(stat -c '%U %a' /var/lib/rdgld/station.db)"
echo "ok: rdgld, started by hand as rdgld, plotted the chart on a port of the dialout group"

# ---- Remove, then purge ---------------------------------------------------------------------
apt-get remove -y -q zmf2rd >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "remove failed"; }
[[ ! -e /usr/sbin/rdgld ]] || fail "rdgld is left after a remove"
[[ -f /var/lib/rdgld/station.db ]] || fail "a remove took the station's state away"
getent passwd rdgld >/dev/null || fail "a remove took the station's user away"
[[ -f /etc/rdgld.conf ]] || fail "a remove took the conffile away"
echo "ok: a remove keeps the state, the user and the settings"
apt-get purge -y -q zmf2rd >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "purge failed"; }
[[ ! -e /var/lib/rdgld ]] || fail "a purge left the station's state"
[[ ! -e /etc/rdgld.conf ]] || fail "a purge left the conffile"
echo "ok: a purge takes the state and the settings away"
