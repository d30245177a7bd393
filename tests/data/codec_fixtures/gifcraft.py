# Writes a GIF whose only colour table is the image's local one, with
# hand-rolled LZW (a clear code before every pixel keeps the code size fixed).
import sys
W, H = 5, 3
pal = [(10, 20, 30), (200, 100, 50), (0, 255, 0), (255, 255, 255)]
def idx(x, y): return (x + 2 * y) % 4
m = 2; clear = 1 << m; end = clear + 1; size = m + 1
codes = []
for y in range(H):
    for x in range(W):
        codes += [clear, idx(x, y)]
codes.append(end)
bits = 0; n = 0; data = bytearray()
for c in codes:
    bits |= c << n; n += size
    while n >= 8:
        data.append(bits & 255); bits >>= 8; n -= 8
if n: data.append(bits & 255)
out = bytearray(b'GIF89a') + bytes([W, 0, H, 0, 0x00, 0, 0])          # screen, no global table
out += bytes([0x2C, 0, 0, 0, 0, W, 0, H, 0, 0x80 | 1])                 # image, local table of 4
for c in pal: out += bytes(c)
out.append(m)
for i in range(0, len(data), 255):
    blk = data[i:i + 255]; out.append(len(blk)); out += blk
out += b'\x00\x3b'
open(sys.argv[1], 'wb').write(out)
