#!/usr/bin/env python3
"""Writes the seed corpus of the export_template fuzz target: export template files.

A file is the 28 characters "Vorn99 v1.00 Export Template" and 0x1A, one count byte, then
each channel name as a length byte and its bytes. The good seeds hold no, one and many
names; the damaged ones each break one rule.
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "export_template")
HEADER = b"Vorn99 v1.00 Export Template\x1a"


def template(names, count=None):
    out = HEADER + bytes([len(names) if count is None else count])
    for name in names:
        out += bytes([len(name)]) + name
    return out


SEEDS = {
    "empty": template([]),
    "two_names": template([b"Engine Speed", b"Water Temp"]),
    "long_name": template([b"x" * 255, b""]),
    "many": template([b"C%d" % k for k in range(255)]),
    "count_too_high": template([b"Gear"], count=3),
    "name_cut": template([b"Throttle"])[:-2],
    "graph_header": b"Vorn99 v1.00 Graph Template\x1a\x1a\x00",
    "header_only": HEADER,
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
