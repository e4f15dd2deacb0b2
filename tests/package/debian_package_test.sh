#!/usr/bin/env bash
# The Debian package, made with CPack from the build: every installed file is in it under
# /usr, the backend keeps its mode 0700, its library dependencies are worked out, and the
# programs taken out of it run.
#
#   debian_package_test.sh BUILD_DIR EXAMPLES_DIR
#
# Needs cpack and the packages dpkg-dev and file (for the library dependencies); without them
# it is skipped (status 77) and says why.
set -euo pipefail

build=$1
examples=$2

# shellcheck source=../helpers/script_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/../helpers/script_support.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || skip "needs cpack and the packages dpkg-dev and file ($tool)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack did not make the package"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb=$work/package/zmf2rd_${version}_${arch}.deb
[[ -f $deb ]] || fail "no zmf2rd_${version}_${arch}.deb; cpack made: $(ls "$work/package")"

# Every file the install puts under /usr is in the package, and the package holds nothing else.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/stage" && find . -type f | sort) >"$work/installed"
dpkg-deb -c "$deb" >"$work/listing"
awk '$1 !~ /^d/ { print $6 }' "$work/listing" | sort >"$work/packaged"
diff -u "$work/installed" "$work/packaged" || fail "the package does not hold what the install puts"
# Outside /usr: the station's settings and its service, nothing else.
grep -v -e '^\./usr/' -e '^\./etc/rdgld\.conf$' -e '^\./lib/systemd/system/rdgld\.service$' \
    "$work/packaged" && fail "the package holds files outside /usr, /etc/rdgld.conf and the unit"
for f in ./usr/bin/zmf2rd ./usr/bin/rdgl2svg ./usr/bin/rdglsend ./usr/bin/rdglopt \
         ./usr/lib/cups/filter/zmf2rd-cups ./usr/lib/cups/filter/zmf2rd-pdf \
         ./usr/lib/cups/filter/zmf2rd-svg \
         ./usr/share/cups/mime/zmf2rd.convs ./usr/lib/cups/backend/rdgl \
         ./usr/share/cups/mime/zmf2rd.types ./usr/share/ppd/zmf2rd/zmf2rd-plotter.ppd \
         ./usr/share/man/man1/zmf2rd.1.gz ./usr/share/man/man1/rdglsend.1.gz \
         ./usr/share/man/man1/rdglopt.1.gz ./usr/share/bash-completion/completions/rdglopt \
         ./usr/bin/svg2rd ./usr/share/man/man1/svg2rd.1.gz ./usr/share/man/ja/man1/svg2rd.1.gz \
         ./usr/share/bash-completion/completions/svg2rd \
         ./usr/share/doc/zmf2rd/copyright ./usr/share/doc/zmf2rd/changelog.gz \
         ./usr/share/bash-completion/completions/zmf2rd \
         ./usr/sbin/rdgld ./usr/share/man/man8/rdgld.8.gz ./usr/share/rdgld/index.html \
         ./usr/share/man/ja/man1/zmf2rd.1.gz ./usr/share/man/ja/man8/rdgld.8.gz \
         ./usr/share/rdgld/app.mjs ./etc/rdgld.conf ./lib/systemd/system/rdgld.service; do
    grep -qx "$f" "$work/packaged" || fail "the package lacks $f"
done
grep -q '^-rwx------ root/root .* \./usr/lib/cups/backend/rdgl$' "$work/listing" ||
    fail "the backend is not root's with mode 0700 in the package"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libcups2* && $depends == *libsqlite3* &&
   $depends == *libcairo2* && $depends == *librsvg2-2* && $depends == *libpolyclipping* &&
   $depends == *adduser* ]] ||
    fail "the library dependencies are not worked out: Depends: $depends"
echo "ok: $(wc -l <"$work/installed") files; Depends: $depends"

# The maintainer scripts tell a running print server about the new types and backend.
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
    [[ -x $work/control/$script ]] || fail "the package has no executable $script"
    grep -q 'invoke-rc.d cups force-reload' "$work/control/$script" ||
        fail "$script does not reload the print server"
    sh -n "$work/control/$script" || fail "$script is no valid shell script"
done
echo "ok: postinst and postrm reload the print server"

# The station: its settings are a conffile, so that an upgrade keeps the owner's changes;
# postinst makes its system user and enables and starts its service; prerm stops it; a
# remove keeps its state and a purge removes it.
[[ $(cat "$work/control/conffiles") == /etc/rdgld.conf ]] ||
    fail "/etc/rdgld.conf is not the package's conffile: $(cat "$work/control/conffiles" 2>&1)"
[[ -x $work/control/prerm ]] && sh -n "$work/control/prerm" || fail "the package has no valid prerm"
grep -q 'adduser --system --group --home /var/lib/rdgld' "$work/control/postinst" ||
    fail "postinst does not make the station's system user"
grep -q 'deb-systemd-helper enable rdgld.service' "$work/control/postinst" &&
    grep -q 'deb-systemd-invoke start rdgld.service' "$work/control/postinst" ||
    fail "postinst does not enable and start the station"
grep -q 'deb-systemd-invoke stop rdgld.service' "$work/control/prerm" ||
    fail "prerm does not stop the station"
awk '/"\$1" = purge/,0' "$work/control/postrm" | grep -q 'rm -rf .*/var/lib/rdgld' ||
    fail "a purge does not remove the station's state"
awk '/"\$1" = purge/ { exit } !/^ *#/ { print }' "$work/control/postrm" | grep -q '/var/lib/rdgld' &&
    fail "a remove touches the station's state"
echo "ok: the station's conffile and maintainer scripts"

# The unit: valid, with what its user needs, and hardened to an exposure of at most 1.5 as
# systemd-analyze security measures it.
unit=$work/stage/lib/systemd/system/rdgld.service
for setting in User=rdgld SupplementaryGroups=dialout StateDirectory=rdgld Restart=on-failure \
               NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
               'RestrictAddressFamilies=AF_INET AF_INET6' CapabilityBoundingSet= \
               SystemCallFilter=@system-service SystemCallFilter=~@privileged \
               StateDirectoryMode=0700 MemoryMax=384M TasksMax=640; do
    grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
done
if command -v systemd-analyze >/dev/null; then
    # Checked with the built program in place of the installed one.
    sed "s|^ExecStart=/usr/sbin/rdgld|ExecStart=$build/rdgld|" "$unit" >"$work/rdgld.service"
    systemd-analyze verify --man=no "$work/rdgld.service" ||
        fail "systemd-analyze verify finds faults in the unit"
    systemd-analyze security --offline=true --threshold=15 --no-pager "$work/rdgld.service" \
        >"$work/security" 2>&1 || { cat "$work/security"; fail "the unit is exposed above 1.5"; }
    echo "ok: the unit is valid; $(tail -n 1 "$work/security")"
else
    echo "systemd-analyze is not installed: the unit's checks by systemd are left out"
fi

# lintian finds no error and no warning (its overrides each say why); the placeholder
# maintainer address (set with -DZMF_PACKAGE_MAINTAINER="Name <address>") is the one it may
# name.
if command -v lintian >/dev/null; then
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    suppress=()
    if [[ $maintainer == *@localhost\> ]]; then
        suppress=(--suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog)
        echo "the maintainer is the placeholder: lintian is not asked about its address"
    fi
    lintian "${suppress[@]}" "$deb" >"$work/lintian" 2>&1 || true
    if grep -E '^(E|W): ' "$work/lintian"; then
        fail "lintian finds errors or warnings in the package"
    fi
    grep -q ' \./usr/share/lintian/overrides/zmf2rd$' "$work/listing" ||
        fail "the package has no lintian overrides"
    echo "ok: lintian finds no error and no warning"
else
    echo "lintian is not installed: the package's lintian check is left out"
fi

# A build hardened as a package build is (the default one) gives programs that
# hardening-check passes: PIE, a stack protector, fortified calls, RELRO bound at start.
# Left out: control-flow protection where the C library's own start files lack it (Debian
# 12's do, so no program linked here can carry the mark, -fcf-protection or not), and the
# fortify check of a program that calls no fortifiable function whose size the compiler could
# not prove (it imports no __*_chk, and only the plain ones).
if grep -q '^ZMF_DEB_BUILDFLAGS:BOOL=ON$' "$build/CMakeCache.txt"; then
    command -v hardening-check >/dev/null ||
        skip "needs hardening-check (the package devscripts) for the hardened build"
    dpkg-deb -x "$deb" "$work/hardened"
    start_files=$(gcc -print-file-name=Scrt1.o)
    readelf -n "$start_files" >"$work/start-notes" 2>/dev/null || true
    cf=()
    if ! grep -q 'x86 feature: IBT, SHSTK' "$work/start-notes"; then
        cf=(--nocfprotection)
        echo "the C library's start files carry no control-flow mark: that check is left out"
    fi
    # (Each tool's output is kept before it is searched: grep -q ending a pipe early would
    # fail the pipe under pipefail.)
    while IFS= read -r program; do
        [[ $(file -b "$program") == ELF* ]] || continue
        name=${program#"$work/hardened"}
        nm -D --undefined-only "$program" >"$work/imports"
        fortify=()
        if ! grep -q '__[a-z_]*_chk@' "$work/imports"; then
            fortify=(--nofortify)
            echo "$name: no call that fortifying could check"
        fi
        hardening-check "${cf[@]}" "${fortify[@]}" "$program" >"$work/hardening" ||
            { cat "$work/hardening"; fail "hardening-check: $name"; }
        readelf -S "$program" >"$work/sections"
        grep -q ' \.comment ' "$work/sections" && fail "$name keeps its .comment section"
    done < <(find "$work/hardened/usr" -type f -perm -u+x)
    echo "ok: hardening-check passes on every program, stripped as dh_strip does"
else
    echo "not the hardened build (ZMF_DEB_BUILDFLAGS): hardening-check is left out"
fi

# The programs taken out of the package run.
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
"$usr/bin/zmf2rd" "$examples/chart.zmf" "$work/chart.rd" 2>/dev/null
"$build/zmf2rd" "$examples/chart.zmf" "$work/expected.rd" 2>/dev/null
cmp -s "$work/chart.rd" "$work/expected.rd" || fail "the packaged zmf2rd writes other bytes"
"$usr/bin/rdgl2svg" "$work/chart.rd" "$work/chart.svg" 2>/dev/null
[[ -s $work/chart.svg ]] || fail "the packaged rdgl2svg drew nothing"
"$usr/bin/rdglopt" "$work/chart.rd" "$work/chart.opt.rd" 2>/dev/null
"$build/rdglopt" "$work/chart.rd" "$work/expected.opt.rd" 2>/dev/null
cmp -s "$work/chart.opt.rd" "$work/expected.opt.rd" || fail "the packaged rdglopt writes other bytes"
"$usr/bin/rdglsend" --version | grep -q '^rdglsend (zmf2rd) ' || fail "the packaged rdglsend does not run"
printf '<svg xmlns="http://www.w3.org/2000/svg" width="50mm" height="50mm"><circle cx="25mm" cy="25mm" r="20mm" fill="red"/></svg>' >"$work/drawing.svg"
"$usr/bin/svg2rd" "$work/drawing.svg" "$work/drawing.rd" 2>/dev/null
"$build/svg2rd" "$work/drawing.svg" "$work/expected.svg.rd" 2>/dev/null
[[ -s $work/drawing.rd ]] && cmp -s "$work/drawing.rd" "$work/expected.svg.rd" ||
    fail "the packaged svg2rd writes other bytes"
"$usr/lib/cups/filter/zmf2rd-cups" 1 lab chart 1 "" "$examples/chart.zmf" >"$work/filtered" 2>/dev/null
cmp -s "$work/filtered" "$work/expected.rd" || fail "the packaged filter writes other bytes"
"$usr/lib/cups/backend/rdgl" >/dev/null || fail "the packaged backend does not list devices"
timeout 10 "$work/root/usr/sbin/rdgld" --version | grep -q '^rdgld (zmf2rd) ' ||
    fail "the packaged rdgld does not run"
# The packaged station serves the page from the share folder beside its program.
if command -v curl >/dev/null; then
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "$work/root/usr/sbin/rdgld" --config /dev/null --state "$work/state" \
        --listen "127.0.0.1:$port" 2>"$work/rdgld.err" &
    station=$!
    for _ in $(seq 100); do
        curl -sf "http://127.0.0.1:$port/" >"$work/page.html" && break
        sleep 0.05
    done
    kill "$station"
    wait "$station" || true
    cmp -s "$work/page.html" "$work/root/usr/share/rdgld/index.html" ||
        fail "the packaged rdgld does not serve its page from /usr/share/rdgld"
fi
echo "ok: the programs taken out of the package run"
