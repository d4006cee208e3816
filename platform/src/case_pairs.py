#!/usr/bin/env python3
"""Writes case_pairs.h: the pairs of capital and small letters that the path
rule takes as one letter when it finds a name without regard to case.

A pair is kept only when the two map to each other one to one by Unicode's
simple case mappings (UnicodeData.txt fields 12 and 13): the capital's small
form is the small letter and the small letter's capital form is the capital.
A letter whose mapping leads into a pair it is not part of (dotted capital
I U+0130 and dotless i U+0131 into I/i, the Kelvin sign into K/k, the
Angstrom sign into Å/å, final sigma into Σ/σ, the long s into S/s, ẞ into
nothing) keeps to itself, as does every letter whose mapping is not a
single letter (ß).  Only the Basic Multilingual Plane: a name is matched by
its UTF-16 units, as the file system the components were written for
matches them through its 65536-entry upper-case table.

Usage: case_pairs.py UNICODE_FOLDER > case_pairs.h
UNICODE_FOLDER holds UnicodeData.txt and CaseFolding.txt (its first line
names the Unicode version); Debian's unicode-data package installs them in
/usr/share/unicode.  The table is kept in the repository so that a build
needs neither the package nor a given Unicode version.
"""
import os
import sys


def read_mappings(path):
    upper, lower = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            code = int(fields[0], 16)
            if fields[12]:
                upper[code] = int(fields[12], 16)
            if fields[13]:
                lower[code] = int(fields[13], 16)
    return upper, lower


def pairs(upper, lower):
    out = []
    for capital, small in sorted(lower.items()):
        if capital > 0xFFFF or small > 0xFFFF or capital == small:
            continue
        if upper.get(small) == capital:
            out.append((capital, small))
    return out


def runs(pair_list):
    """Groups pairs into runs: capitals first, first+step, ... with one
    distance from each capital to its small letter."""
    out = []
    for capital, small in pair_list:
        if out:
            first, first_small, count, step = out[-1]
            last = first + (count - 1) * step
            if count == 1 and capital - first in (1, 2) and small - capital == first_small - first:
                out[-1] = (first, first_small, 2, capital - first)
                continue
            if count > 1 and capital == last + step and small - capital == first_small - first:
                out[-1] = (first, first_small, count + 1, step)
                continue
        out.append((capital, small, 1, 1))
    return out


def version(folder):
    with open(os.path.join(folder, "CaseFolding.txt"), encoding="utf-8") as f:
        first = f.readline().strip()
    return first.removeprefix("# CaseFolding-").removesuffix(".txt")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    upper, lower = read_mappings(os.path.join(folder, "UnicodeData.txt"))
    table = runs(pairs(upper, lower))
    print(f"""// The pairs of capital and small letters that the path rule takes as one
// letter (Unicode {version(folder)}, Basic Multilingual Plane): only those that map
// to each other one to one by Unicode's simple case mappings.  Written by
// case_pairs.py (which says why a letter is left out); do not edit by hand.
#pragma once

namespace zl::case_pairs {{

// count capitals from `capital` on, each `step` after the one before; each
// capital's small letter lies as far from it as `small` from `capital`.
struct Run {{
    char16_t capital;
    char16_t small;
    unsigned short count;
    unsigned char step;
}};

inline constexpr Run kRuns[] = {{""")
    line = "   "
    for capital, small, count, step in table:
        item = f" {{0x{capital:04X}, 0x{small:04X}, {count}, {step}}},"
        if len(line) + len(item) > 118:
            print(line)
            line = "   "
        line += item
    print(line)
    print("""};

}  // namespace zl::case_pairs""")


if __name__ == "__main__":
    main()
