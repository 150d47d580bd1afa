#!/usr/bin/env python3
"""Prints the symbols of a program in the order a run first touched them, one a line.

usage: symbol_order.py PROGRAM TRACE

TRACE is the output of `valgrind --tool=lackey --trace-mem=yes PROGRAM ...`: one line for each
instruction fetched ("I  ADDR,SIZE") and each load, store or modify (" L ADDR,SIZE" ...). The
program must be a position-independent executable: its load address is found from the first
instruction, which is its entry point. Functions and data objects are both listed, so that the
linker can put what a run touches on as few pages as possible.

Valgrind's CPU has no AVX-512, so glibc picks other variants of its string functions there
than on the machine that runs the program; each variant listed brings its siblings of the
other instruction sets with it (__memmove_avx_unaligned_erms brings
__memmove_evex_unaligned_erms and __memmove_avx512_unaligned_erms).
"""

import bisect
import re
import subprocess
import sys

# The instruction-set part of a glibc string function variant's name.
ISA = re.compile(r"_(sse2|ssse3|sse4_1|sse4_2|sse42|avx2|avx512|avx|evex512|evex)(?=_|$)")
SIBLING_ISAS = ("sse2", "ssse3", "sse4_1", "sse4_2", "sse42", "avx", "avx2", "evex", "evex512",
                "avx512")


def entry_point(program):
    header = subprocess.run(["readelf", "-h", program], check=True, capture_output=True,
                            text=True).stdout
    for line in header.splitlines():
        if "Entry point address" in line:
            return int(line.split()[-1], 16)
    sys.exit(f"symbol_order.py: no entry point in {program}")


def symbols(program):
    """(start, size, name) of every defined function and data object, by address."""
    listing = subprocess.run(["nm", "-n", "-S", "--defined-only", program], check=True,
                             capture_output=True, text=True).stdout
    found = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "tTwWdDbBrRvV":
            found.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    found.sort()
    return found


def touched_in_order(trace, table, entry):
    starts = [start for start, _, _ in table]
    order, seen, base = [], set(), None
    with open(trace, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            fields = line.split()
            if len(fields) < 2 or fields[0] not in ("I", "L", "S", "M"):
                continue
            address = int(fields[1].split(",")[0], 16)
            if base is None:
                if fields[0] != "I":
                    continue
                base = address - entry
            i = bisect.bisect_right(starts, address - base) - 1
            if i < 0:
                continue
            start, size, name = table[i]
            if address - base >= start + max(size, 1) or name in seen:
                continue
            seen.add(name)
            order.append(name)
    return order


def with_siblings(order, names):
    out, seen = [], set()
    for name in order:
        family = [name]
        if ISA.search(name):
            family += [ISA.sub("_" + isa, name, count=1) for isa in SIBLING_ISAS]
        for member in family:
            if member in names and member not in seen:
                seen.add(member)
                out.append(member)
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.splitlines()[2])
    program, trace = sys.argv[1], sys.argv[2]
    table = symbols(program)
    order = touched_in_order(trace, table, entry_point(program))
    if not order:
        sys.exit(f"symbol_order.py: {trace} touches no symbol of {program}")
    print("\n".join(with_siblings(order, {name for _, _, name in table})))


if __name__ == "__main__":
    main()
