#!/usr/bin/env python3
"""Writes the seed corpus of the registry_tree fuzz target: saved settings files.

A file is "QYRTREE" 0x1A, the format number 1, then the saved key in pre-order: its name,
its value count, its values (name, kind, data), its sub key count and its sub keys. Names
and data are a 32-bit length and the bytes; numbers are 32-bit, low byte first. The good
seeds cover every kind and nesting; the damaged ones each break one rule.
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "registry_tree")
TEXT, EXPAND, BINARY, INTEGER = 1, 2, 3, 4


def blob(b):
    return struct.pack("<I", len(b)) + b


def key(name, values=(), subs=()):
    out = blob(name) + struct.pack("<I", len(values))
    for vname, kind, data in values:
        out += blob(vname) + struct.pack("<I", kind) + blob(data)
    out += struct.pack("<I", len(subs))
    for sub in subs:
        out += sub
    return out


def file(root):
    return b"QYRTREE\x1a" + struct.pack("<I", 1) + root


SETTINGS = key(b"Settings",
               [(b"Logger", INTEGER, struct.pack("<i", 3)),
                (b"LastRFN", TEXT, b"run_001.stf"),
                (b"Path", EXPAND, b"%HOME%\\Data"),
                (b"", TEXT, b"default")],
               [key(b"Colours", [(b"Lines", BINARY, bytes(range(120)))]),
                key(b"Templates", [], [key(b"T0", [(b"Icon", INTEGER, b"\x02\0\0\0")])]),
                key(b"Empty")])

SEEDS = {
    "settings": file(SETTINGS),
    "empty_key": file(key(b"")),
    "deep": file(key(b"a", [], [key(b"b", [], [key(b"c", [(b"v", TEXT, b"x")])])])),
    "cut_short": file(SETTINGS)[:-5],
    "trailing_byte": file(SETTINGS) + b"\0",
    "unknown_kind": file(key(b"k", [(b"v", 9, b"ab")])),
    "short_integer": file(key(b"k", [(b"v", INTEGER, b"\1\2\3")])),
    "same_names": file(key(b"k", [], [key(b"Colours"), key(b"COLOURS")])),
    "huge_count": b"QYRTREE\x1a" + struct.pack("<IIIII", 1, 0, 0xFFFFFFFF, 0, 0),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
