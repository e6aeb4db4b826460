# SPDX-License-Identifier: MIT
# A small photo-like picture: smooth gradients, a few hard edges, deterministic noise.
import random, sys
w, h = int(sys.argv[1]), int(sys.argv[2])
rnd = random.Random(7)
out = bytearray(b"P6\n%d %d\n255\n" % (w, h))
for y in range(h):
    for x in range(w):
        r = 40 + 180 * x // (w - 1)
        g = 30 + 200 * y // (h - 1)
        b = 200 - 150 * (x + y) // (w + h - 2)
        if (x - w // 3) ** 2 + (y - h // 2) ** 2 < (h // 4) ** 2:
            r, g, b = 240, 220, 40
        if w * 2 // 3 <= x < w * 2 // 3 + 6:
            r, g, b = 20, 20, 30
        n = rnd.randint(-12, 12)
        out += bytes(max(0, min(255, v + n)) for v in (r, g, b))
sys.stdout.buffer.write(out)
