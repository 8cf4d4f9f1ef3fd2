#!/usr/bin/env bash
# Makes the Windows .zip and checks it as a Windows user gets it: at its top every tool's .exe
# and its manual as plain text, README.txt for Windows and LICENSE.txt (the project's LICENSE),
# all texts with CR LF line ends; each .exe carries a manifest that declares it long-path aware
# and a version resource of the project's version. Then runs the unpacked tools under wine:
# ds1dump and ds1png on the shipped example, and each tool's --version.
#   zip_test.sh BUILD SOURCE WINE PREFIX VERSION TOOL...
set -euo pipefail
build=$1 source=$2 wine=$3 prefix=$4 version=$5
shift 5
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
zip=$(ls "$scratch"/out/*.zip)
python3 - "$zip" "$scratch/root" "$source/LICENSE" "$version" "$@" <<'PY'
import sys, zipfile
archive, root, licence, version, *tools = sys.argv[1:]
z = zipfile.ZipFile(archive)
names = sorted(n.split("/", 1)[1] for n in z.namelist() if "/" in n and not n.endswith("/"))
want = sorted(["README.txt", "LICENSE.txt"] + [t + ".exe" for t in tools] + [t + ".txt" for t in tools])
if names != want:
    sys.exit(f"the zip holds {names}, not {want}")
top = z.namelist()[0].split("/", 1)[0]
for name in names:
    data = z.read(f"{top}/{name}")
    if name.endswith(".txt"):
        if data.replace(b"\r\n", b"").find(b"\n") >= 0 or data.replace(b"\r\n", b"").find(b"\r") >= 0:
            sys.exit(f"{name} has a line end that is not CR LF")
        if any(b >= 0x80 or (b < 0x20 and b not in b"\r\n") for b in data):
            sys.exit(f"{name} holds bytes that are no plain ASCII text")
        if not data.endswith(b"\r\n") or len(data) < 1000:
            sys.exit(f"{name} is cut short ({len(data)} bytes)")
    else:
        if b"<ws2:longPathAware>true</ws2:longPathAware>" not in data:
            sys.exit(f"{name} has no manifest that declares it long-path aware")
        for text in ["VS_VERSION_INFO", "FileVersion", version, name]:
            if text.encode("utf-16-le") not in data:
                sys.exit(f"{name} has no version resource with {text}")
for tool in tools:
    manual = z.read(f"{top}/{tool}.txt").decode("ascii")
    if not manual.startswith(tool.upper() + "(1)") or "EXIT STATUS" not in manual:
        sys.exit(f"{tool}.txt is not the manual of {tool}: {manual[:60]!r}")
if z.read(f"{top}/LICENSE.txt") != open(licence, "rb").read().replace(b"\n", b"\r\n"):
    sys.exit("LICENSE.txt is not LICENSE with CR LF line ends")
z.extractall(root)
PY
run() { WINEPREFIX=$prefix WINEDEBUG=-all timeout 60 "$wine" "$@" 2>/dev/null | tr -d '\r'; }
exe=$(ls "$scratch"/root/*/ds1dump.exe)
out=$(cd "$source/examples" && run "$exe" m.ds1 | sed -n 4p)
[ "$out" = "x1     = 7" ] || { echo "ds1dump.exe from the zip printed: $out"; exit 1; }
png=$(dirname "$exe")/ds1png.exe
mkdir "$scratch/pictures"
cp "$source/examples/m.ds1" "$scratch/pictures/"
out=$(cd "$scratch/pictures" && run "$png" m.ds1)
[ "$out" = "$(printf '%s\n%s' 'm.layer0.png: layer 0 of 2 (scan model), 2 x 1 cells, 1024 x 512 pixels' \
    'm.layer1.png: layer 1 of 2 (scan model), 2 x 1 cells, 1024 x 512 pixels')" ] ||
    { echo "ds1png.exe from the zip printed: $out"; exit 1; }
[ "$(head -c 8 "$scratch/pictures/m.layer0.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    { echo "ds1png.exe from the zip wrote no PNG"; exit 1; }
for tool in "$@"; do
    out=$(run "$(dirname "$exe")/$tool.exe" --version)
    [ "$out" = "$tool $version" ] || { echo "$tool.exe --version printed: $out"; exit 1; }
done
echo "$(basename "$zip") holds the tools, their manuals, README.txt and LICENSE.txt, and they run"
