#!/usr/bin/env python3
"""Generates base/unicode_tables.h and base/unicode_tables.cc from the Unicode Character Database.

The input is Debian's unicode-data package (/usr/share/unicode). The output is committed; the test
`unicode_tables_current` runs this script with --check, which fails when the committed files differ
from what the installed database gives.

Usage: gen_unicode_tables.py [--ucd DIR] [--out DIR] [--check]
"""

import argparse
import os
import re
import sys

MAX_CP = 0x10FFFF

# Property bits, one byte per code point; base/unicode.h reads them.
DECIMAL_DIGIT = 0x01
LETTER = 0x02
MARK = 0x04
CONNECTOR = 0x08
WHITE_SPACE = 0x10
CASED = 0x20
CASE_IGNORABLE = 0x40
CHANGES_CASE = 0x80


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def parse_range(text):
    if ".." in text:
        a, b = text.split("..")
        return int(a, 16), int(b, 16)
    return int(text, 16), int(text, 16)


def cps(text):
    return [int(x, 16) for x in text.split()]


def version_of(path):
    with open(path, encoding="utf-8") as f:
        m = re.match(r"#\s*\S+-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not m:
        sys.exit(f"gen_unicode_tables: no version line in {path}")
    return m.group(1)


def load(ucd):
    general = {}
    simple_lower, simple_upper = {}, {}
    first = None
    for f in data_lines(os.path.join(ucd, "UnicodeData.txt")):
        cp, name, gc = int(f[0], 16), f[1], f[2]
        if name.endswith(", First>"):
            first = cp
            continue
        if name.endswith(", Last>"):
            for c in range(first, cp + 1):
                general[c] = gc
            first = None
            continue
        general[cp] = gc
        if f[13]:
            simple_lower[cp] = int(f[13], 16)
        if f[12]:
            simple_upper[cp] = int(f[12], 16)

    white_space = set()
    for f in data_lines(os.path.join(ucd, "PropList.txt")):
        if f[1] == "White_Space":
            a, b = parse_range(f[0])
            white_space.update(range(a, b + 1))

    cased, ignorable = set(), set()
    for f in data_lines(os.path.join(ucd, "DerivedCoreProperties.txt")):
        if f[1] in ("Cased", "Case_Ignorable"):
            a, b = parse_range(f[0])
            (cased if f[1] == "Cased" else ignorable).update(range(a, b + 1))

    fold = {}
    for f in data_lines(os.path.join(ucd, "CaseFolding.txt")):
        if f[1] in ("C", "S"):
            fold[int(f[0], 16)] = int(f[2], 16)

    # Unconditional entries only; the one context the system honours (Final_Sigma) is coded by hand.
    special_lower, special_upper = {}, {}
    for f in data_lines(os.path.join(ucd, "SpecialCasing.txt")):
        if len(f) > 4 and f[4]:
            continue
        cp = int(f[0], 16)
        lower, upper = cps(f[1]), cps(f[3])
        if lower != [cp] and len(lower) > 1:
            special_lower[cp] = lower
        if upper != [cp] and len(upper) > 1:
            special_upper[cp] = upper

    version = version_of(os.path.join(ucd, "CaseFolding.txt"))
    for name in ("SpecialCasing.txt", "DerivedCoreProperties.txt", "PropList.txt"):
        if version_of(os.path.join(ucd, name)) != version:
            sys.exit(f"gen_unicode_tables: {name} is not of Unicode {version}")
    return dict(general=general, lower=simple_lower, upper=simple_upper, white_space=white_space,
                cased=cased, ignorable=ignorable, fold=fold, special_lower=special_lower,
                special_upper=special_upper, version=version)


def orbits(fold):
    """Each code point that shares its simple case folding with another, mapped to the next one of
    its class in ascending order (the largest back to the smallest)."""
    classes = {}
    for c, f in fold.items():
        classes.setdefault(f, {f}).add(c)
    nxt = {}
    for members in classes.values():
        ordered = sorted(members)
        if len(ordered) < 2:
            continue
        for i, c in enumerate(ordered):
            nxt[c] = ordered[(i + 1) % len(ordered)]
    return nxt


def properties(db, orbit):
    props = bytearray(MAX_CP + 1)
    for c, gc in db["general"].items():
        if gc == "Nd":
            props[c] |= DECIMAL_DIGIT
        if gc[0] == "L":
            props[c] |= LETTER
        if gc[0] == "M":
            props[c] |= MARK
        if gc == "Pc":
            props[c] |= CONNECTOR
    for c in db["white_space"]:
        props[c] |= WHITE_SPACE
    for c in db["cased"]:
        props[c] |= CASED
    for c in db["ignorable"]:
        props[c] |= CASE_IGNORABLE
    for table in ("lower", "upper", "fold", "special_lower", "special_upper"):
        for c in db[table]:
            props[c] |= CHANGES_CASE
    for c in orbit:
        props[c] |= CHANGES_CASE
    return props


def case_records(db):
    """The distinct case behaviours (lower, upper and fold deltas, special flags; the first is
    "none") and, for every code point, the index of its behaviour."""
    records = [(0, 0, 0, 0)]
    index_of = {records[0]: 0}
    per_cp = bytearray(MAX_CP + 1)
    keys = set(db["lower"]) | set(db["upper"]) | set(db["fold"]) | set(db["special_lower"]) | set(db["special_upper"])
    for c in sorted(keys):
        special = (1 if c in db["special_lower"] else 0) | (2 if c in db["special_upper"] else 0)
        rec = (db["lower"].get(c, c) - c, db["upper"].get(c, c) - c, db["fold"].get(c, c) - c, special)
        if rec not in index_of:
            index_of[rec] = len(records)
            records.append(rec)
        per_cp[c] = index_of[rec]
    if len(records) > 256:
        sys.exit("gen_unicode_tables: more than 256 case behaviours; widen the case table")
    return records, per_cp


def two_stage(props):
    """The smallest two-stage split of a byte per code point: (shift, stage1, stage2)."""
    best = None
    for shift in range(5, 11):
        size = 1 << shift
        blocks, stage1, stage2 = {}, [], bytearray()
        for start in range(0, MAX_CP + 1, size):
            block = bytes(props[start:start + size])
            if block not in blocks:
                blocks[block] = len(blocks)
                stage2 += block
            stage1.append(blocks[block])
        cost = len(stage1) * (1 if len(blocks) <= 256 else 2) + len(stage2)
        if best is None or cost < best[0]:
            best = (cost, shift, stage1, stage2)
    return best[1], best[2], best[3]


def rows(items, per_line, fmt):
    out = []
    for i in range(0, len(items), per_line):
        out.append("    " + " ".join(fmt(x) for x in items[i:i + per_line]))
    return "\n".join(out)


HEADER = """// Generated by tools/gen_unicode_tables.py from the Unicode Character Database {version}
// (Debian's unicode-data). Do not edit; run the generator instead.
// clang-format off
"""


def render(db):
    orbit = orbits(db["fold"])
    props = properties(db, orbit)
    shift, stage1, stage2 = two_stage(props)
    stage1_type = "std::uint8_t" if max(stage1) < 256 else "std::uint16_t"
    records, per_cp = case_records(db)
    case_shift, case1, case2 = two_stage(per_cp)
    case1_type = "std::uint8_t" if max(case1) < 256 else "std::uint16_t"
    max_special = max(len(v) for v in list(db["special_lower"].values()) + list(db["special_upper"].values()))

    h = HEADER.format(version=db["version"]) + f"""//
// Internal to base/unicode.cc and base/unicode.h: the property byte and the case behaviour of every
// code point in two-stage tables, and the longer case mappings and the case variants as arrays
// sorted by code point for binary search.
#pragma once

#include <cstddef>
#include <cstdint>

namespace selk::base::unicode_tables {{

inline constexpr char kUnicodeVersion[] = "{db['version']}";

inline constexpr std::uint8_t kDecimalDigit = 0x{DECIMAL_DIGIT:02x};
inline constexpr std::uint8_t kLetter = 0x{LETTER:02x};
inline constexpr std::uint8_t kMark = 0x{MARK:02x};
inline constexpr std::uint8_t kConnectorPunctuation = 0x{CONNECTOR:02x};
inline constexpr std::uint8_t kWhiteSpace = 0x{WHITE_SPACE:02x};
inline constexpr std::uint8_t kCased = 0x{CASED:02x};
inline constexpr std::uint8_t kCaseIgnorable = 0x{CASE_IGNORABLE:02x};
// Set when any case mapping, folding or case variant of the code point differs from it.
inline constexpr std::uint8_t kChangesCase = 0x{CHANGES_CASE:02x};

inline constexpr unsigned kStageShift = {shift};
inline constexpr char32_t kMaxCodePoint = 0x{MAX_CP:X};
extern const {stage1_type} kStage1[{len(stage1)}];
extern const std::uint8_t kStage2[{len(stage2)}];

inline std::uint8_t properties(char32_t c) {{
  if (c > kMaxCodePoint) return 0;
  return kStage2[(std::size_t{{kStage1[c >> kStageShift]}} << kStageShift) | (c & ((1u << kStageShift) - 1))];
}}

// How a code point changes case: its simple lower-case, upper-case and folding as differences
// from it, and whether SpecialCasing.txt gives it a longer lower (kSpecialLowerFlag) or upper
// (kSpecialUpperFlag) mapping.
struct CaseRecord {{
  std::int32_t lower;
  std::int32_t upper;
  std::int32_t fold;
  std::uint8_t special;
}};
inline constexpr std::uint8_t kSpecialLowerFlag = 1;
inline constexpr std::uint8_t kSpecialUpperFlag = 2;

inline constexpr unsigned kCaseStageShift = {case_shift};
extern const {case1_type} kCaseStage1[{len(case1)}];
extern const std::uint8_t kCaseStage2[{len(case2)}];
extern const CaseRecord kCaseRecords[{len(records)}];

inline const CaseRecord& case_record(char32_t c) {{
  if (c > kMaxCodePoint) return kCaseRecords[0];
  return kCaseRecords[kCaseStage2[(std::size_t{{kCaseStage1[c >> kCaseStageShift]}} << kCaseStageShift) |
                                  (c & ((1u << kCaseStageShift) - 1))]];
}}

struct Mapping {{
  char32_t from;
  char32_t to;
}};

inline constexpr std::size_t kMaxSpecialLength = {max_special};
struct SpecialMapping {{
  char32_t from;
  char32_t to[kMaxSpecialLength];  // unused places are 0
}};

// The next code point with the same simple case folding, cycling through each such class.
extern const Mapping kCaseVariant[{len(orbit)}];
extern const SpecialMapping kSpecialLower[{len(db['special_lower'])}];
extern const SpecialMapping kSpecialUpper[{len(db['special_upper'])}];

}}  // namespace selk::base::unicode_tables
"""

    def mapping(name, table):
        items = sorted(table.items())
        body = rows(items, 4, lambda kv: f"{{0x{kv[0]:04X}, 0x{kv[1]:04X}}},")
        return f"const Mapping {name}[{len(items)}] = {{\n{body}\n}};\n"

    def special(name, table):
        items = sorted(table.items())

        def one(kv):
            to = kv[1] + [0] * (max_special - len(kv[1]))
            return "{0x%04X, {%s}}," % (kv[0], ", ".join(f"0x{x:04X}" for x in to))

        body = rows(items, 2, one)
        return f"const SpecialMapping {name}[{len(items)}] = {{\n{body}\n}};\n"

    cc = HEADER.format(version=db["version"]) + f"""#include "base/unicode_tables.h"

namespace selk::base::unicode_tables {{

const {stage1_type} kStage1[{len(stage1)}] = {{
{rows(stage1, 16, lambda x: f"{x},")}
}};

const std::uint8_t kStage2[{len(stage2)}] = {{
{rows(list(stage2), 16, lambda x: f"0x{x:02x},")}
}};

const {case1_type} kCaseStage1[{len(case1)}] = {{
{rows(case1, 16, lambda x: f"{x},")}
}};

const std::uint8_t kCaseStage2[{len(case2)}] = {{
{rows(list(case2), 16, lambda x: f"{x},")}
}};

const CaseRecord kCaseRecords[{len(records)}] = {{
{rows(records, 4, lambda r: f"{{{r[0]}, {r[1]}, {r[2]}, {r[3]}}},")}
}};

{mapping("kCaseVariant", orbit)}
{special("kSpecialLower", db["special_lower"])}
{special("kSpecialUpper", db["special_upper"])}
}}  // namespace selk::base::unicode_tables
"""
    return h, cc


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--ucd", default="/usr/share/unicode")
    ap.add_argument("--out", default=os.path.join(here, "..", "base"))
    ap.add_argument("--check", action="store_true", help="fail when the committed files are not current")
    args = ap.parse_args()
    if not os.path.isfile(os.path.join(args.ucd, "UnicodeData.txt")):
        sys.exit(f"gen_unicode_tables: no UnicodeData.txt in {args.ucd} (install Debian's unicode-data)")
    h, cc = render(load(args.ucd))
    stale = []
    for name, text in (("unicode_tables.h", h), ("unicode_tables.cc", cc)):
        path = os.path.join(args.out, name)
        if args.check:
            try:
                with open(path, encoding="utf-8") as f:
                    current = f.read()
            except FileNotFoundError:
                current = None
            if current != text:
                stale.append(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if stale:
        print("gen_unicode_tables: not current, run tools/gen_unicode_tables.py: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
