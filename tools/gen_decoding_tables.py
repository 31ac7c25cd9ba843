#!/usr/bin/python3
"""Generates the tables of the Japanese text decoders and the test vector that checks them.

The decoders must agree exactly with Python's standard codecs shift_jis, cp932, euc_jp and
iso2022_jp (errors='strict'), which implement the published mapping tables. This script asks
those codecs about every byte and byte pair (and, for EUC-JP, every 0x8F triple) and writes:

  src/read/text_decoding_tables.cpp     the flat lookup tables declared in src/read/text_decoding_tables.h
  tests/fixtures/decoding/*.vec    the test vector: Python's result for every 1- and 2-byte
                                   sequence of each codec, the 3-byte JIS X 0212 space of
                                   EUC-JP, ISO-2022-JP sequences after each designation, and
                                   fixed pseudo-random sequences that exercise sequence
                                   boundaries and the ISO-2022-JP escape handling

Both outputs are committed; the build needs no Python. Regenerate from the repository root with
Debian's own interpreter (any Python 3.11 gives the same result; the output is deterministic):

    /usr/bin/python3 tools/gen_decoding_tables.py

Test vector format (all counts little-endian). A file is a series of sections until its end:
  'E' prefix_len:u8 prefix:bytes suffix_len:u8 records...
      one record for every suffix of suffix_len bytes, in increasing byte order; the input of
      a record is prefix + suffix
  'L' count:u32 then count times: input_len:u8 input:bytes record
A record is one byte 0xFF when the codec rejects the input, otherwise the length of the
decoded UTF-8 text (below 0xFF) followed by that text.
"""

import itertools
import pathlib
import random
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLES_CPP = ROOT / "src" / "read" / "text_decoding_tables.cpp"
VECTOR_DIR = ROOT / "tests" / "fixtures" / "decoding"

INVALID_BYTE = 0xFFFF
LEAD_OF_TWO = 0xFFFE
LEAD_OF_THREE = 0xFFFD
NO_ROW = 0xFF
ESC = 0x1B


def decode(codec, data):
    """Python's strict result: the text, or None when the codec rejects the bytes."""
    try:
        return data.decode(codec, "strict")
    except UnicodeDecodeError:
        return None


def single_char(text):
    """The code point of a one-character text, else None."""
    if text is None or len(text) != 1:
        return None
    return ord(text)


# --- tables ---------------------------------------------------------------------------------


def pair_table(name, cell_of):
    """A PairTable from cell_of(lead, trail) -> code point or None, over all byte pairs."""
    rows = {}
    for lead in range(256):
        row = {t: cell_of(lead, t) for t in range(256)}
        row = {t: cp for t, cp in row.items() if cp is not None}
        if row:
            rows[lead] = row
    trails = [t for row in rows.values() for t in row]
    first, last = min(trails), max(trails)
    assert len(rows) < NO_ROW
    row_of_lead = [NO_ROW] * 256
    cells = []
    for index, lead in enumerate(sorted(rows)):
        row_of_lead[lead] = index
        for trail in range(first, last + 1):
            cp = rows[lead].get(trail, 0)
            assert cp == 0 or 0 < cp < LEAD_OF_THREE, (name, lead, trail, cp)
            cells.append(cp)
    return {"name": name, "row_of_lead": row_of_lead, "first": first, "last": last,
            "cells": cells}


def multibyte_table(codec):
    """First-byte meanings and pair tables of a stateless multi-byte codec."""
    first_byte = []
    for b in range(256):
        cp = single_char(decode(codec, bytes([b])))
        if cp is not None:
            assert cp < LEAD_OF_THREE
            # A byte that decodes alone must decode alone before any other byte.
            for t in range(256):
                pair = decode(codec, bytes([b, t]))
                alone = decode(codec, bytes([t]))
                assert pair == (None if alone is None else chr(cp) + alone), (codec, b, t)
            first_byte.append(cp)
        elif any(single_char(decode(codec, bytes([b, t]))) is not None for t in range(256)):
            first_byte.append(LEAD_OF_TWO)
        elif any(single_char(decode(codec, bytes([b, x, y]))) is not None
                 for x, y in itertools.product(range(256), repeat=2)):
            first_byte.append(LEAD_OF_THREE)
        else:
            first_byte.append(INVALID_BYTE)

    def pair_cell(lead, trail):
        if first_byte[lead] != LEAD_OF_TWO:
            return None
        return single_char(decode(codec, bytes([lead, trail])))

    pairs = pair_table(codec + "_pairs", pair_cell)
    leads_of_three = [b for b in range(256) if first_byte[b] == LEAD_OF_THREE]
    assert len(leads_of_three) <= 1
    after_three = None
    if leads_of_three:
        lead = leads_of_three[0]
        after_three = pair_table(
            codec + "_after_lead_of_three",
            lambda x, y: single_char(decode(codec, bytes([lead, x, y]))))
    return {"name": codec, "first_byte": first_byte, "pairs": pairs, "after_three": after_three}


def iso2022_tables():
    """The JIS X 0208 pair table and the JIS X 0201 Roman set of iso2022_jp."""
    codec = "iso2022_jp"

    def kanji_cell(designation):
        def cell(c1, c2):
            # Bytes below 0x20 and from 0x80 never reach the double-byte set.
            if c1 < 0x20 or c1 >= 0x80:
                return None
            return single_char(decode(codec, designation + bytes([c1, c2])))
        return cell

    jisx0208 = pair_table("iso2022_jp_jisx0208", kanji_cell(b"\x1b$B"))
    assert jisx0208 == pair_table("iso2022_jp_jisx0208", kanji_cell(b"\x1b$@"))
    roman = []
    for b in range(128):
        if b < 0x20:
            roman.append(b)  # controls pass through in every set (see the decoder)
        else:
            cp = single_char(decode(codec, b"\x1b(J" + bytes([b])))
            assert cp is not None
            roman.append(cp)
    return jisx0208, roman


def c_array(ctype, name, values, per_line=12, width=4):
    lines = [f"const {ctype} {name}[{len(values)}] = {{"]
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append("    " + " ".join(f"0x{v:0{width}X}," for v in chunk))
    lines.append("};")
    return "\n".join(lines)


def c_pair_table(table):
    name = table["name"]
    parts = [
        c_array("std::uint8_t", name + "_rows", table["row_of_lead"], per_line=16, width=2),
        c_array("std::uint16_t", name + "_cells", table["cells"]),
    ]
    init = (f"{{{name}_rows, 0x{table['first']:02X}, 0x{table['last']:02X}, {name}_cells}}")
    return parts, init


def write_tables_cpp(tables, jisx0208, roman):
    out = [
        "// Generated by tools/gen_decoding_tables.py from Python's codecs; do not edit.",
        "// clang-format off",
        '#include "read/text_decoding_tables.h"',
        "",
        "namespace qm::decoding_tables {",
        "namespace {",
        "",
    ]
    definitions = []
    for table in tables:
        name = table["name"]
        out.append(c_array("std::uint16_t", name + "_first_byte", table["first_byte"]))
        out.append("")
        parts, pairs_init = c_pair_table(table["pairs"])
        out.extend(parts)
        out.append("")
        three = "nullptr"
        if table["after_three"]:
            parts, three_init = c_pair_table(table["after_three"])
            out.extend(parts)
            out.append(f"const PairTable {name}_three = {three_init};")
            out.append("")
            three = f"&{name}_three"
        definitions.append(f"const MultiByteTable {name} = "
                           f"{{{name}_first_byte, {pairs_init}, {three}}};")
    parts, jis_init = c_pair_table(jisx0208)
    out.extend(parts)
    out.append("")
    out.append("} // namespace")
    out.append("")
    out.extend(definitions)
    out.append(f"const PairTable iso2022_jp_jisx0208 = {jis_init};")
    out.append(c_array("std::uint16_t", "iso2022_jp_roman", roman))
    out.append("")
    out.append("} // namespace qm::decoding_tables")
    TABLES_CPP.write_text("\n".join(out) + "\n", encoding="ascii")


# --- test vector ----------------------------------------------------------------------------


def record(codec, data):
    text = decode(codec, data)
    if text is None:
        return b"\xff"
    encoded = text.encode("utf-8")
    assert len(encoded) < 0xFF
    return bytes([len(encoded)]) + encoded


def enumerated(codec, prefix, suffix_len):
    out = bytearray(b"E" + bytes([len(prefix)]) + prefix + bytes([suffix_len]))
    for suffix in itertools.product(range(256), repeat=suffix_len):
        out += record(codec, prefix + bytes(suffix))
    return bytes(out)


def listed(codec, inputs):
    out = bytearray(b"L" + struct.pack("<I", len(inputs)))
    for data in inputs:
        assert len(data) < 256
        out += bytes([len(data)]) + data + record(codec, data)
    return bytes(out)


def random_byte_sequences(rng, pool, count, max_len):
    return [bytes(rng.choice(pool) for _ in range(rng.randint(1, max_len)))
            for _ in range(count)]


def random_token_sequences(rng, tokens, count, max_tokens):
    return [b"".join(rng.choice(tokens) for _ in range(rng.randint(1, max_tokens)))
            for _ in range(count)]


def interesting_bytes(codec):
    """Bytes that start or end sequences differently, weighted towards the multi-byte ones."""
    pool = [0x00, 0x0A, 0x0D, 0x20, 0x41, 0x5C, 0x7E, 0x7F]
    pool += list(range(0x80, 0x100)) * 2
    if codec == "euc_jp":
        pool += [0x8E, 0x8F] * 40
    return pool


ISO2022_TOKENS = [bytes([b]) for b in b"\x1b()$.&@BJDAIN\n\r\x0e\x0f !0$%4\\~\x7f"] + [
    b"\x80", b"\xe9", b"\x1b$B", b"\x1b$@", b"\x1b(B", b"\x1b(J", b"\x1b(I", b"\x1b$(B",
    b"\x1b$)B", b"\x1b$(D", b"\x1b)J", b"\x1b&@\x1b$B", b"\x1b&@", b"\x1b[", b"\x1b[1m",
    b"\x1bN", b"\x1b$A", b"0!", b"$\"", b"!@", b"F|", b"t&", b"(!",
]


def write_vectors():
    rng = random.Random(20261220)
    VECTOR_DIR.mkdir(parents=True, exist_ok=True)
    sections = {
        "utf_8": [enumerated("utf_8", b"", 1), enumerated("utf_8", b"", 2),
                  listed("utf_8", random_byte_sequences(
                      rng, [0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                            0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF], 20000, 6))],
    }
    for codec in ("shift_jis", "cp932", "euc_jp"):
        sections[codec] = [enumerated(codec, b"", 1), enumerated(codec, b"", 2)]
        if codec == "euc_jp":
            sections[codec].append(enumerated(codec, b"\x8f", 2))
        sections[codec].append(
            listed(codec, random_byte_sequences(rng, interesting_bytes(codec), 20000, 9)))
    iso = "iso2022_jp"
    sections[iso] = [enumerated(iso, b"", 1), enumerated(iso, b"", 2)]
    for designation in (b"\x1b$B", b"\x1b$@", b"\x1b(J", b"\x1b&@\x1b$B"):
        sections[iso].append(enumerated(iso, designation, 1))
        sections[iso].append(enumerated(iso, designation, 2))
    sections[iso].append(enumerated(iso, b"\x1b", 2))
    for start in (b"\x1b$", b"\x1b(", b"\x1b$(", b"\x1b&"):
        sections[iso].append(enumerated(iso, start, 2))
    sections[iso].append(listed(iso, random_token_sequences(rng, ISO2022_TOKENS, 40000, 10)))
    for codec, parts in sections.items():
        (VECTOR_DIR / f"{codec}.vec").write_bytes(b"".join(parts))


def main():
    if sys.version_info < (3, 8):
        sys.exit("needs Python 3.8 or later")
    tables = [multibyte_table(codec) for codec in ("shift_jis", "cp932", "euc_jp")]
    jisx0208, roman = iso2022_tables()
    write_tables_cpp(tables, jisx0208, roman)
    write_vectors()


if __name__ == "__main__":
    main()
