#!/usr/bin/env python3
"""Writes the seed corpora of the link_replies fuzz target (programs of replies, failures and
table calls for the link's core; see fuzz/LinkReplies.cpp) and of the ecu_requests target (a
set-up and the request bytes the simulated ECU hears; see fuzz/EcuRequests.cpp)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
LINK = os.path.join(HERE, "corpus", "link_replies")
ECU = os.path.join(HERE, "corpus", "ecu_requests")

# Set-up byte of link_replies: bit 0 legacy rules, bits 1-2 log slots (0, 2, 3, 16),
# bit 3 a comms-OK poll, bit 4 low byte first.
LEGACY, SLOTS2, SLOTS3, SLOTS16, COMOK, LOW_FIRST = 1, 2, 4, 6, 8, 16


def ecu(count=1):
    """The simulated ECU answers the request on the wire, unchanged."""
    return bytes([0, 0]) * count


def ecu_changed(at, xor):
    """The ECU's answer with byte `at` changed."""
    return bytes([1, 1, at, xor])


def ecu_cut(length):
    return bytes([2, 2, length])


def raw(reply):
    return bytes([3, len(reply)]) + bytes(reply)


def raw_full(filler):
    """A reply of the full length waited for, made of the bytes that follow."""
    return bytes([3, 0xF0]) + bytes(filler)


def echo(rest):
    return bytes([4]) + bytes(rest)


def timeout():
    return bytes([5, 0])


def line_event(errors=False):
    return bytes([5, 0x81 if errors else 1])


def read_failed():
    return bytes([5, 2])


def write_failed():
    return bytes([5, 3])


def call(what, window=1, *args):
    return bytes([6, what, window, *args])


def add_read(frame, rate_class, key, window=1):
    return call(0, window, frame, rate_class & 0xFF, key)


def clear_read(frame, rate_class, key, window=1):
    return call(1, window, frame, rate_class & 0xFF, key)


def add_command(word, address, value, extra, key):
    return call(2, 1, word, address, value, extra, key)


def add_query(data, reply_length, key=7):
    return call(4, 1, len(data), reply_length) + bytes(data) + bytes([key])


def start_dump(selector, options=0):
    return call(10, 2, selector, options)


def start_isp(selector, count, size, rate=0):
    return call(13, 3, selector, count, size, rate)


LINK_SEEDS = {
    "reads": bytes([0]) + ecu(2) + add_read(0, 0, 1) + add_read(1, 2, 2) + ecu(40),
    "reads_legacy": bytes([LEGACY]) + ecu(2) + add_read(0, 0, 1) + add_read(2, 9, 2) + ecu(30)
    + clear_read(2, 9, 2) + ecu(4),
    "log_block": bytes([SLOTS3 | LOW_FIRST]) + ecu(1) + add_read(0, 0, 1) + add_read(1, 0, 2)
    + add_read(2, 1, 3) + ecu(30) + ecu_changed(0, 0x20) + ecu(4),
    "commands_and_queries": bytes([0]) + ecu(2) + add_command(0, 0x10, 5, 0, 1)
    + add_query([0xC1, 0x10], 4) + add_query([0xC1, 0x11], 0) + echo([0, 9]) + ecu(6)
    + raw([0xFF, 0xFF, 0xFF, 0xFF]) + ecu(3),
    "comok": bytes([COMOK]) + ecu(3) + raw([0xC1, 0x50, 0, 1]) + ecu(4) + add_read(0, 0, 1)
    + ecu(6),
    "dump": bytes([0]) + ecu(2) + start_dump(0x4F) + ecu(8),
    "dump_faults": bytes([0]) + ecu(2) + start_dump(0x4F, 0x20) + ecu(2) + ecu_changed(7, 1)
    + timeout() + ecu(2) + line_event(True) + ecu(6),
    "dump_legacy_timeout": bytes([LEGACY]) + ecu(2) + start_dump(0x4F) + ecu(2) + timeout()
    + ecu(6),
    "dump_blank": bytes([0]) + ecu(2) + start_dump(0x40, 0x21) + ecu(8),
    "dump_size_refused": bytes([0]) + ecu(2) + start_dump(0x41) + raw([0, 33, 0, 0])
    + raw([0xFF, 0xFF, 0xFF, 0xFF]) + ecu(4) + write_failed(),
    "isp": bytes([0]) + ecu(2) + start_isp(0x55, 2, 16) + ecu(8),
    "isp_legacy": bytes([LEGACY]) + ecu(2) + start_isp(0x52, 3, 8, 1) + ecu(2) + timeout()
    + ecu(2) + read_failed() + ecu(8),
    "isp_answers": bytes([0]) + ecu(2) + start_isp(0x50, 1, 4) + ecu(2) + raw([ord("f")])
    + raw([ord("X")]) + ecu(2),
    "baud_search": bytes([0]) + raw([1, 2]) * 12 + timeout() * 6 + ecu(4),
    "garbage": bytes([SLOTS16]) + raw_full(range(40)) + echo([1, 2, 3]) + ecu_cut(1)
    + call(5, 1, 1, 0, 5) + call(19, 1, SLOTS2) + ecu(5),
}


def ecu_setup(flags=0, log_high=0x02, log_low=0x00, slots=3, dump_len=80, selector=0x4F,
              isp_size=16, rest=None):
    s = bytes([flags, log_high, log_low, slots, dump_len, selector, isp_size])
    s += bytes(rest if rest is not None else [0] * 9)
    return s


ECU_SEEDS = {
    "polls_reads_writes": ecu_setup() + bytes([0xDF, 0x00, 0xC1, 0x10, 0xE1, 0x20,
                                               0x81, 0x10, 0x00, 0x05, 0x60, 0x62]),
    "dump": ecu_setup() + bytes([0x4F]) + b"GGfGZ" + bytes([0x4F]) + b"GX",
    "isp": ecu_setup(isp_size=4) + bytes([0x55, 0, 0, 2]) + b"G"
    + bytes([1, 2, 3, 4, 10]) + bytes([5, 6, 7, 8, 26]),
    "password_and_region": ecu_setup(flags=0x06, rest=[8, 64, 4, 8, 16, 0, 0, 0, 0])
    + bytes([0x81, 0x10, 0, 1, 0x81, 0x11, 0, 2, 0xC1, 0x08, 0x81, 0x01, 0, 9]),
    "faults": ecu_setup(flags=0x08, rest=[0, 0, 0, 0, 0, 0x80 | (1 << 3), 2, 0, 0])
    + bytes([0xC1, 0x10, 0xC1, 0x10, 0xDF, 0x00]),
    "garbage": ecu_setup(flags=0x31) + bytes(range(0, 256, 3)),
}


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write(LINK, LINK_SEEDS)
    write(ECU, ECU_SEEDS)
