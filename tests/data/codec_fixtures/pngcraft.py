# A 2-bit palette PNG with partial tRNS alpha, written with zlib.
import sys, zlib, struct
W, H = 6, 3
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
pal = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (9, 9, 9)]
raw = b''
for y in range(H):
    row = [(x + y) % 4 for x in range(W)]
    b = bytearray((W * 2 + 7) // 8)
    for x, v in enumerate(row): b[x // 4] |= v << (6 - 2 * (x % 4))
    raw += b'\0' + bytes(b)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 2, 3, 0, 0, 0))
png += chunk(b'PLTE', bytes(c for p in pal for c in p)) + chunk(b'tRNS', bytes([255, 128, 0]))
png += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
