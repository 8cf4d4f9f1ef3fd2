#!/usr/bin/env bash
# Builds the Debian package and checks in it what lintian checks, without lintian: the control
# fields and a maintainer with a real mail host, every tool stripped and hardened (PIE, relro,
# bind now, fortified functions), its manual page compressed at the highest level without name
# or time stamp, the changelog of this version, the copyright file in Debian's machine-readable
# form with the text of LICENSE, files owned by root, and the dependency on zlib that ds1png's
# link brings. Then unpacks the package into a scratch root and runs ds1dump, ds1png and
# ds1export from there. A build without hardening (HARDENED 0: the sanitizer builds) is not checked for it.
#   package_test.sh BUILD SOURCE DPKG_DEB HARDENED TOOL...
set -euo pipefail
build=$1 source=$2 dpkg_deb=$3 hardened=$4
shift 4
if [ -z "$dpkg_deb" ] || [ ! -x "$dpkg_deb" ]; then
    echo "skipped: no dpkg-deb on this machine"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; exit 1; }

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
# The tools' package; the Python module, where it is built, has a package of its own beside it.
deb=$(ls "$scratch"/out/ds1tools_*.deb)
# The listings are read whole before they are searched: a search that stops at its first match
# would leave dpkg-deb writing into a closed pipe.
contents=$("$dpkg_deb" --contents "$deb")
field() { "$dpkg_deb" --field "$deb" "$1"; }

[ "$(field Package)" = ds1tools ] || fail "package has no name"
version=$(field Version)
[ -n "$version" ] || fail "package has no version"
[[ $(field Description) == "lay open .ds1 map files"* ]] || fail "package has no description"
[ "$(field Section)" = utils ] || fail "package has no section"
[ -n "$(field Installed-Size)" ] || fail "package has no installed size"
# ds1png links zlib: the package must say it depends on it.
[[ $(field Depends) == *zlib1g* ]] || fail "package does not depend on zlib1g: $(field Depends)"
# A maintainer is a name and an address whose host is a domain (lintian: bogus-mail-host).
maintainer=$(field Maintainer)
[[ $maintainer =~ ^[^\<]*[^\ \<]\ \<[^@\>]+@([^\>]+)\>$ ]] || fail "maintainer is not 'Name <address>': $maintainer"
host=${BASH_REMATCH[1]}
[[ $host == *.* && $host != localhost* && $host != *.localdomain ]] || fail "maintainer's mail host is bogus: $host"
control=$("$dpkg_deb" --ctrl-tarfile "$deb" | tar -t)
grep -qx './md5sums' <<<"$control" || fail "no md5sums control file"

# Every file belongs to root; programs are mode 755, everything else 644.
while read -r mode owner _ _ _ path _; do
    [ "$owner" = root/root ] || fail "$path belongs to $owner"
    case $mode in
    d*) ;;
    -rwxr-xr-x) [[ $path == ./usr/bin/* ]] || fail "$path is executable" ;;
    -rw-r--r--) [[ $path != ./usr/bin/* ]] || fail "$path is not executable" ;;
    *) fail "$path has mode $mode" ;;
    esac
done <<<"$contents"

dpkg -x "$deb" "$scratch/root"
# A gzip member's header: the flags (byte 3) hold no file name, the time stamp (bytes 4 to 7)
# is 0, and the extra flags (byte 8) say the highest compression.
gzip_header_ok() {
    local header
    header=$(od -An -tx1 -N10 "$1" | tr -d ' \n')
    [ "${header:0:6}" = 1f8b08 ] && [ $((0x${header:6:2} & 0x08)) = 0 ] &&
        [ "${header:8:8}" = 00000000 ] && [ "${header:16:2}" = 02 ]
}
for tool in "$@"; do
    program=$scratch/root/usr/bin/$tool
    test -x "$program" || fail "no /usr/bin/$tool in $deb"
    headers=$(readelf -W --file-header --program-headers --dynamic --sections "$program")
    symbols=$(readelf -W --dyn-syms "$program")
    if [ "$hardened" = 1 ]; then
        grep -q 'Type: *DYN' <<<"$headers" && grep -q 'FLAGS_1.*PIE' <<<"$headers" || fail "$tool is no PIE"
        grep -q 'GNU_RELRO' <<<"$headers" || fail "$tool has no relro"
        grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$headers" || fail "$tool is not bound now"
        grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "$tool calls no fortified function"
    fi
    ! grep -q ' \.symtab ' <<<"$headers" || fail "$tool is not stripped"
    page=$scratch/root/usr/share/man/man1/$tool.1.gz
    test -f "$page" || fail "no /usr/share/man/man1/$tool.1.gz in $deb"
    gzip_header_ok "$page" || fail "$tool.1.gz is not compressed with gzip -9n"
    test ! -e "${page%.gz}" || fail "$tool.1 is in $deb uncompressed"
done
changelog=$scratch/root/usr/share/doc/ds1tools/changelog.gz
test -f "$changelog" || fail "no changelog in $deb"
gzip_header_ok "$changelog" || fail "changelog.gz is not compressed with gzip -9n"
log=$(gzip -dc "$changelog")
first=$(head -n 1 <<<"$log")
[ "$first" = "ds1tools ($version) unstable; urgency=medium" ] || fail "changelog begins: $first"
grep -Eq '^ -- [^<]+ <[^@>]+@[^>]+\.[^>]+>  [A-Z][a-z][a-z], ' <<<"$log" ||
    fail "changelog entry has no signature line"
# The copyright file: its header, one paragraph for all files under Expat (Debian's name of
# MIT's licence), and then the licence's text, each line indented by one space and an empty
# line written as " .", which is that of LICENSE from its permission notice on.
copyright=$scratch/root/usr/share/doc/ds1tools/copyright
test -f "$copyright" || fail "no /usr/share/doc/ds1tools/copyright in $deb"
header=$(printf '%s\n' 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    'Upstream-Name: ds1tools' '' 'Files: *' 'Copyright: 2026 the ds1tools authors' 'License: Expat')
[ "$(head -n 6 "$copyright")" = "$header" ] || fail "copyright file begins: $(head -n 6 "$copyright")"
licence=$(tail -n +7 "$copyright" | sed -n 's/^ \.$//p; t; s/^ //p')
[ "$licence" = "$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")" ] ||
    fail "copyright file's licence text is not that of LICENSE"

out=$("$scratch/root/usr/bin/ds1dump" "$source/examples/m.ds1" 2>/dev/null | sed -n 4p | tr -d '\r')
[ "$out" = "x1     = 7" ] || fail "packaged ds1dump printed: $out"
out=$(cd "$scratch" && "$scratch/root/usr/bin/ds1png" --scale 1 "$source/examples/m.ds1")
[ "$out" = "$(printf '%s\n%s' 'm.layer0.png: layer 0 of 2 (scan model), 2 x 1 cells, 2 x 1 pixels' \
    'm.layer1.png: layer 1 of 2 (scan model), 2 x 1 cells, 2 x 1 pixels')" ] ||
    fail "packaged ds1png printed: $out"
out=$("$scratch/root/usr/bin/ds1export" "$source/examples/m.ds1" | sed -n 2p)
[[ $out == *",m.ds1,76,ok,7,2,1,1,0,1,\"abc\",1,1,1,1,0,0,2,1,2,scan,2,52,1,1,false,"* ]] ||
    fail "packaged ds1export printed: $out"
[ "$hardened" = 1 ] || echo "not checked for hardening: this build is made without it"
echo "package $(basename "$deb") passes the checks and its ds1dump, ds1png and ds1export ran"
