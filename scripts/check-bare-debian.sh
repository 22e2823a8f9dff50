#!/usr/bin/env bash
# Runs the README's two commands as typed on a bare Debian 12: a minbase chroot made with
# mmdebstrap, with git and sudo added, a user "sysop" who may use sudo without a password and
# a user "guest" who may not. Each command runs in a clone of this checkout (its committed
# state); nothing comes from the network but the Debian packages. Prints each command's time.
#   1. guest cannot install: install-deps.sh names the missing packages and stops.
#   2. sysop runs ./scripts/try-sample.sh: it installs the build packages through sudo, and no
#      tool of the tests is there afterwards.
#   3. root runs ./scripts/test.sh in a clone of its own: it installs the tests' packages as
#      root, and the tests that need root (another user's directory, a private mount) run.
#   4. sysop runs ./scripts/test.sh in the first clone: nothing is left to install, and the
#      tests run as a user who is not root (the few that need root are skipped).
# Root's run is CI's where CI=true, where a test that lacks a tool or a privilege fails; the
# user's is the README's, CI or not. The JUnit files of both runs are copied out to
# build/bare-debian/root-junit.xml and sysop-junit.xml, for CI's list of what was skipped.
# Needs root, for the chroot and its mounts. GFX_DEBIAN_MIRROR names a mirror other than
# deb.debian.org.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
mirror=${GFX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" = 0 ] || { echo "$0 needs root to build and enter the chroot"; exit 1; }

work=$(mktemp -d /tmp/gfx-bare-debian.XXXXXX)
root=$work/root
# The mounts live in a mount namespace of their own (below), so none is left here to follow.
trap 'rm -rf --one-file-system "$work"' EXIT

start=$(date +%s)
mmdebstrap --mode=root --variant=minbase --include=git,sudo bookworm "$root" "$mirror" \
  </dev/null >"$work/mmdebstrap.log" 2>&1 || { cat "$work/mmdebstrap.log"; exit 1; }
for user in sysop guest; do chroot "$root" useradd --create-home --shell /bin/bash "$user"; done
echo "sysop ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/sysop"
chmod 0440 "$root/etc/sudoers.d/sysop"
# Copies, not hard links, since the user's clone changes owner.
git clone --quiet --no-hardlinks "$source" "$root/root/gfxveil"
git clone --quiet --no-hardlinks "$source" "$root/home/sysop/gfxveil"
chroot "$root" chown -R sysop:sysop /home/sysop/gfxveil
cp "$source/scripts/install-deps.sh" "$root/tmp/install-deps.sh"
echo "bare-debian: chroot and clones: $(($(date +%s) - start)) s"

# In a private mount namespace: the chroot's root becomes a mount point (the tests that mount a
# tmpfs make their namespace's root private first), with /proc, a pseudo-terminal file system
# of its own for the tests on a terminal, and /dev/shm. The trap takes the mounts down again;
# the namespace would drop them in any case when its last process ends.
mkdir -p "$source/build/bare-debian"
unshare --mount --propagation private bash -s "$root" "$source/build/bare-debian" <<'INNER'
set -euo pipefail
root=$1 results=$2
mount --bind "$root" "$root"
trap 'umount --recursive --lazy "$root"' EXIT
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"

# run_as <user> <what to show> <shell command>: runs it in the chroot with a login's
# environment and input from the null device, and prints its time.
run_as() {
  local user=$1 what=$2 command=$3 start
  start=$(date +%s)
  echo "bare-debian: as $user: $what"
  if [ "$user" = root ]; then
    chroot "$root" env -i HOME=/root TERM=dumb CI="${CI:-}" \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd && $command" </dev/null
  else
    chroot "$root" runuser --login "$user" --command "$command" </dev/null
  fi
  echo "bare-debian: as $user: $what: $(($(date +%s) - start)) s"
}

if output=$(chroot "$root" runuser --login guest --command '/tmp/install-deps.sh build' \
  </dev/null 2>&1); then
  echo "install-deps.sh succeeded for a user who may not use sudo: $output"
  exit 1
fi
grep -qx 'Could not install: cmake ninja-build g++ libgtest-dev' <<<"$output" ||
  { echo "install-deps.sh did not name the missing packages: $output"; exit 1; }
echo "bare-debian: as guest, without sudo: install-deps.sh names what is missing and stops"

run_as sysop ./scripts/try-sample.sh 'cd gfxveil && ./scripts/try-sample.sh'
for tool in groff lintian strace; do
  if chroot "$root" sh -c "command -v $tool" >/dev/null; then
    echo "the sample run installed $tool, which only the tests need"
    exit 1
  fi
done
run_as root ./scripts/test.sh 'cd gfxveil && ./scripts/test.sh'
cp "$root/root/gfxveil/build/release/junit.xml" "$results/root-junit.xml"
run_as sysop ./scripts/test.sh 'cd gfxveil && ./scripts/test.sh'
cp "$root/home/sysop/gfxveil/build/release/junit.xml" "$results/sysop-junit.xml"
INNER
echo "bare-debian: all: $(($(date +%s) - start)) s"
