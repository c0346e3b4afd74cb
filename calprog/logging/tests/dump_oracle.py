#!/usr/bin/env python3
"""An independent reader of the ECU's internal-log dump, written from the byte layout alone.

    dump_oracle.py DUMP OUT [REPEAT]

Writes to OUT either "error <message>" or the parsed dump:
    ok <version> <N> <B> <blocks> <D> <segments> <T> <written T> <P>
    stamps <ms> ...
    one line per channel: its resampled output bytes in hexadecimal
The test compares this with the C++ reader's result for the same dump. With REPEAT the
reading is done that many times and the CPU seconds one reading took (process start
excluded) are printed.
"""
import struct
import sys
import time

MAGIC_V1 = b"ECU LOGGING FILE V0.01\0"
MAGIC_V2 = b"ECU LOGGING FILE V0.02\0"
PERIODS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000]


def rate_index(x):
    for index, bound in enumerate((2, 5, 10, 21, 52, 105, 210, 525, 1010)):
        if x < bound:
            return index
    return 9


def tdiv(a, b):
    """Whole-number division truncating toward zero, as the ECU's tools compute it."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def read(data):
    if len(data) <= 256:
        return "error File too small"
    if data[:23] == MAGIC_V1:
        version = 1
    elif data[:23] == MAGIC_V2:
        version = 2
    else:
        return "error Unrecognised file type"
    n = data[23]
    w = struct.unpack_from("<h", data, 24)[0]
    if n < 8 or 26 + 4 * n > 256:
        return "error Unrecognised file type"
    codes = [data[26 + 4 * i] * 256 + data[27 + 4 * i] for i in range(n)]
    sizes = [2 if data[26 + 4 * i] & 0x20 else 1 for i in range(n)]
    r = data[29]
    if r == 0:
        return "error Error in file - log rate set to zero"
    if w <= 0:
        return "error Unrecognised file type"
    fast = n - 8
    b = 8 * sum(sizes[:fast]) + sum(sizes[fast:])
    stride = b + (2 if version == 2 else 0)
    blocks = (len(data) - 256) // stride
    if blocks < 1:
        return "error Unrecognised file type"
    captured = [bytearray(blocks * (8 if c < fast else 1) * sizes[c]) for c in range(n)]

    def store(at, k):
        for g in range(8):
            for c in range(fast):
                s = sizes[c]
                i = (8 * k + g) * s
                captured[c][i:i + s] = data[at:at + s]
                at += s
            c = fast + g
            s = sizes[c]
            captured[c][k * s:k * s + s] = data[at:at + s]
            at += s

    stamps = []
    segments = 1
    if version == 1:
        for k in range(blocks):
            store(256 + k * b, k)
        d = blocks
    else:
        current = struct.unpack_from("<h", data, 256)[0]
        stamps = [0]
        d = 0
        at = 258
        while at + stride <= len(data):
            word = struct.unpack_from("<h", data, at + b)[0]
            if word == -1:
                break
            if word == current:
                if d < blocks:
                    store(at, d)
                    d += 1
            elif word > current:
                segments += 1
                if len(stamps) < 255:
                    stamps.append(r * 8 * tdiv(w * d, 1000))
            current = word
            at += stride
    if d < 2:
        return "error The internal log holds no data."
    run = r * 8 * tdiv(w * (d - 1), 1000)
    t = w * r * 0.001
    i_fast = rate_index(t)
    i_slow = rate_index(8 * t)
    p = PERIODS[i_fast]
    outputs = run // p - 1
    if outputs < 1:
        return "error The internal log holds no data."
    lines = ["ok %d %d %d %d %d %d %d %d %d" % (version, n, b, blocks, d, segments, run,
                                              run - PERIODS[i_slow], p),
             "stamps" + "".join(" %d" % s for s in stamps)]
    for c in range(n):
        s = sizes[c]
        period = t if c < fast else 8 * t
        length = outputs * s
        out = bytearray(length)
        x = 0
        while x < run:
            j = int(x / period)
            slot = x // p
            if (j + 1) * s > len(captured[c]) or (slot + 1) * s > length:
                break
            out[slot * s:slot * s + s] = captured[c][j * s:j * s + s]
            x += p
        lines.append(out.hex().upper())
    return "\n".join(lines)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    repeat = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    if repeat:
        start = time.process_time()
        for _ in range(repeat):
            result = read(data)
        print("%.6f" % ((time.process_time() - start) / repeat))
    else:
        result = read(data)
    with open(sys.argv[2], "w") as f:
        f.write(result + "\n")


if __name__ == "__main__":
    main()
