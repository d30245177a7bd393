# Base pictures with pixels given by formula (the tests use the same formula).
import struct, sys, os
W, H = 13, 7
def rgb(x, y): return (x * 19, y * 36, 255 - x * 10 - y * 5)
def alpha(x, y): return (x * 20 + y * 30) % 256
def grey(x, y): return (x * 19 + y * 3) & 255
out = sys.argv[1]
with open(out + '/rgb.ppm', 'wb') as f:
    f.write(b'P6 %d %d 255\n' % (W, H)); f.write(bytes(c for y in range(H) for x in range(W) for c in rgb(x, y)))
with open(out + '/rgb16.ppm', 'wb') as f:
    f.write(b'P6 %d %d 65535\n' % (W, H)); f.write(b''.join(struct.pack('>H', c * 257) for y in range(H) for x in range(W) for c in rgb(x, y)))
with open(out + '/grey.pgm', 'wb') as f:
    f.write(b'P5 %d %d 255\n' % (W, H)); f.write(bytes(grey(x, y) for y in range(H) for x in range(W)))
with open(out + '/rgba.pam', 'wb') as f:
    f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (W, H))
    f.write(bytes(c for y in range(H) for x in range(W) for c in rgb(x, y) + (alpha(x, y),)))
with open(out + '/greya.pam', 'wb') as f:
    f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n' % (W, H))
    f.write(bytes(c for y in range(H) for x in range(W) for c in (grey(x, y), alpha(x, y))))
# Four colours in blocks, for palette files: index = (x // 4 + y // 2) % 4
pal = [(255, 0, 0), (0, 128, 0), (0, 0, 255), (250, 250, 250)]
with open(out + '/pal4.ppm', 'wb') as f:
    f.write(b'P6 %d %d 255\n' % (W, H)); f.write(bytes(c for y in range(H) for x in range(W) for c in pal[(x // 4 + y // 2) % 4]))
# Bilevel: black where (x + y) % 3 == 0
with open(out + '/bw.pbm', 'wb') as f:
    f.write(b'P1 %d %d\n' % (W, H)); f.write(' '.join('1' if (x + y) % 3 == 0 else '0' for y in range(H) for x in range(W)).encode())
# A small valid ICC profile (white point and a text tag; libpng 1.6 turns
# down profiles whose compressed form is tinier still).
def icc(space):
    tags = [(b'wtpt', b'XYZ ' + b'\0' * 4 + struct.pack('>iii', 0xF6D6, 0x10000, 0xD32D)),
            (b'cprt', b'text' + b'\0' * 4 + b'Moravel test profile ' * 5 + b'\0')]
    first = 128 + 4 + 12 * len(tags)
    body, table = b'', b''
    for sig, data in tags:
        body += b'\0' * (-len(body) % 4)
        table += sig + struct.pack('>II', first + len(body), len(data))
        body += data
    body += b'\0' * (-len(body) % 4)
    hdr = struct.pack('>I4sI4s4s4s12s4s4sI4s4sQI12s4s16s28s', first + len(body), b'none', 0x02100000, b'mntr',
                      space, b'XYZ ', b'\0' * 12, b'acsp', b'\0' * 4, 0, b'\0' * 4, b'\0' * 4, 0, 0,
                      struct.pack('>iii', 0xF6D6, 0x10000, 0xD32D), b'\0' * 4, b'\0' * 16, b'\0' * 28)
    return hdr + struct.pack('>I', len(tags)) + table + body
open(out + '/rgb.icc', 'wb').write(icc(b'RGB '))
