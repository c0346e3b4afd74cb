#!/usr/bin/env python3
"""Writes the seed corpus of the clipboard_formula fuzz target: grids as spreadsheets and
the editors write them, broken grids, and formulas from the simple to the odd."""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "clipboard_formula")

SEEDS = {
    "grid_crlf": "3\t4\r\n1\t2",
    "grid_lf_final": "1\t2\n3\t4\n",
    "grid_exponent": "1E-6\t-2.5\r\n1.5E20\t0.333333333333333\r\n",
    "grid_comma": "1,5\t2,25\n3\t4",
    "grid_trailing": "7 \t8\x01\r\n9\t10  ",
    "grid_single": "1.5",
    "broken_short_line": "1\t2\r\n3\r\n",
    "broken_header": "rpm\tload\n1\t2",
    "broken_empty_cell": "1\t\t2",
    "formula_plain": "x*2+1",
    "formula_hex": "$1F mult x;comment",
    "formula_odd": "10*-2--x/0",
    "formula_brackets": "{(x+1)*(x-1)}/(2",
    "formula_deep": "(" * 300 + "x",
    "formula_long_name": "a" * 100 + "_1*x",
}

os.makedirs(OUT, exist_ok=True)
for name, text in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(text.encode("latin-1"))
