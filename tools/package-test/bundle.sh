#!/usr/bin/env bash
# On a fresh Debian 12 machine with only the libraries that the folder leaves to the system (the C
# and C++ run-time, OpenGL/EGL, the X11 connection, fontconfig and FreeType, D-Bus) and none of the
# data packages: unpacks the folder from `make bundle` and reads a scan (OCR), flags suspects and
# opens the window, all with what the folder carries.
set -uo pipefail
. tools/package-test/common.sh

step "system libraries only"
apt-get update -q >/tmp/apt.log 2>&1 || { tail /tmp/apt.log; fail "apt-get update"; }
apt_install libgl1 libegl1 libopengl0 libglx0 libx11-6 libx11-xcb1 libxcb1 libfontconfig1 \
  libfreetype6 libdbus-1-3
for p in tesseract-ocr-jpn tesseract-ocr-eng libtesseract5 poppler-data fonts-noto-cjk \
         fonts-noto-color-emoji mecab-ipadic-utf8 libmecab2 libqt6core6 libsecret-1-0; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' && fail "$p is installed"
done
ls /usr/share/tesseract-ocr /var/lib/mecab /usr/share/fonts/opentype/noto 2>/dev/null && fail "data present"
echo "no Tesseract library or data, no MeCab dictionary, no Japanese fonts, no Qt"

step "unpack the folder"
mkdir -p /opt/q && tar -xzf Quillmere-*.tar.gz -C /opt/q
[ "$(ls /opt/q)" = Quillmere ] || fail "the archive unpacks to $(ls /opt/q), not Quillmere/"
folder=/opt/q/Quillmere/
cd "$folder" || fail "no folder"
ls
du -sh . | cut -f1

step "./quillmere-cli --version"
./quillmere-cli --version || fail "--version"

step "./quillmere-cli read scan.png (OCR with the folder's trained data)"
out=$(./quillmere-cli read /work/project/scan.png 2>/tmp/diag) || { cat /tmp/diag; fail "read exited $?"; }
cat /tmp/diag
head -n 8 <<<"$out"
expect_in "$out" "診療情報提供書" "高血圧症"
grep -q 'TESSDATA_PREFIX = '"$folder"'tesseract/tessdata' /tmp/diag || fail "not the folder's data"

if ./quillmere-cli --help | grep -q suspects; then
  step "./quillmere-cli suspects (the folder's MeCab dictionary)"
  ./quillmere-cli mask /work/project/referral_letter.txt 2>/dev/null >/tmp/masked.txt || fail "mask"
  out=$(./quillmere-cli suspects /tmp/masked.txt 2>/tmp/diag) || { cat /tmp/diag; fail "suspects exited $?"; }
  head -n 10 <<<"$out"
  [ -n "$out" ] || fail "no suspects flagged"
fi

if [ -x ./quillmere ]; then
  step "./quillmere --version without a display"
  env -u DISPLAY -u WAYLAND_DISPLAY ./quillmere --version || fail "quillmere --version"

  step "./quillmere under Xvfb, with the Fcitx 5 input method"
  apt_install xvfb x11-utils
  # Qt loads the input context that QT_IM_MODULE names from the folder's plugins when the window
  # opens; no Fcitx daemon is needed for the plugin to load.
  export QT_IM_MODULE=fcitx
  EXPECT_LOADED="${folder}plugins/platforminputcontexts/libfcitx5platforminputcontextplugin.so" \
    show_window ./quillmere
  unset QT_IM_MODULE
fi

step "PASS: self-contained folder"
