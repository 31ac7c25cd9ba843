#!/usr/bin/env bash
# On a fresh Debian 12 machine: installs the Debian package with apt-get (its declared
# dependencies only, no recommended packages), runs both programs, removes the package and checks
# that the user's settings stay.
set -uo pipefail
. tools/package-test/common.sh
deb=$(ls quillmere_*.deb)

step "apt-get install ./$deb"
apt-get update -q >/tmp/apt.log 2>&1 || { tail /tmp/apt.log; fail "apt-get update"; }
apt_install "./$deb"
dpkg-query -W -f='${Package} ${Version}\nDepends: ${Depends}\n' quillmere
dpkg -L quillmere | grep -v '/$' | sort

step "quillmere-cli --version"
out=$(quillmere-cli --version) || fail "--version"
echo "$out"
[ "$out" = "quillmere-cli $(cat version)" ] || fail "the version is not $(cat version)"

step "quillmere-cli mask referral_letter.txt"
out=$(quillmere-cli mask referral_letter.txt 2>/tmp/report) || fail "mask exited $?"
head -n 12 <<<"$out"; echo "..."; head -n 12 /tmp/report
expect_in "$out" "[電話番号]" "[氏名]" "[生年月日]"

step "quillmere-cli read scan.png (OCR with the system's jpn+eng data)"
out=$(quillmere-cli read scan.png 2>/tmp/diag) || { cat /tmp/diag; fail "read exited $?"; }
grep -E 'packaged build|システム' /tmp/diag
head -n 8 <<<"$out"
expect_in "$out" "診療情報提供書" "高血圧症"

step "quillmere-cli read on a PDF (Poppler with poppler-data)"
out=$(quillmere-cli read letter.pdf 2>/dev/null) || fail "read exited $?"
head -n 6 <<<"$out"
expect_in "$out" "検査報告書"

step "manual pages and changelog"
apt_install man-db
for page in quillmere-cli $(command -v quillmere >/dev/null && echo quillmere); do
  MANWIDTH=80 man --warnings -P cat "$page" >/tmp/man.out 2>/tmp/man.err || fail "man $page"
  head -n 4 /tmp/man.out
  ! grep -qiE 'warning|error' /tmp/man.err || { cat /tmp/man.err; fail "man $page: warnings"; }
done
zcat /usr/share/doc/quillmere/changelog.gz | head -n 3
zcat /usr/share/doc/quillmere/changelog.gz | grep -q "^quillmere ($(cat version))" ||
  fail "changelog.gz has no entry for $(cat version)"

if command -v quillmere >/dev/null; then
  step "quillmere --version and --help without a display"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY quillmere --version) || fail "quillmere --version"
  echo "$out"
  [ "$out" = "quillmere $(cat version)" ] || fail "the version is not $(cat version)"
  env -u DISPLAY -u WAYLAND_DISPLAY quillmere --help | head -n 1 | grep -q '^usage: quillmere' ||
    fail "quillmere --help"

  step "desktop entry, icon, metainfo"
  apt_install desktop-file-utils appstream xvfb xauth x11-utils
  # desktop-file-validate fails only on errors: a warning fails here too (hints are shown)
  desktop-file-validate /usr/share/applications/quillmere.desktop >/tmp/desktop.out 2>&1 ||
    { cat /tmp/desktop.out; fail "desktop entry"; }
  cat /tmp/desktop.out
  ! grep -qE ': (error|warning):' /tmp/desktop.out || fail "desktop entry: warnings"
  echo "desktop entry valid"
  # appstreamcli fails on an error or a warning; the pedantic and informational notes are shown
  appstreamcli validate --pedantic --no-net /usr/share/metainfo/*.metainfo.xml || fail "metainfo"
  grep -E '^(Name|Name\[ja\]|Comment\[ja\]|Exec|Icon|Categories)=' /usr/share/applications/quillmere.desktop
  ls /usr/share/icons/hicolor/*/apps/quillmere.* /usr/share/quillmere/icon.ico \
    /usr/share/metainfo/*.metainfo.xml || fail "icons or metainfo missing"

  step "quillmere under Xvfb"
  show_window quillmere
fi

step "the user's settings outlive the package"
mkdir -p ~/.config/Quillmere
[ -f ~/.config/Quillmere/config.json ] || printf '{\n  "provider": "anthropic"\n}\n' >~/.config/Quillmere/config.json
before=$(cd ~/.config/Quillmere && find . -type f -exec sha256sum {} + | sort)
echo "$before"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q quillmere >/tmp/apt.log 2>&1 || fail "apt-get purge"
! dpkg-query -W quillmere >/dev/null 2>&1 || [ -z "$(dpkg-query -W -f='${db:Status-Abbrev}' quillmere | grep ii)" ] ||
  fail "still installed"
! command -v quillmere-cli >/dev/null || fail "quillmere-cli still there"
after=$(cd ~/.config/Quillmere && find . -type f -exec sha256sum {} + | sort)
[ "$before" = "$after" ] || fail "the settings changed on removal"
echo "purged; ~/.config/Quillmere unchanged"

step "PASS: installed package"
