# SPDX-License-Identifier: MIT
# Wraps PostScript text and a TIFF preview in a DOS EPS binary header:
#   python3 make_eps.py preview.tif out.eps
# Header (30 bytes, little-endian): C5 D0 D3 C6, PostScript offset, length, WMF offset, length,
# TIFF offset, length, checksum FFFF (= none).
import struct, sys
tiff = open(sys.argv[1], 'rb').read()
ps = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 13 11\nnewpath 0 0 moveto 13 11 lineto stroke\n%%EOF\n"
ps_off = 30
tiff_off = ps_off + len(ps)
header = struct.pack('<IIIIIIIH', 0xC6D3D0C5, ps_off, len(ps), 0, 0, tiff_off, len(tiff), 0xFFFF)
open(sys.argv[2], 'wb').write(header + ps + tiff)
