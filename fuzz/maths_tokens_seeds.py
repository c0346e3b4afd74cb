#!/usr/bin/env python3
"""Writes the maths_tokens fuzz target's seeds into corpus/maths_tokens.

An input is: period index, run time / 10, then tokens: 0 an input, 1 a constant with its 8
bytes (little-endian double), 2 a small constant with one signed byte, any other kind byte
followed by a token code.
"""
import os
import struct
import sys

INPUT = [0]


def const(value):
    return [1] + list(struct.pack("<d", value))


def small(value):
    return [2, value & 0xFF]


def code(c):
    return [3, c]


PLUS, MINUS, TIMES, DIVIDE, OPEN, CLOSE = (code(c) for c in (1, 2, 3, 4, 5, 6))
LN, PI, PWR, SIN, SQRT = code(15), code(17), code(18), code(19), code(21)
DIFF, INTEGRATE, LAP, FILTER = code(40), code(41), code(42), code(43)

SEEDS = {
    "left_to_right": [3, 100] + INPUT + PLUS + INPUT + TIMES + INPUT,
    "brackets": [3, 100] + INPUT + PLUS + OPEN + INPUT + TIMES + INPUT + CLOSE,
    "power": [4, 50] + small(2) + PWR + small(3) + MINUS + PWR + const(0.5),
    "divide_pi": [2, 20] + INPUT + DIVIDE + small(0) + PLUS + PI,
    "specials": [6, 200] + DIFF + small(2) + INPUT + PLUS + FILTER + INPUT + PLUS
    + INTEGRATE + INPUT + PLUS + LAP + INPUT,
    "nested": [5, 120] + FILTER + small(3) + DIFF + OPEN + INPUT + TIMES + SIN + INPUT + CLOSE,
    "fault": [3, 10] + LN + small(0),
    "stray": [3, 10] + INPUT + PLUS + CLOSE + INPUT + code(7) + OPEN + OPEN + SQRT,
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "corpus", "maths_tokens")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes(data))


if __name__ == "__main__":
    main()
