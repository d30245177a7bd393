#!/bin/sh
# Regenerates the PNG, JPEG, TIFF and GIF fixtures under tests/data/ with
# other producers (ImageMagick, libjpeg-turbo-progs, libtiff-tools) from
# base pictures whose pixels follow the formulas in base.py.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data=$(dirname "$here")
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
python3 "$here/base.py" "$src"
IM=convert-im6.q16
p=$data/png/valid j=$data/jpeg/valid t=$data/tiff/valid g=$data/gif/valid

$IM "$src/rgb.ppm" PNG24:"$p/rgb8.png"
$IM "$src/rgba.pam" PNG32:"$p/rgba8.png"
$IM "$src/rgb16.ppm" PNG48:"$p/rgb16.png"
$IM "$src/rgba.pam" -depth 16 PNG64:"$p/rgba16.png"
$IM "$src/grey.pgm" -define png:color-type=0 -define png:bit-depth=8 "$p/grey8.png"
$IM "$src/grey.pgm" -depth 4 -define png:color-type=0 -define png:bit-depth=4 "$p/grey4.png"
$IM "$src/bw.pbm" -define png:color-type=0 -define png:bit-depth=1 "$p/grey1.png"
$IM "$src/greya.pam" -define png:color-type=4 "$p/grey-alpha.png"
$IM "$src/pal4.ppm" -transparent 'rgb(0,0,255)' PNG8:"$p/palette-one-transparent.png"
$IM "$src/pal4.ppm" -interlace PNG PNG8:"$p/palette-interlaced.png"
$IM "$src/rgba.pam" -interlace PNG PNG32:"$p/rgba8-interlaced.png"
$IM "$src/rgb.ppm" -density 300 -units PixelsPerInch -profile "$src/rgb.icc" PNG24:"$p/rgb8-300dpi-icc.png"
python3 "$here/pngcraft.py" "$p/palette2-partial-alpha.png"
cp "$src/rgb.icc" "$p/rgb.icc"

cjpeg -quality 95 "$src/rgb.ppm" >"$j/rgb-baseline.jpg"
cjpeg -quality 95 "$src/grey.pgm" >"$j/grey.jpg"
cjpeg -quality 95 -progressive "$src/rgb.ppm" >"$j/rgb-progressive.jpg"
$IM "$src/rgb.ppm" -colorspace CMYK -quality 95 "$j/cmyk-adobe.jpg"
$IM "$src/rgb.ppm" -density 50 -units PixelsPerCentimeter -quality 95 "$j/rgb-50dpcm.jpg"
$IM "$src/rgb.ppm" -profile "$src/rgb.icc" -quality 95 "$j/rgb-icc.jpg"
# An Exif block (orientation 6) spliced in after the JFIF segment.
python3 - "$j/rgb-baseline.jpg" "$j/rgb-exif.jpg" <<'PY'
import sys, struct
d = open(sys.argv[1], 'rb').read()
tiff = b'MM\0\x2a' + struct.pack('>I', 8) + struct.pack('>H', 1) + struct.pack('>HHIHH', 0x112, 3, 1, 6, 0) + struct.pack('>I', 0)
app1 = b'Exif\0\0' + tiff
seg = b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1
at = 4 + struct.unpack('>H', d[4:6])[0]
open(sys.argv[2], 'wb').write(d[:at] + seg + d[at:])
PY

$IM "$src/rgb.ppm" -density 72 -units PixelsPerInch -compress LZW "$t/rgb8-lzw-72dpi.tif"
$IM "$src/rgb16.ppm" -depth 16 -compress None "$t/rgb16.tif"
$IM "$src/rgba.pam" -compress Zip "$t/rgba8-deflate.tif"
$IM "$src/grey.pgm" -compress None "$t/grey8.tif"
$IM "$src/grey.pgm" -depth 16 -compress LZW "$t/grey16.tif"
$IM "$src/bw.pbm" -compress Group4 "$t/bilevel-g4.tif"
$IM "$src/pal4.ppm" -type Palette -compress LZW "$t/palette.tif"
$IM "$src/rgb.ppm" -colorspace CMYK -compress LZW "$t/cmyk.tif"
$IM "$src/rgb.ppm" -orient BottomLeft -compress None "$t/rgb8-bottom-left.tif"
tiffcp -t -w 16 -l 16 "$t/rgb8-lzw-72dpi.tif" "$t/rgb8-tiled.tif"
tiffcp -c jpeg "$t/rgb8-lzw-72dpi.tif" "$t/ycbcr-jpeg.tif"
tiffcp -p separate "$t/rgb8-lzw-72dpi.tif" "$t/rgb8-planar.tif"
tiffcp "$t/grey8.tif" "$t/rgb8-lzw-72dpi.tif" "$t/two-pages.tif"

$IM "$src/pal4.ppm" "$g/palette4.gif"
$IM "$src/bw.pbm" "$g/bilevel.gif"
$IM "$src/rgb.ppm" "$g/rgb91.gif"
$IM "$src/pal4.ppm" -transparent 'rgb(0,0,255)' "$g/transparent.gif"
$IM "$src/rgb.ppm" -interlace GIF "$g/interlaced.gif"
$IM "$src/pal4.ppm" -page 20x12+3+2 "$g/frame-offset.gif"
python3 "$here/gifcraft.py" "$g/local-palette.gif"

# Broken files, each cut or patched from a valid one.
m=$data/png/malformed
head -c 120 "$p/rgb8.png" >"$m/truncated.png"
python3 -c "
import sys,struct,zlib
d=bytearray(open('$p/rgb8.png','rb').read())
d[16:24]=struct.pack('>II',100000,100000); d[29:33]=struct.pack('>I',zlib.crc32(bytes(d[12:29]))&0xffffffff)
open('$m/huge-dimensions.png','wb').write(d)
d=bytearray(open('$p/rgb8.png','rb').read()); d[20]^=1
open('$m/bad-header-crc.png','wb').write(d)"
printf 'not a picture at all' >"$m/not-png.png"
m=$data/jpeg/malformed
python3 -c "
d=open('$j/rgb-baseline.jpg','rb').read(); i=d.find(b'\\xff\\xda')
open('$m/truncated.jpg','wb').write(d[:i+(len(d)-i)//2])"
head -c 300 "$j/rgb-progressive.jpg" >"$m/truncated-progressive.jpg"
python3 -c "
d=bytearray(open('$j/rgb-baseline.jpg','rb').read()); i=d.find(b'\xff\xc0')
d[i+5:i+9]=bytes([0xfd,0xe8,0xfd,0xe8]); open('$m/huge-dimensions.jpg','wb').write(d)
i=d.find(b'\xff\xda'); open('$m/no-scan.jpg','wb').write(bytes(d[:i])+b'\xff\xd9')"
m=$data/tiff/malformed
head -c 300 "$t/rgb8-lzw-72dpi.tif" >"$m/truncated.tif"
cp "$t/grey8.tif" "$m/huge-dimensions.tif"
tiffset -s 256 1000000 "$m/huge-dimensions.tif"
tiffset -s 257 1000000 "$m/huge-dimensions.tif"
printf 'II*\000\377\377\377\377' >"$m/bad-ifd-offset.tif"
m=$data/gif/malformed
head -c 40 "$g/rgb91.gif" >"$m/truncated.gif"
python3 -c "
d=bytearray(open('$g/palette4.gif','rb').read()); d[6:10]=bytes([255,255,255,255]); open('$m/huge-screen.gif','wb').write(d)"
printf 'GIF89a\001\000\001\000\000\000\000;' >"$m/no-image.gif"
