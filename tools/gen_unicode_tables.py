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
    combining, decomposition = {}, {}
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
        if f[3] != "0":
            combining[cp] = int(f[3])
        if f[5] and not f[5].startswith("<"):
            decomposition[cp] = cps(f[5])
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

    nfc_not_yes, excluded = set(), set()
    for f in data_lines(os.path.join(ucd, "DerivedNormalizationProps.txt")):
        if f[1] == "NFC_QC" and f[2] in ("N", "M"):
            a, b = parse_range(f[0])
            nfc_not_yes.update(range(a, b + 1))
        if f[1] == "Full_Composition_Exclusion":
            a, b = parse_range(f[0])
            excluded.update(range(a, b + 1))

    version = version_of(os.path.join(ucd, "CaseFolding.txt"))
    for name in ("SpecialCasing.txt", "DerivedCoreProperties.txt", "PropList.txt",
                 "DerivedNormalizationProps.txt"):
        if version_of(os.path.join(ucd, name)) != version:
            sys.exit(f"gen_unicode_tables: {name} is not of Unicode {version}")
    return dict(general=general, lower=simple_lower, upper=simple_upper, white_space=white_space,
                cased=cased, ignorable=ignorable, fold=fold, special_lower=special_lower,
                special_upper=special_upper, combining=combining, decomposition=decomposition,
                nfc_not_yes=nfc_not_yes, excluded=excluded, version=version)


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


# General categories in the order of base::GeneralCategory; unassigned code points are Cn (0).
CATEGORIES = ["Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
              "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co"]
# Set in the category byte when the code point's NFC quick check is not Yes (it may compose with
# what precedes it, or it never stays as it is).
NFC_NOT_YES = 0x80


def category_bytes(db):
    index = {name: i for i, name in enumerate(CATEGORIES)}
    out = bytearray(MAX_CP + 1)
    for c, gc in db["general"].items():
        out[c] = index[gc]
    for c in db["nfc_not_yes"]:
        out[c] |= NFC_NOT_YES
    return out


def combining_bytes(db):
    out = bytearray(MAX_CP + 1)
    for c, ccc in db["combining"].items():
        out[c] = ccc
    return out


def full_decompositions(db):
    """Every canonical decomposition expanded until no part decomposes further (Hangul syllables
    are left to code)."""
    table = db["decomposition"]

    def expand(c):
        if c not in table:
            return [c]
        return [x for part in table[c] for x in expand(part)]

    return {c: expand(c) for c in table}


def compositions(db):
    """The primary composites: (first, second) -> composite for every two-part canonical
    decomposition whose composite is not excluded from composition."""
    out = {}
    for c, parts in db["decomposition"].items():
        if len(parts) == 2 and c not in db["excluded"]:
            out[(parts[0], parts[1])] = c
    return out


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
    cat_shift, cat1, cat2 = two_stage(category_bytes(db))
    cat1_type = "std::uint8_t" if max(cat1) < 256 else "std::uint16_t"
    ccc_shift, ccc1, ccc2 = two_stage(combining_bytes(db))
    ccc1_type = "std::uint8_t" if max(ccc1) < 256 else "std::uint16_t"
    decomp = sorted(full_decompositions(db).items())
    pool, decomp_entries = [], []
    for c, parts in decomp:
        decomp_entries.append((c, len(pool), len(parts)))
        pool += parts
    max_decomp = max(len(parts) for _, parts in decomp)
    comps = sorted(compositions(db).items())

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

// The general category (the index of base::GeneralCategory) of every code point, with
// kNfcNotYes set where the NFC quick check is No or Maybe.
inline constexpr std::uint8_t kNfcNotYes = 0x{NFC_NOT_YES:02x};
inline constexpr unsigned kCategoryStageShift = {cat_shift};
extern const {cat1_type} kCategoryStage1[{len(cat1)}];
extern const std::uint8_t kCategoryStage2[{len(cat2)}];

inline std::uint8_t category_byte(char32_t c) {{
  if (c > kMaxCodePoint) return 0;
  return kCategoryStage2[(std::size_t{{kCategoryStage1[c >> kCategoryStageShift]}} << kCategoryStageShift) |
                         (c & ((1u << kCategoryStageShift) - 1))];
}}

// The canonical combining class of every code point.
inline constexpr unsigned kCombiningStageShift = {ccc_shift};
extern const {ccc1_type} kCombiningStage1[{len(ccc1)}];
extern const std::uint8_t kCombiningStage2[{len(ccc2)}];

inline std::uint8_t combining_class(char32_t c) {{
  if (c > kMaxCodePoint) return 0;
  return kCombiningStage2[(std::size_t{{kCombiningStage1[c >> kCombiningStageShift]}} << kCombiningStageShift) |
                          (c & ((1u << kCombiningStageShift) - 1))];
}}

// Full canonical decompositions (Hangul syllables excepted), sorted by code point: `length` code
// points of kDecompositionPool from `offset`.
struct Decomposition {{
  char32_t from;
  std::uint16_t offset;
  std::uint8_t length;
}};
inline constexpr std::size_t kMaxDecompositionLength = {max_decomp};
extern const Decomposition kDecompositions[{len(decomp_entries)}];
extern const char32_t kDecompositionPool[{len(pool)}];

// The primary composites (Hangul syllables excepted), sorted by first and then second code point.
struct Composition {{
  char32_t first;
  char32_t second;
  char32_t composite;
}};
extern const Composition kCompositions[{len(comps)}];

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
const {cat1_type} kCategoryStage1[{len(cat1)}] = {{
{rows(cat1, 16, lambda x: f"{x},")}
}};

const std::uint8_t kCategoryStage2[{len(cat2)}] = {{
{rows(list(cat2), 16, lambda x: f"0x{x:02x},")}
}};

const {ccc1_type} kCombiningStage1[{len(ccc1)}] = {{
{rows(ccc1, 16, lambda x: f"{x},")}
}};

const std::uint8_t kCombiningStage2[{len(ccc2)}] = {{
{rows(list(ccc2), 16, lambda x: f"{x},")}
}};

const Decomposition kDecompositions[{len(decomp_entries)}] = {{
{rows(decomp_entries, 4, lambda e: f"{{0x{e[0]:04X}, {e[1]}, {e[2]}}},")}
}};

const char32_t kDecompositionPool[{len(pool)}] = {{
{rows(pool, 8, lambda x: f"0x{x:04X},")}
}};

const Composition kCompositions[{len(comps)}] = {{
{rows(comps, 3, lambda kv: f"{{0x{kv[0][0]:04X}, 0x{kv[0][1]:04X}, 0x{kv[1]:04X}}},")}
}};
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
