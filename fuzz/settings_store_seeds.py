#!/usr/bin/env python3
"""Writes the seed corpus of the settings_store fuzz target: small programs that fill the store
(see fuzz/SettingsStore.cpp): a 13-byte ECU identity, then steps of an operation byte and its
bytes."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "settings_store")
IDENTITY = b"M4SPORT V2.10"

LAYOUT, KEY, CHAIN, VALUE, MOVE = 0, 1, 2, 3, 5
# Layout keys: index into the target's list ("" Defaults Connect Colours Reopen Dir Logging
# Startup ECU Menus3 "User Scalars2"); 0x80 the installed definition's key, 0x40 the former
# program's key.
DEFAULTS, CONNECT, INSTALLED, LEGACY = 1, 2, 0x80, 0x40
# Setting names by index into the target's list.
LAST_ZDF, LAST_ECU, PASSWORD, PORT, BAUD = 3, 4, 6, 7, 8
TEXT, INTEGER, BINARY = 0, 3, 2  # 1 + kind % 4: 1 text, 4 integer, 3 binary


def layout(which):
    return bytes([LAYOUT, which])


def value(key, name, kind, data):
    """A value of key (index into the keys made so far, 0 the root); name an index or raw."""
    if isinstance(name, bytes):
        head = bytes([key, 0xC0 + len(name)]) + name
    else:
        head = bytes([key, name])
    return bytes([VALUE]) + head + bytes([kind, len(data) if len(data) < 16 else 0xF0 + 0]) + data


def chain(parent, depth, name=b"k"):
    """A chain of depth keys; one longer than 4 is marked long (top six bits of its length)."""
    length = depth - 1 if depth <= 4 else 0xFC00 | (depth - 1)
    return bytes([CHAIN, parent]) + struct.pack("<H", length) + name


SEEDS = {
    "settings": IDENTITY + layout(DEFAULTS) + value(1, LAST_ZDF, TEXT, b"/data/a.cal")
    + value(1, PASSWORD, BINARY, b"secret") + layout(CONNECT) + value(2, BAUD, INTEGER, b"\x00\x96\x00\x00")
    + value(2, PORT, TEXT, b"COM1"),
    "installed": IDENTITY + layout(INSTALLED) + value(1, b"FileName", TEXT, b"/x/def.zin"),
    "installed_not_text": IDENTITY + layout(INSTALLED) + value(1, b"FileName", INTEGER, b"\x01\x02\x03\x04"),
    "deep_chain": IDENTITY + chain(0, 600) + layout(0) + chain(1, 520),
    "legacy_copy": IDENTITY + layout(LEGACY | DEFAULTS) + value(1, LAST_ECU, TEXT, b"M4SPORT V2.10")
    + bytes([KEY, 1, 3]) + b"Sub",
    "odd_kinds": IDENTITY + layout(DEFAULTS) + value(1, BAUD, 0xF5, b"xyz") + value(1, PORT, INTEGER, b"\x01\x02\x03")
    + value(1, LAST_ZDF, BINARY, b""),
    "loop": IDENTITY + layout(DEFAULTS) + bytes([MOVE, 0, 1]),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
