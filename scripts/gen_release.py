#!/usr/bin/env python3
"""Turns a release data file (CSV rows: kind,field...) into the C++ record of that release.

usage: gen_release.py DATA.csv OUT.cpp

Rows of each kind are handed to the emitter of that kind; a kind without an emitter is an
error, so a typo never drops data silently. Add a kind by adding an emitter below.
"""
import csv
import re
import sys

UNKNOWN = "?"
# An unknown digest keeps the field's shape (40 characters) but can never match a real one.
UNKNOWN_DIGEST = "-" * 40
HEX40 = re.compile(r"^[0-9a-f]{40}$")


def fail(path, line, text):
    sys.exit(f"{path}:{line}: {text}")


def c_text(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def read_rows(path):
    rows = {}
    with open(path, newline="", encoding="utf-8") as f:
        for number, row in enumerate(csv.reader(f), 1):
            if not row or not row[0].strip() or row[0].lstrip().startswith("#"):
                continue
            rows.setdefault(row[0].strip(), []).append((number, row[1:]))
    return rows


def digest(path, line, value):
    if value == UNKNOWN:
        return UNKNOWN_DIGEST
    if not HEX40.match(value):
        fail(path, line, f"digest {value!r} is not 40 lower-case hexadecimal characters")
    return value


def emit_disc_id(path, rows):
    ident = {}
    for line, f in rows.get("id", []):
        if len(f) != 2:
            fail(path, line, "id rows are id,<name>,<value>")
        ident[f[0]] = (line, f[1])
    for name in ("release", "boot_path", "boot_digest", "default_image"):
        if name not in ident:
            fail(path, 0, f"missing id,{name}")
    overlays = []
    for line, f in rows.get("overlay", []):
        if len(f) != 2:
            fail(path, line, "overlay rows are overlay,<disc path>,<sha1>")
        overlays.append((f[0], digest(path, line, f[1])))
    required = []
    for line, f in rows.get("required", []):
        if len(f) != 1:
            fail(path, line, "required rows are required,<disc path>")
        required.append(f[0])
    if len(overlays) != 2 or len(required) != 13:
        fail(path, 0, f"expected 2 overlays and 13 required files, found {len(overlays)} and {len(required)}")
    boot_line, boot = ident["boot_digest"]
    out = ['#include "runtime/boot/disc_id.h"', "", "extern const DiscId disc_id_yrbo = {"]
    out.append(f"    {c_text(ident['release'][1])},")
    out.append(f"    {c_text(ident['boot_path'][1])},")
    out.append(f"    {c_text(digest(path, boot_line, boot))},")
    out.append("    {" + ", ".join("{%s, %s}" % (c_text(p), c_text(d)) for p, d in overlays) + "},")
    out.append(f"    {len(overlays)},")
    out.append("    {" + ",\n     ".join(c_text(r) for r in required) + "},")
    out.append(f"    {len(required)},")
    out.append(f"    {c_text(ident['default_image'][1])},")
    out.append("};")
    return out


VU1_PROGRAMS = ("mmodel", "unlit_a", "unlit_b", "proj", "fogunlit", "amap")
HEX32 = re.compile(r"^0x[0-9A-Fa-f]{8}$")


def emit_vu1(path, rows):
    hashes = {}
    for line, f in rows.get("vu1", []):
        if len(f) != 2 or f[0] not in VU1_PROGRAMS:
            fail(path, line, f"vu1 rows are vu1,<program>,<hash> with a program of {VU1_PROGRAMS}")
        if not HEX32.match(f[1]):
            fail(path, line, f"hash {f[1]!r} is not 0x and 8 hexadecimal digits")
        hashes[f[0]] = f[1]
    missing = [p for p in VU1_PROGRAMS if p not in hashes]
    if missing:
        fail(path, 0, f"missing vu1 rows for {missing}")
    out = ['#include "runtime/rq/rq_vu1.h"', "", "extern const uint32_t rq_vu1_release_hash[rq_vu1_nprogs] = {"]
    out += [f"    {hashes[p]},  // {p}" for p in VU1_PROGRAMS]
    out.append("};")
    return out


EMITTERS = {("id", "overlay", "required"): emit_disc_id, ("vu1",): emit_vu1}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data, target = sys.argv[1], sys.argv[2]
    rows = read_rows(data)
    known = {k for kinds in EMITTERS for k in kinds}
    for kind, entries in rows.items():
        if kind not in known:
            fail(data, entries[0][0], f"unknown row kind {kind!r}")
    out = [f"// Generated from {data.rsplit('/', 1)[-1]} by gen_release.py: edit the data file, not this one.", ""]
    for emit in EMITTERS.values():
        out += emit(data, rows) + [""]
    text = "\n".join(out)
    try:
        with open(target, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
