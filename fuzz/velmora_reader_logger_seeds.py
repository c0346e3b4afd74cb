#!/usr/bin/env python3
"""Writes the logger seeds of the velmora_reader fuzz target: Yabe and Xune setup images and
data files (file types 1, 2, 13, 14), so that the fuzzer starts inside the logger import."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "velmora_reader")

IMAGE = 4598
CHANNELS, SENSORS, GROUP_COUNT, GROUPS, TABLES, ADDRESSES = 21, 1584, 3324, 3325, 3445, 4405
SAMPLES = 5376


def name(text):
    return text.encode()[:12].ljust(12, b"\0")


def image(signature):
    b = bytearray(IMAGE)
    b[0:21] = signature.encode() + b"\x1a"
    for s in range(1, 61):
        at = SENSORS + 29 * (s - 1)
        b[at:at + 29] = name("Sensor %d" % s) + b"\0" + struct.pack("<4f", 1, 0, 0, 65535)
    for t in range(1, 11):
        at = TABLES + 96 * (t - 1)
        b[at:at + 12] = name("Table %d" % t)
        b[at + 92:at + 96] = struct.pack("<f", 1.0)
    # Channel 1 through a plain sensor, channel 25 through table 2.
    b[CHANNELS:CHANNELS + 13] = name("Oil Press") + bytes([2])
    at = CHANNELS + 13 * 24
    b[at:at + 13] = name("Water Temp") + bytes([3])
    at = SENSORS + 29
    b[at:at + 29] = name("Pressure") + b"\0" + struct.pack("<4f", 1.5, 2, 3, 4)
    at = SENSORS + 29 * 2
    b[at:at + 29] = name("Sensor 3") + b"\1" + struct.pack("<4f", 0, 2, 10, 200)
    at = TABLES + 96
    b[at:at + 12] = name("Water")
    b[at + 12:at + 18] = struct.pack("<3H", 0, 100, 200)
    b[at + 52:at + 58] = struct.pack("<3h", -10, 20, 30)
    b[at + 92:at + 96] = struct.pack("<f", 0.5)
    b[GROUP_COUNT] = 2
    b[GROUPS:GROUPS + 4] = bytes([1, 6, 25, 9])
    b[ADDRESSES:ADDRESSES + 6] = bytes([0, 0, 0, 0, 0, 0x40])
    return b


def data_file(signature):
    b = image(signature)
    # 1 s: 11 two-byte samples at 100 ms, 2 one-byte samples at 1 s; one lap marker.
    b += struct.pack(">HH", 0, 1000) + bytes([1])
    b += bytes([0x25, 0x30, 0x12, 0x09, 0x15, 0x06, 0x99, 0, 0, 0, 0x01, 0xF4])
    b += bytes(SAMPLES - len(b))
    b += bytes(range(22)) + bytes(42) + bytes([7, 8])
    return bytes(b)


SEEDS = {
    "logger_yabe_setup": bytes(image("Yabe v1.00 STUP file")),
    "logger_xune_setup": bytes(image("Xune v2.00 STUP file")),
    "logger_yabe_data": data_file("Yabe v1.00 data file"),
    "logger_xune_v1_data": data_file("Xune v1.00 data file"),
    "logger_upper_case_data": data_file("Yabe v1.01 DATA file"),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for seed, data in SEEDS.items():
        with open(os.path.join(OUT, seed), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
