#!/usr/bin/env bash
# Writes the seeds of fuzz_image (fuzz/seeds/image/): real PNG and JPEG files of a few hundred
# bytes, small enough for the fuzz target's pixel limit, in the forms the decoders take apart
# differently (grey, palette, RGB, alpha, 16-bit, 1-bit, interlaced; baseline, progressive,
# grey, CMYK, subsampled and restart-marked JPEG). Needs ImageMagick and the Noto CJK font
# (Debian: imagemagick fonts-noto-cjk).
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/seeds/image
mkdir -p "$out"
font=Noto-Sans-CJK-JP
base=(-size 48x24 xc:white -font "$font" -pointsize 14 -fill black -annotate +2+18 '診療 2024'
      -strip)
color=(-size 32x16 gradient:red-blue -fill yellow -draw 'circle 8,8 12,8' -strip)
convert "${base[@]}" -define png:color-type=0 -depth 8 "$out/grey.png"
convert "${color[@]}" -colors 8 PNG8:"$out/palette.png"
convert "${color[@]}" PNG24:"$out/rgb.png"
convert "${color[@]}" -alpha set -channel A -evaluate set 60% +channel PNG32:"$out/rgba.png"
convert "${color[@]}" -depth 16 PNG48:"$out/rgb16.png"
convert "${base[@]}" -monochrome "$out/bilevel.png"
convert "${color[@]}" -interlace PNG PNG24:"$out/interlaced.png"
convert "${base[@]}" -quality 70 "$out/baseline.jpg"
convert "${color[@]}" -interlace JPEG -quality 60 "$out/progressive.jpg"
convert "${base[@]}" -colorspace Gray -quality 60 "$out/grey.jpg"
convert "${color[@]}" -colorspace CMYK -quality 60 "$out/cmyk.jpg"
convert "${color[@]}" -sampling-factor 4:2:0 -define jpeg:restart-interval=1 -quality 60 \
  "$out/subsampled_restart.jpg"
ls -l "$out"
