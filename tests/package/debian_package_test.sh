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
grep -v '^\./usr/' "$work/packaged" && fail "the package holds files outside /usr"
for f in ./usr/bin/zmf2rd ./usr/bin/rdgl2svg ./usr/bin/rdglsend \
         ./usr/lib/cups/filter/zmf2rd-cups ./usr/lib/cups/backend/rdgl \
         ./usr/share/cups/mime/zmf2rd.types ./usr/share/ppd/zmf2rd/zmf2rd-plotter.ppd \
         ./usr/share/man/man1/zmf2rd.1.gz ./usr/share/man/man1/rdglsend.1.gz \
         ./usr/share/doc/zmf2rd/copyright ./usr/share/doc/zmf2rd/changelog.gz \
         ./usr/share/bash-completion/completions/zmf2rd; do
    grep -qx "$f" "$work/packaged" || fail "the package lacks $f"
done
grep -q '^-rwx------ root/root .* \./usr/lib/cups/backend/rdgl$' "$work/listing" ||
    fail "the backend is not root's with mode 0700 in the package"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libcups2* ]] ||
    fail "the library dependencies are not worked out: Depends: $depends"
echo "ok: $(wc -l <"$work/installed") files under /usr; Depends: $depends"

# The maintainer scripts tell a running print server about the new types and backend.
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
    [[ -x $work/control/$script ]] || fail "the package has no executable $script"
    grep -q 'invoke-rc.d cups force-reload' "$work/control/$script" ||
        fail "$script does not reload the print server"
    sh -n "$work/control/$script" || fail "$script is no valid shell script"
done
echo "ok: postinst and postrm reload the print server"

# lintian finds no error; the placeholder maintainer address (set with
# -DZMF_PACKAGE_MAINTAINER="Name <address>") is the one it may name.
if command -v lintian >/dev/null; then
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    suppress=()
    [[ $maintainer == *@localhost\> ]] &&
        suppress=(--suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog)
    lintian "${suppress[@]}" "$deb" >"$work/lintian" 2>&1 || true
    if grep '^E: ' "$work/lintian"; then
        fail "lintian finds errors in the package"
    fi
    echo "ok: lintian finds no error"
else
    echo "lintian is not installed: the package's lintian check is left out"
fi

# The programs taken out of the package run.
dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
"$usr/bin/zmf2rd" "$examples/chart.zmf" "$work/chart.rd" 2>/dev/null
"$build/zmf2rd" "$examples/chart.zmf" "$work/expected.rd" 2>/dev/null
cmp -s "$work/chart.rd" "$work/expected.rd" || fail "the packaged zmf2rd writes other bytes"
"$usr/bin/rdgl2svg" "$work/chart.rd" "$work/chart.svg" 2>/dev/null
[[ -s $work/chart.svg ]] || fail "the packaged rdgl2svg drew nothing"
"$usr/bin/rdglsend" --version | grep -q '^rdglsend (zmf2rd) ' || fail "the packaged rdglsend does not run"
"$usr/lib/cups/filter/zmf2rd-cups" 1 lab chart 1 "" "$examples/chart.zmf" >"$work/filtered" 2>/dev/null
cmp -s "$work/filtered" "$work/expected.rd" || fail "the packaged filter writes other bytes"
"$usr/lib/cups/backend/rdgl" >/dev/null || fail "the packaged backend does not list devices"
echo "ok: the programs taken out of the package run"
