#!/usr/bin/env python3
"""Writes the seed corpus of the lzrw1kh_decoder fuzz target.

Each seed is the destination capacity (2 bytes, low byte first) followed by a block. The
well-formed blocks come from a plain transcription of the compressor below, so the corpus
covers literals, copies, runs and several control words; the damaged ones cover each way a
block can break.
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "lzrw1kh_decoder")


def compress(data):
    """LZRW1/KH, step by step: a 4096-entry table of signed 16-bit positions."""
    length = len(data)
    src = data + bytes(32)  # bytes past the end never decide anything
    out = bytearray(length + 16)
    table = [-1] * 4096
    out[0] = 0x40
    x, y, z, bit, control = 0, 3, 1, 0, 0
    while x < length and y <= length:
        if bit > 15:
            out[z:z + 2] = struct.pack(">H", control)
            z, y, bit = y, y + 2, 0
        size = 1
        while src[x + size] == src[x] and size < 4095 and x + size < length:
            size += 1
        if size >= 16:
            out[y:y + 4] = bytes([0]) + struct.pack(">H", size - 16) + bytes([src[x]])
            y, x = y + 4, x + size
            control = (control * 2 + 1) & 0xFFFF
        else:
            key = ((src[x] * 16 ^ src[x + 1]) * 16) ^ src[x + 2]
            h = ((key * 40543) >> 4) & 0x0FFF
            p = table[h]
            size = 0
            if p != -1 and x - p < 4096:
                while size < 18 and src[x + size] == src[p + size] and x + size < length:
                    size += 1
            entry = x & 0xFFFF
            table[h] = entry - 0x10000 if entry >= 0x8000 else entry
            if size >= 3:
                out[y:y + 2] = struct.pack(">H", (x - p) * 16 + size - 3)
                y, x = y + 2, x + size
                control = (control * 2 + 1) & 0xFFFF
            else:
                out[y] = src[x]
                y, x = y + 1, x + 1
                control = (control * 2) & 0xFFFF
        bit += 1
    out[z:z + 2] = struct.pack(">H", (control << (16 - bit)) & 0xFFFF)
    if y > length:
        return bytes([0x80]) + data
    return bytes(out[:y])


def seed(capacity, block):
    return struct.pack("<H", capacity) + block


def main():
    text = b"Channel 1 Boost kPa\r\nChannel 2 Lambda AFR\r\nChannel 3 Boost kPa\r\n" * 6
    samples = b"".join(struct.pack("<H", 1000 + (i // 8) + (i % 3 == 0)) for i in range(700))
    # Twelve fresh bytes, then the same 18 bytes again: the widest steps of a decoder.
    fresh = bytes((i * 7919 + (i >> 3) * 131) & 0xFF for i in range(1200))
    wide = b"".join(fresh[i:i + 12] + fresh[:18] for i in range(18, 1100, 12))
    mixed = text[:100] + b"\x55" * 300 + bytes(range(256)) + text[:60] + b"\x00" * 20
    seeds = {
        "run_of_twenty": seed(20, bytes.fromhex("40800000000441")),
        "repeated_triple": seed(9, bytes.fromhex("4010004142430033")),
        "stored": seed(5, b"\x80hello"),
        "stored_empty": seed(0, b"\x80"),
        "text": seed(len(text), compress(text)),
        "samples": seed(len(samples), compress(samples)),
        "mixed": seed(len(mixed), compress(mixed)),
        "runs": seed(5000, compress(b"A" * 5000)),
        "tight_capacity": seed(len(text) - 1, compress(text)),
        "wide_steps_tight": seed(191, compress(wide)),  # ends inside a wide step
        "copy_before_start": seed(100, bytes.fromhex("4080000010")),
        "run_cut_off": seed(100, bytes.fromhex("408000000004")),
        "control_word_cut_off": seed(100, bytes.fromhex("400000") + bytes(range(1, 17)) + b"\x80"),
        "control_word_at_end": seed(100, bytes.fromhex("400000") + bytes(range(1, 17)) + bytes(2)),
        "largest_run": seed(4111, bytes.fromhex("408000000fff41")),
        "other_flag": seed(20, bytes.fromhex("00800000000441")),
    }
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
