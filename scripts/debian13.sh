#!/usr/bin/env bash
# Runs the README's test command in a fresh Debian 13 (trixie) root, made
# with mmdebstrap from Debian's archive (the mirrors this machine's own
# Debian entries name), so that the suite runs against Debian 13's compiler,
# Qt, libcurl and OpenSSL. The root lives in a temporary folder and goes when
# the run ends; the run has mount and process namespaces of its own, so that
# no mount and no process (X servers, compositors, buses) outlives it. The
# sanitizer build and the fuzzing run on the machine's own release only
# (PARSEMOXELURL_SANITIZE_AND_FUZZ=no inside), and on Qt 6 alone: the suite
# runs on Qt 5.15 on Debian 12, whose Qt 5 sources the Windows build uses
# (PARSEMOXELURL_QT5_SUITE=no).
#   scripts/debian13.sh          make the root, copy the checkout in, run the tests
set -euo pipefail
cd "$(dirname "$0")/.."
readonly project=$PWD
readonly release=trixie

say() { printf '== %s\n' "$*"; }

# shellcheck source=scripts/debian-sources.sh
. "$project/scripts/debian-sources.sh"

if [[ $(id -u) -ne 0 ]]; then
  echo "$0 makes a root file system and namespaces: run it as root" >&2
  exit 1
fi
command -v mmdebstrap > /dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mmdebstrap > /dev/null

# The machine's own Debian mirrors: the archive serving its release, and its
# security archive.
compgen -G '/var/lib/apt/lists/*InRelease' > /dev/null || apt-get update -qq
# shellcheck source=/dev/null
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
archive=$(debian_mirror_of "$codename")
security=$(debian_mirror_of "$codename-security")
[[ -n $archive && -n $security ]] ||
  { echo "this machine's sources name no Debian archive and security archive for $codename" >&2; exit 1; }

work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
root=$work/root

started=$SECONDS
say "a Debian 13 root from $archive"
mmdebstrap --quiet --variant=apt --include=ca-certificates,git,sudo "$release" "$root" \
  "deb $archive $release main" "deb $archive $release-updates main" "deb $security $release-security main"
say "root made in $((SECONDS - started)) s"

# The checkout as it stands: a clone (the test command reads the history,
# for the time the package's files carry), then the tracked files as they
# are in the work tree, so that changes not yet committed are tried too. No
# build folders.
git clone -q "$project" "$root/src/ParseMoxelUrl"
git -C "$project" ls-files -z | tar -C "$project" --null -T - -cf - | tar -C "$root/src/ParseMoxelUrl" -xf -

# Inside: its own /proc for its own processes, the host's devices, fresh
# temporary folders, the host's name resolution; of the environment, CI
# alone, so that a CI run counts as one inside too.
cp /etc/resolv.conf "$root/etc/resolv.conf"
unshare --mount --pid --fork --kill-child bash -euo pipefail -c '
  root=$1
  mount --make-rprivate /
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs tmpfs "$root/tmp"
  mount -t tmpfs tmpfs "$root/run"
  exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 ${CI:+"CI=$CI"} \
    PARSEMOXELURL_SANITIZE_AND_FUZZ=no PARSEMOXELURL_QT5_SUITE=no bash -c "cd /src/ParseMoxelUrl && scripts/dev.sh test"
' debian13 "$root"
say "Debian 13: the test command passed ($((SECONDS - started)) s in all)"
