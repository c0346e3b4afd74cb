#!/usr/bin/env python3
"""Writes the seed corpus of the dash_reader fuzz target: dashboard files.

A file is the 32-byte signature field ("Vo95 Dash File V2.09", NUL, 11 spaces), the design
width and height, the element count, the background and the warning colour (32-bit, low byte
first), then 164-byte element records. An old file has no signature field and no design size.
The good seeds hold every element type; the damaged ones each break one rule.
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "dash_reader")
SIGNATURE = b"Vo95 Dash File V2.09\0" + b" " * 11
NO_LIMIT = 2147483648.0


def record(kind, title=b"Bar", param=0, floats=(10.0, 0.0, 1.0, 0.0, 1.0, 1.0),
           place=(10, 20, 100, 70), font=20):
    out = struct.pack("<iii", 255, 16776960, 16711680)
    out += struct.pack("<6f", *floats)
    out += title[:63].ljust(64, b"\0")
    out += struct.pack("<i", param)
    out += b"Arial".ljust(32, b"\0")
    out += struct.pack("<iii", font, 0, kind)
    out += struct.pack("<4i", *place)
    assert len(out) == 164
    return out


def head(count, width=640, height=480):
    return SIGNATURE + struct.pack("<iiiii", width, height, count, 0, 255)


def dash(records, **kw):
    return head(len(records), **kw) + b"".join(records)


EVERY_TYPE = [record(k, title=b"T%d" % k, param=k % 4,
                     place=(k * 40 % 600, k * 30 % 450, 120, 90)) for k in range(1, 13)]

SEEDS = {
    "every_type": dash(EVERY_TYPE),
    "every_type_on_a_wide_panel": dash(EVERY_TYPE, width=1600, height=300),
    "empty": head(0),
    "old_file": struct.pack("<iii", 2, 0, 255) + record(6) + record(12),
    "limits_cleared": dash([record(1, floats=(10.0, 0.0, NO_LIMIT, -NO_LIMIT, 1.0, 2.5))]),
    "limit_marks": dash([record(8, floats=(10.0, 5.0, 1.0, 0.0, 1.0, 20.0))]),
    "count_above_records": head(9) + record(2) + record(3),
    "record_cut_short": dash([record(4), record(5)])[:-30],
    "negative_count": head(-5) + record(1),
    "too_many_records": dash([record(7)] * 260),
    "unknown_types": dash([record(0), record(13), record(-1), record(6)]),
    "parameter_past_definition": dash([record(1, param=4), record(7, param=-9)]),
    "design_size_zero": dash([record(9)], width=0, height=-4),
    "block_size_zero": dash([record(k, floats=(10.0, 0.0, 1.0, 0.0, 0.0, 0.0))
                             for k in (1, 2, 3, 4, 5, 8, 12)]),
    "billion_blocks": dash([record(k, floats=(1e9, 0.0, 1.0, 0.0, 1e-3, 1e-3))
                            for k in (1, 4, 8, 12)]),
    "not_finite": dash([record(k, floats=(float("nan"), float("-inf"), float("nan"), 0.0,
                                          float("inf"), 1.0)) for k in (1, 3, 12)]),
    "huge_places": dash([record(k, place=(-2**31, 2**31 - 1, 2**31 - 1, -2**31), font=2**31 - 1)
                         for k in (1, 6, 12)], width=2**31 - 1, height=1),
    "signature_only": SIGNATURE[:20],
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
