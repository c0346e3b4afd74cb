#!/usr/bin/env python3
"""Writes the seed corpora of the velmora_reader fuzz target (small structured files) and of
the velmora_editing target (small programs of editing operations)."""
import os
import struct

SIG = b"VELMORA v1.00 file\x1a"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "velmora_reader")
EDITING = os.path.join(HERE, "corpus", "velmora_editing")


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
    "root_ab_one_child": SIG + u32(24) + typ(5, 1) + text(1002, "AB") + u16(0)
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


def step(session, op, type_=1, index=0, key=0, *extra):
    """One editing step: session, item type, index, key digit, operation, its extra bytes."""
    return bytes([session, type_, index & 0xFF, key, op, *extra])


# Operation numbers of fuzz/VelmoraEditing.cpp.
INSERT, OPEN, CLOSE, NEXT, PREV, GOTO, ROOT, DELETE, DELETE_ALL, DELETE_CURRENT = range(10)
TEXT, DATA, DELETE_VALUE, COPY_BLOCKS, COPY_CONTENTS, FIND, MARK, GOTO_MARK = range(10, 18)
SIZE, REFERENCE, FOLLOW = 18, 19, 20

PROGRAMS = {
    "build_and_walk": step(0, INSERT, 1, 0, 0, 2) + step(0, OPEN, 1, 1) + step(0, TEXT, 1, 0, 1)
    + step(0, INSERT, 2, 0, 0, 1) + step(0, CLOSE) + step(0, PREV) + step(0, NEXT)
    + step(0, ROOT) + step(0, FIND, 1, 0, 1, 1),
    "delete_with_marks": step(0, INSERT, 1, 0, 0, 2) + step(0, OPEN, 1, 1) + step(0, MARK)
    + step(0, ROOT) + step(0, DELETE, 1, 0) + step(0, GOTO_MARK, 1, 0, 0, 0)
    + step(0, DELETE_CURRENT),
    "blobs_and_copies": step(0, INSERT, 3, 0, 0, 1) + step(0, OPEN, 3, 0) + step(0, DATA, 1, 0, 0, 9)
    + step(0, SIZE, 1, 0, 0, 9) + step(0, COPY_BLOCKS, 1, 0, 0, 0) + step(0, COPY_BLOCKS, 1, 0, 0, 1)
    + step(1, COPY_CONTENTS, 1, 0, 0, 0) + step(0, DELETE_VALUE, 1, 0, 0, 1),
    "references": step(0, INSERT, 4, 0, 0, 2) + step(0, OPEN, 4, 0) + step(0, TEXT, 1, 0, 2)
    + step(0, MARK) + step(0, NEXT) + step(0, REFERENCE, 1, 0, 0, 0, 1) + step(0, FOLLOW, 1, 0, 0, 1),
    # 101 bytes: 49,152 children of one type before one of another, all deleted at once
    # (deleting them one at a time walked the earlier siblings for each).
    "delete_many_children": step(0, INSERT, 0, 0, 0, 2) + step(0, COPY_CONTENTS, 0, 0, 0, 1) * 14
    + step(0, INSERT, 1, 0, 0, 0) + step(0, DELETE_CURRENT, 0)[:5],
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    os.makedirs(EDITING, exist_ok=True)
    for name, data in PROGRAMS.items():
        with open(os.path.join(EDITING, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
