#!/bin/sh
# Runs a command in a network of its own: a network namespace with only the
# loopback interface (an address anywhere else is unreachable, and no packet
# leaves), a firewall that nothing else uses, and a copy of /etc/hosts that
# the command may change (PARSEMOXELURL_HOSTS_FILE). As root, or as a user
# where the system allows user namespaces.
# Where the system allows no such namespace (some desktops block user
# namespaces to unprivileged users), it says why and exits with 77, which
# CTest counts as a skip; under CI (CI set and not empty), where the tests
# must run, it fails instead.
#   tests/private_network.sh COMMAND [ARGUMENT...]
set -eu
if [ "${PARSEMOXELURL_PRIVATE_NETWORK:-}" != 1 ]; then
  # Root needs no user namespace, and inside a chroot may not make one.
  as_root=--map-root-user
  [ "$(id -u)" -ne 0 ] || as_root=
  if ! refusal=$(unshare $as_root --net --mount --propagation unchanged true 2>&1); then
    if [ -n "${CI:-}" ]; then
      echo "private_network.sh: failed: this system gives no network namespace here ($refusal), and under CI (CI=$CI) the tests that need one must run" >&2
      exit 1
    fi
    echo "private_network.sh: skipped: this system gives no network namespace here ($refusal)" >&2
    exit 77
  fi
  PARSEMOXELURL_PRIVATE_NETWORK=1 exec unshare $as_root --net --mount --propagation unchanged "$0" "$@"
fi
# Nothing mounted here may reach the namespace this one came from. In a
# chroot, / is no mount point whose propagation could change: there every
# mount must be private already.
if ! mount --make-rprivate / 2> /dev/null && grep -q ' shared:' /proc/self/mountinfo; then
  echo "private_network.sh: cannot make the mounts private here" >&2
  exit 1
fi
ip link set lo up
hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
cp /etc/hosts "$hosts"
mount --bind "$hosts" /etc/hosts
export PARSEMOXELURL_HOSTS_FILE=/etc/hosts
"$@"
