#!/usr/bin/env bash
# Checks what the program ships besides its executable.
#   packaging_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
source_dir=$1
build_dir=$2
version=$3
IFS=. read -r major minor patch <<< "$version"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== desktop entry and AppStream file"
desktop-file-validate "$source_dir"/packaging/linux/*.desktop
# AppStream 1.0 (Debian 13) warns that no homepage is named. The program has
# none, and naming one would invent it: that warning alone is allowed; any
# other warning or error fails.
# The validator must have run: it passes, or it fails on that warning alone
# (a missing or crashing validator prints neither).
appstream_status=0
appstream_report=$(appstreamcli validate --no-net "$build_dir"/packaging/*.metainfo.xml 2>&1) || appstream_status=$?
echo "$appstream_report"
appstream_findings=$(grep -E '^[EW]: ' <<< "$appstream_report" || true)
allowed_finding=$(grep -xE 'W: [^ ]+: url-homepage-missing' <<< "$appstream_findings" || true)
if [[ $appstream_findings != "$allowed_finding" ]] ||
   { [[ $appstream_status -ne 0 ]] && [[ -z $allowed_finding ]]; }; then
  echo "FAIL: the AppStream file has errors or warnings, or appstreamcli did not run (status $appstream_status)"
  exit 1
fi
grep -q "<release version=\"$version\"" "$build_dir"/packaging/*.metainfo.xml ||
  { echo "FAIL: AppStream release is not $version"; exit 1; }

echo "== Windows resources"
x86_64-w64-mingw32-windres --preprocessor=cpp "$build_dir/packaging/windows/ParseMoxelUrl.rc" -O coff \
  -o "$work/resources.o"
x86_64-w64-mingw32-windres -i "$work/resources.o" -O rc > "$work/resources.rc"
for expected in 'RT_GROUP_ICON' '1 VERSIONINFO' "FILEVERSION $major, $minor, $patch, 0" \
                "\"FileVersion\", \"$version.0\"" '"ProductName", "ParseMoxelUrl"' \
                '"FileDescription", "ParseMoxelUrl"' '1 24 /* RT_MANIFEST */' "version=\"\"$version.0\"\""; do
  grep -qF -- "$expected" "$work/resources.rc" || { echo "FAIL: resources lack $expected"; exit 1; }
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
            usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,256x256}/apps/app.dravik.ParseMoxelUrl.png \
            usr/share/man/man1/ParseMoxelUrl.1.gz usr/share/doc/parsemoxelurl/{copyright,changelog.gz}; do
  [[ -e "$work/root/$file" ]] || { echo "FAIL: package lacks $file"; exit 1; }
done
[[ $(dpkg-deb --field "$deb" Version) == "$version" ]] || { echo "FAIL: package version"; exit 1; }
[[ $(zcat "$work/root/usr/share/doc/parsemoxelurl/changelog.gz" | sed -n 1p) == *"parsemoxelurl ($version)"* ]] ||
  { echo "FAIL: changelog does not start with $version"; exit 1; }

echo "== lintian"
lintian_options=(--fail-on error,warning --display-info)
# The lintian of Debian 13 runs appstreamcli too and reports its homepage
# warning as appstream-metadata-validation-failed: the AppStream check above
# stands in for that one tag (it allows that warning alone). Debian 12's
# lintian has no such tag.
if lintian-explain-tags appstream-metadata-validation-failed > /dev/null 2>&1; then
  lintian_options+=(--suppress-tags appstream-metadata-validation-failed)
fi
[[ $(id -u) -ne 0 ]] || lintian_options+=(--allow-root)
lintian "${lintian_options[@]}" "$deb"

echo "== manual page"
page=$(MANPATH="$work/root/usr/share/man" MANWIDTH=80 man -P cat ParseMoxelUrl 2> "$work/man.err")
[[ ! -s "$work/man.err" ]] || { cat "$work/man.err"; echo "FAIL: man reported problems"; exit 1; }
grep -q "RESOLVER_ORIGIN" <<< "$page" || { echo "FAIL: the manual page does not render"; exit 1; }
grep -qE 'libqt6widgets6|libqt5widgets5' <<< "$(dpkg-deb --field "$deb" Depends)" || { echo "FAIL: no computed dependencies"; exit 1; }

# Started from the package's own layout, the program must still be running
# (showing its window) when timeout stops it.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$work/root/usr/bin/ParseMoxelUrl" || status=$?
[[ $status -eq 124 ]] || { echo "FAIL: the unpacked program ended with $status"; exit 1; }
echo "PASS: $(basename "$deb"), $(stat -c %s "$deb") bytes"
