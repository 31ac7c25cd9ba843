#!/usr/bin/env bash
# Tests what a user installs, on brand-new Debian 12 machines (debootstrap roots made by
# fresh-machine.sh; needs root):
#   1. builds the Debian package (`make package`) and the self-contained folder (`make bundle`) from
#      a clean clone of the committed HEAD, and checks the package with `lintian --pedantic`
#      (any error or warning fails; the remaining informational and pedantic tags are shown);
#   2. installed package: on a bare machine, `apt-get install ./quillmere_….deb`, then
#      `quillmere-cli mask` on the sample, OCR of a scan, PDF text, the manual pages, the desktop
#      entry and AppStream metainfo (desktop-file-validate, `appstreamcli validate --pedantic`: an
#      error or warning fails), `quillmere --version` without a display, the desktop program's
#      window under Xvfb, and removal of the package leaving ~/.config/Quillmere as it was
#      (tools/package-test/installed.sh);
#   3. the folder: on a bare machine with only the system libraries the folder leaves to the system
#      and none of the data packages, OCR of a scan, suspects, and the window with the Fcitx 5 input
#      method, from what the folder carries (tools/package-test/bundle.sh).
#
# usage: tools/test-package.sh [--worktree] [--only installed|bundle]
#   --worktree   build in this worktree (build-package/, build-bundle/) instead of a clean clone
#   --only X     run one of the two machine checks
# Environment: FRESH_MACHINE (path of fresh-machine.sh), JOBS (build jobs, default 6).
# Takes several minutes (two builds, two machines, packages from the Debian mirror); not part of CI.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-6}
from_worktree=0
only=""
while [ $# -gt 0 ]; do
  case $1 in
    --worktree) from_worktree=1 ;;
    --only) only=$2; shift ;;
    *) echo "usage: $0 [--worktree] [--only installed|bundle]" >&2; exit 2 ;;
  esac
  shift
done

fresh=${FRESH_MACHINE:-}
if [ -z "$fresh" ]; then
  for candidate in "$repo/../shared/tools/fresh-machine.sh" /work/shared/tools/fresh-machine.sh; do
    [ -x "$candidate" ] && { fresh=$candidate; break; }
  done
fi
[ -n "$fresh" ] && [ -x "$fresh" ] || { echo "test-package: fresh-machine.sh not found; set FRESH_MACHINE" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/quillmere-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 1. build
if [ $from_worktree = 1 ]; then
  src=$repo
else
  src=$work/src
  git clone -q "$repo" "$src"
  # a clone checks out the repository's HEAD, which in a worktree is not this worktree's commit
  git -C "$src" checkout -q --detach "$(git -C "$repo" rev-parse HEAD)"
  echo "test-package: building $(git -C "$src" rev-parse --short HEAD) from a clean clone"
fi
make -C "$src" package bundle JOBS="$jobs" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; echo "test-package: build failed" >&2; exit 1; }
deb=$(ls "$src"/build-package/quillmere_*.deb)
archive=$(ls "$src"/build-bundle/Quillmere-*.tar.gz)
echo "test-package: $(basename "$deb") ($(du -h "$deb" | cut -f1)), $(basename "$archive") ($(du -h "$archive" | cut -f1))"
# Two builds of one commit give the same package (SOURCE_DATE_EPOCH): compare this sum with another.
echo "test-package: sha256 $(sha256sum "$deb" | cut -d' ' -f1) $(basename "$deb")"

# Debian's own checks of the package, here where it was built.
if ! command -v lintian >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends lintian >"$work/apt.log" 2>&1 ||
    { tail -n 20 "$work/apt.log"; echo "test-package: cannot install lintian" >&2; exit 1; }
fi
echo
echo "==================== lintian --pedantic $(basename "$deb") ===================="
if lintian --pedantic --display-info --display-experimental --fail-on error,warning "$deb"; then
  echo "test-package: lintian: PASS (no error, no warning)"
else
  echo "test-package: lintian: FAIL"
  exit 1
fi

# The machines get the files through the clone that fresh-machine.sh makes: a small repository
# holding the package, the archive, the inputs and the checks.
carrier=$work/carrier
mkdir -p "$carrier/tools"
cp "$deb" "$archive" "$carrier/"
cp -r "$repo/tools/package-test" "$carrier/tools/"
cp "$repo/samples/referral_letter.txt" "$carrier/"
cp "$repo/tests/fixtures/reader/image/scan.png" "$carrier/"
cp "$repo/tests/fixtures/reader/pdf/report.PDF" "$carrier/letter.pdf"
sed -n 's/^project(Quillmere VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt" >"$carrier/version"
git -C "$carrier" init -q
git -C "$carrier" add -A
git -C "$carrier" -c user.name=test -c user.email=test@localhost commit -qm "package test"

status=0
for check in installed bundle; do
  [ -n "$only" ] && [ "$only" != "$check" ] && continue
  echo
  echo "==================== $check: fresh Debian 12 machine ===================="
  if "$fresh" --bare --timeout 1800 "$carrier" -- "bash tools/package-test/$check.sh"; then
    echo "test-package: $check: PASS"
  else
    echo "test-package: $check: FAIL"
    status=1
  fi
done
exit $status
