#!/usr/bin/env bash
# Checks what the program ships besides its executable.
#   packaging_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== desktop entry and AppStream file"
desktop-file-validate "$source_dir"/packaging/linux/*.desktop
appstreamcli validate --no-net "$source_dir"/packaging/linux/*.metainfo.xml

echo "== Windows resources"
(cd "$source_dir/packaging/windows" &&
  x86_64-w64-mingw32-windres --preprocessor=cpp ParseMoxelUrl.rc -O coff -o "$work/resources.o")
x86_64-w64-mingw32-windres -i "$work/resources.o" -O rc > "$work/resources.rc"
for expected in 'RT_GROUP_ICON' '1 VERSIONINFO' 'FILEVERSION 1, 0, 0, 0' '"ProductName", "ParseMoxelUrl"' \
                '"FileDescription", "ParseMoxelUrl"' '1 24 /\* RT_MANIFEST \*/'; do
  grep -q "$expected" "$work/resources.rc" || { echo "FAIL: resources lack $expected"; exit 1; }
done
icons=$(grep -c 'RT_ICON \*/' "$work/resources.rc")
[[ $icons -eq 5 ]] || { echo "FAIL: $icons icon images instead of 5"; exit 1; }

echo "== Debian package"
(cd "$build_dir" && cpack -G DEB -B "$work/package" > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/package/*.deb)
dpkg-deb --info "$deb" | grep -E 'Version|Depends|Recommends'
dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/ParseMoxelUrl usr/share/applications/app.dravik.ParseMoxelUrl.desktop \
            usr/share/metainfo/app.dravik.ParseMoxelUrl.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/app.dravik.ParseMoxelUrl.svg \
            usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,256x256}/apps/app.dravik.ParseMoxelUrl.png; do
  [[ -e "$work/root/$file" ]] || { echo "FAIL: package lacks $file"; exit 1; }
done
dpkg-deb --field "$deb" Version | grep -qx '1.0.0' || { echo "FAIL: package version"; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q 'libqt6widgets6' || { echo "FAIL: no computed dependencies"; exit 1; }

# Started from the package's own layout, the program must still be running
# (showing its window) when timeout stops it.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$work/root/usr/bin/ParseMoxelUrl" || status=$?
[[ $status -eq 124 ]] || { echo "FAIL: the unpacked program ended with $status"; exit 1; }
echo "PASS: $(basename "$deb"), $(stat -c %s "$deb") bytes"
