#!/usr/bin/env python3
"""Writes the seed corpus of the export_writers fuzz target: the reader target's sessions (the
structured files and logger setups and data files of velmora_seeds.py and
velmora_reader_logger_seeds.py) and small structured sessions holding the items each writer
starts from (a logger setup, a display setup with a page, Zoki logger items). The target takes
its format from an input's first byte: each session is written once for each of the ten
formats ("<name>.<n>")."""
import os

import velmora_reader_logger_seeds as logger
import velmora_seeds as velmora
from velmora_seeds import SIG, block, text, typ, u16, u32

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "export_writers")


def fixed32(ident, v):
    return u16(ident) + u32(v)


def fixed16(ident, v):
    return u16(ident) + u16(v)


# A root with a display setup (type 5) of one page (105) with one field (109), a standard
# channel (100) with its address (1015), and a Zoki logger (3) with two channels and a rate
# group (133).
DISPLAY = (SIG + block(typ(5, 1), typ(100, 1))
           + block(typ(105, 1), text(1002, "Display")) + block(typ(109, 1), text(1002, "Page 1"))
           + block(text(1002, "RPM"), fixed16(1052, 1)) + block(text(1002, "RPM"), fixed32(1015, 0x10)))
ZOKI = (SIG + block(typ(3, 1)) + block(typ(100, 2), typ(133, 1), text(1002, "Zoki"))
        + block(text(1002, "RPM"), fixed32(1015, 0x10)) + block(text(1002, "TPS"), fixed32(1015, 0x12))
        + block(fixed16(1052, 10), text(1002, "10 Hz")))
SETUP = (SIG + block(typ(2, 1)) + block(typ(100, 1), typ(101, 1), text(1002, "Setup"))
         + block(text(1002, "Oil"), fixed32(1015, 0x20)) + block(text(1002, "Sensor")))

# Six logger and display formats, then the four Zoki card exports.
FORMATS = 10

SEEDS = dict(velmora.SEEDS)
SEEDS.update(logger.SEEDS)
SEEDS.update({"display_setup": DISPLAY, "zoki_logger": ZOKI, "logger_setup_items": SETUP})


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        for choice in range(FORMATS):
            with open(os.path.join(OUT, "%s.%d" % (name, choice)), "wb") as f:
                f.write(bytes([choice]) + data)


if __name__ == "__main__":
    main()
