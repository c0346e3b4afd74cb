#!/usr/bin/env python3
"""Writes the seed corpus of the velmora_reader fuzz target (small structured files)."""
import os
import struct

SIG = b"VELMORA v1.00 file\x1a"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "velmora_reader")


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def text(ident, s):
    b = s.encode() + b"\0"
    return u16(ident) + bytes([len(b)]) + b


def long_text(ident, s):
    b = s.encode() + b"\0"
    return u16(ident) + u16(len(b)) + b


def block(*parts):
    return u32(0) + b"".join(parts) + u16(0)


def typ(t, n):
    return u16(t) + u16(n)


SEEDS = {
    "worked_example": SIG + u32(24) + typ(5, 1) + text(1002, "AB") + u16(0)
    + u32(8) + u16(1018) + u32(1000) + u16(0),
    "signature_only": SIG,
    "nested": SIG + block(typ(7, 3)) + block() + block(typ(9, 2)) + block() + block() + block(),
    "blob_across_blocks": SIG + block(typ(3, 1), u16(1066) + u32(4))
    + block(u16(1063) + b"abcd", text(1002, "x")),
    "values": SIG + block(long_text(1135, "long text"), u16(1003) + b"12345",
                          u16(1028) + b"abc", u16(1000) + b"8bytes!!", u16(1169),
                          u16(1066) + u32(3), u16(1063) + b"xyz"),
    "empty_entries": SIG + block(typ(106, 0), typ(5, 1)) + block(typ(106, 0)),
    "kelt": b"KELT V1.00 DISPLAY " + b"\0" * 8,
    "dorp": b"DORP V1.00 FILE\x1a" + b"\0" * 8,
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
