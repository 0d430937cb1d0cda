#!/usr/bin/env bash
# Builds, tests and packages the project in a clean Debian tree made with
# debootstrap, then installs the package into a second clean tree and uses it:
# the check of a release this machine does not run.
#
#   scripts/debian-check.sh RELEASE [STEP...]
#
# RELEASE is trixie (Debian 13) or bookworm (Debian 12). STEPs, in order:
#   build    the project's own install-deps.sh, then `make test` (normal,
#            ASan/UBSan and TSan suites) and `make package`
#   install  the package installed with apt into a fresh tree, then
#            --version of both programs, a conversion and the window under Xvfb
# (default: both). Needs root (debootstrap, chroot, mounts) and Debian's
# mirror. Trees live under $MEDIACONV_TREES (default /var/tmp/mediaconv-trees);
# the bare tree of a release is made once and copied for every check.
# MEDIACONV_TREE_CCACHE=1 keeps a compiler cache per release between checks.
set -euo pipefail

release=${1:?usage: scripts/debian-check.sh trixie|bookworm [build] [install]}
shift
steps=("$@")
[[ ${#steps[@]} -eq 0 ]] && steps=(build install)
case "$release" in
  trixie | bookworm) ;;
  *) echo "debian-check: unknown release '$release' (trixie or bookworm)" >&2; exit 2 ;;
esac
[[ $(id -u) -eq 0 ]] || exec sudo --preserve-env=MEDIACONV_TREES,MEDIACONV_TREE_CCACHE "$0" "$release" "$@"

source_dir=$(cd "$(dirname "$0")/.." && pwd)
trees=${MEDIACONV_TREES:-/var/tmp/mediaconv-trees}
mirror=http://deb.debian.org/debian
bare=$trees/$release-bare
work=$trees/$release-work
install=$trees/$release-install
mounted=()

say() { printf '\n== debian-check %s: %s\n' "$release" "$*"; }

unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  mounted=()
}
trap unmount_all EXIT

# What the tests need of the system, bound into a tree; its own /tmp stays on
# the file system of the build, as on an installed machine.
mount_system() {
  local tree=$1 part
  for part in proc sys dev dev/pts; do
    mkdir -p "$tree/$part"
    mount --bind "/$part" "$tree/$part"
    mounted+=("$tree/$part")
  done
  if [[ ${MEDIACONV_TREE_CCACHE:-} == 1 ]]; then
    mkdir -p "$trees/ccache-$release" "$tree/var/cache/ccache"
    mount --bind "$trees/ccache-$release" "$tree/var/cache/ccache"
    mounted+=("$tree/var/cache/ccache")
  fi
}

in_tree() {
  local tree=$1
  shift
  chroot "$tree" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb CI=true "$@"
}

make_bare_tree() {
  [[ -f $bare/.complete ]] && return
  say "debootstrap into $bare"
  rm -rf "$bare"
  mkdir -p "$trees"
  debootstrap --variant=minbase "$release" "$bare" "$mirror"
  # The updates an installed system gets, as apt has them there.
  cat >"$bare/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb http://deb.debian.org/debian-security $release-security main
EOF
  touch "$bare/.complete"
}

# Whatever is still mounted below a tree (a check killed midway, a shell
# left in it) is unmounted first: rm -rf would go through a bound /dev.
unmount_below() {
  local tree=$1 target
  while read -r target; do umount -l "$target" || true; done < <(findmnt -rn -o TARGET | grep "^$tree/" | sort -r)
  if findmnt -rn -o TARGET | grep -q "^$tree/"; then
    echo "debian-check: $tree still has mounts; not removing it" >&2
    exit 1
  fi
}

fresh_tree() {
  local tree=$1
  unmount_below "$tree"
  rm -rf --one-file-system "$tree"
  cp -a "$bare" "$tree"
  cp /etc/resolv.conf "$tree/etc/resolv.conf"
}

copy_sources() {
  local tree=$1
  mkdir -p "$tree/src"
  # What the repository holds, as it stands in the work tree; no build folders.
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$tree/src"
}

step_build() {
  say "a clean tree with the sources in $work"
  unmount_all
  fresh_tree "$work"
  copy_sources "$work"
  mount_system "$work"
  # make is what the README's commands start with; a bare tree lacks it, as
  # a fresh desktop install may.
  local tools=(make) launcher=()
  if [[ ${MEDIACONV_TREE_CCACHE:-} == 1 ]]; then
    tools+=(ccache)
    launcher=(CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_DIR=/var/cache/ccache)
  fi
  in_tree "$work" sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends ${tools[*]} >/dev/null"
  local started=$SECONDS
  say "make test (install-deps.sh, build, every suite)"
  in_tree "$work" "${launcher[@]}" make -C /src test
  say "make package"
  in_tree "$work" "${launcher[@]}" make -C /src package
  # A sound to convert in the install check, made where ffmpeg is.
  in_tree "$work" ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3 /src/build/check.wav
  say "build and every suite passed in $((SECONDS - started)) s"
  unmount_all
}

step_install() {
  local package
  package=$(ls "$work"/src/build/mediaconv_*.deb 2>/dev/null | head -n1)
  [[ -n $package ]] || { echo "debian-check: no package in $work/src/build (run the build step)" >&2; exit 1; }
  say "installing $(basename "$package") into a clean tree"
  unmount_all
  fresh_tree "$install"
  cp "$package" "$install/tmp/"
  cp "$work/src/build/check.wav" "$install/tmp/check.wav"
  mount_system "$install"
  in_tree "$install" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    /tmp/'"$(basename "$package")"' xvfb xauth x11-utils >/dev/null'
  in_tree "$install" mediaconv --version
  in_tree "$install" mediaconv-cli --version
  in_tree "$install" mkdir -p /tmp/out
  in_tree "$install" mediaconv-cli convert --format MP3 --preset 2 --out /tmp/out /tmp/check.wav
  in_tree "$install" test -s /tmp/out/check.mp3
  say "the window under Xvfb"
  # The window is up when the X server lists it; then it is closed as a
  # desktop closes it.
  in_tree "$install" xvfb-run -a sh -c '
    mediaconv & pid=$!
    for i in $(seq 1 100); do
      xwininfo -root -tree 2>/dev/null | grep -qi mediaconv && break
      sleep 0.2
    done
    xwininfo -root -tree | grep -i mediaconv | head -n 3
    kill -0 $pid && kill -TERM $pid && wait $pid'
  say "the package installs, converts and opens its window"
  unmount_all
}

make_bare_tree
for step in "${steps[@]}"; do
  case "$step" in
    build) step_build ;;
    install) step_install ;;
    *) echo "debian-check: unknown step '$step' (build, install)" >&2; exit 2 ;;
  esac
done
