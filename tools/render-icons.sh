#!/usr/bin/env bash
# Renders packaging/quillmere.svg into the committed PNG icons (packaging/icons/quillmere-SIZE.png) and the
# window icon packaging/icon.ico (PNG images of 16, 32, 48 and 256 pixels). The build uses the committed files,
# so only this script needs rsvg-convert (Debian package librsvg2-bin) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=packaging/quillmere.svg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 32 48 128 256; do
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$tmp/$size.png"
done
for size in 48 128 256; do
  cp "$tmp/$size.png" "packaging/icons/quillmere-$size.png"
done
# An ICO file: a 6-byte header, one 16-byte entry per image, then the images (PNG is allowed inside).
/usr/bin/python3 - "$tmp" packaging/icon.ico <<'PY'
import struct, sys
tmp, out = sys.argv[1], sys.argv[2]
sizes = [16, 32, 48, 256]
images = [open(f"{tmp}/{s}.png", "rb").read() for s in sizes]
offset = 6 + 16 * len(images)
head = struct.pack("<HHH", 0, 1, len(images))
entries = b""
for size, data in zip(sizes, images):
    dim = 0 if size == 256 else size  # 0 stands for 256
    entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open(out, "wb") as f:
    f.write(head + entries + b"".join(images))
PY
echo "rendered packaging/icons/quillmere-{48,128,256}.png and packaging/icon.ico"
