#!/usr/bin/env python3
"""Generates the data-table and pointer fix-up tables from data/elfdata.tsv.

usage: gen_elfdata.py DATA OUT.cpp release|synthetic

release:   the supported release's values; an unknown value makes the row a placeholder, which
           fails at boot.
synthetic: every row filled from the synthetic disc of the tests: boot rows one after another
           from SYNTH_BASE (16-byte aligned), overlay rows one after another in their file from
           SYNTH_FILE_START, each as long as its global, byte j of row i being
           synthetic_byte(i, j) (tests/support/synthetic_tables.cpp builds the same bytes).
"""
import math
import struct
import sys
import zlib

SYNTH_BASE = 0x00100000
SYNTH_FILE_START = 0x40
FILES = {"OLSORTIE": "\\\\OLSORTIE.BIN;1", "OLMENU": "\\\\OLMENU.BIN;1"}


def _floats(values):
    return struct.pack("<%df" % len(values), *values)


def _movement_rows():
    # The mech movement tables hold values a mech can stand, walk and jump with (unit directions,
    # forward along -z where the mechs, the camera and the sight face; a body height, fall and jump
    # speeds, blend timings, attributes without damage), so that a synthetic sortie moves its mechs
    # sanely (tests/support/synthetic_tables.h builds the same).
    d = 0.70710677
    attr = b"".join(bytes(48) + struct.pack("<h", -1) + bytes(16) for _ in range(12))
    return {
        "dir2xzvec__F__RkCtrl_Accel8Dir__src_rk_rkctrl":
            _floats([0, -1, -d, -d, d, -d, -1, 0, 1, 0, 0, 1, -d, d, d, d]),
        "jump_fall_param__S__src_rk_rkasm": _floats([1.0, 1.25, 0.5, 0.05, 1.5, 2.0, 0.1]),
        "s_anim2tall__S__src_rk_rkasm": _floats([8.0] * 73),
        "hokanspd_tbl__F__RkAsm_Interface__src_rk_rkasm": struct.pack("<256H", *([8] * 256)),
        "prog2ability_tbl__F____GetAbility__src_rk_rkasm": struct.pack("<64I", *([1] * 64)),  # jumps
        "s_MapAtrbInfo__S__src_rk_mapatrb": attr,
        # The sine table, 4096 steps a turn and a quarter turn more, that turns angles into
        # directions (a projectile's flight among them).
        "Sintable": _floats([math.sin(i * 2.0 * math.pi / 4096.0) for i in range(4096 + 1024)]),
    }


MOVEMENT_ROWS = _movement_rows()
# The blade hit windows of every leg-data row (motion frames, bytes 42..57: the left blade's ground
# and air swing, the arm blade's ground and air swing, each a first and a last frame), inside the
# synthetic body's 30-frame motions, so that a swing opens, closes and ends
# (tests/support/synthetic_tables.h builds the same).
LEG_WINDOWS = struct.pack("<8H", 8, 14, 8, 14, 8, 14, 8, 14)

# The friend list's two-character labels, and HUD command lists of the single view that draw, in
# the main colour, the AP, the speed and the heat, the energy and heat gauges, and the weapon panel
# (below the radar);
# the HUD colours plain, the low-AP and overheat ones red and orange, the gauges' back dark and
# half transparent (tests/support/synthetic_tables.h builds the same).
LABEL_ROWS = {"code_str_t%02d" % i: t.encode() + bytes(4 - len(t)) for i, t in enumerate(
    ["AC", "SC", "CM", "RL", "RT", "BL", "BT", "P1", "P2", "P3", "P4"])}
_HUD_LIST = struct.pack("<13Q", 1 | 100 << 16, 7 | 40 << 32 | 26 << 48, 14 | 40 << 32 | 46 << 48,
                        13 | 100 << 32 | 46 << 48, 15 | 20 << 32 | 200 << 48, 8 << 32 | 60 << 48,
                        1 | 100 << 16, 16 | 40 << 32 | 196 << 48, 120 << 32 | 6 << 48, 1 | 100 << 16,
                        40 | 116 << 48, 47, 53)
LABEL_ROWS.update({"draw_stat_a": _HUD_LIST, "draw_stat_b": _HUD_LIST})
_HUD_RGBA = {2: (128, 24, 24, 128), 13: (128, 64, 0, 128), 18: (0, 0, 0, 64)}
# The synthetic HUD art's pages and images (tests/support/synthetic_hud.h): the type page, the
# message window's page and the common page, 4-bit with their palettes; the sights 16 x 16
# true-colour images; the win/lose picture 256 x 256 and 4-bit over the type sets' pages.
_TYPE_PAGE, _WINDOW_PAGE, _COMMON_PAGE, _SIGHT = 6400, 6464, 6528, 6656
_TYPE_PAL, _WINDOW_PAL, _COMMON_PAL, _WINLOSE_PAL = 6668, 6669, 6670, 6671


def _page_tex0(block, palette, log2_h):
    return block | 4 << 14 | 0x14 << 20 | 8 << 26 | log2_h << 30 | 1 << 34 | palette << 37 | 1 << 61


def _hud_tex0(i):
    if i == 0:
        return _SIGHT | 1 << 14 | 4 << 26 | 4 << 30 | 1 << 34
    if i == 15:
        return _page_tex0(_TYPE_PAGE, _WINLOSE_PAL, 8)
    if i == 6:
        return _page_tex0(_WINDOW_PAGE, _WINDOW_PAL, 7)
    if i in (3, 5, 7, 8, 9):
        return _page_tex0(_COMMON_PAGE, _COMMON_PAL, 8)
    return _page_tex0(_TYPE_PAGE, _TYPE_PAL, 7)


# The HUD's number font: glyph i of a style is cell i of its row, 8 x 16 digits at v 112, the
# weapon panel's kind (style 7) and big glyph (style 8) 12 x 24 at v 216 and 88.
def _glyph(style, i):
    if style in (7, 8):
        return struct.pack("<4i", 12 * i, 216 if style == 7 else 88, 12, 24)
    return struct.pack("<4i", 8 * i, 112, 8, 16)


LABEL_ROWS["s_tblNumStrToUvwh__S__src_stat_numdraw"] = b"".join(_glyph(s, i) for s in range(16) for i in range(16))
# The alphabet font, both tables alike: letters and digits in 6 x 8 cells at v 128, the space's
# cell after them.
_ABC = b"".join(bytes([6 * e, 128, 6, 8]) if e < 36 else bytes([216, 128, 6, 8]) if e == 56 else bytes(4)
                for e in range(57))
LABEL_ROWS["s_tblAbcStrToUvwh__S__src_stat_numdraw"] = _ABC * 2
# The radar's blip colours and the height scale of their colours.
LABEL_ROWS["RADARcolor__S__src_stat_radar"] = _floats([160, 96, 255, 128, 255, 176, 64, 128, 255, 64, 64, 128,
                                                       255, 255, 64, 128, 64, 255, 96, 128])
# The end signals' glyphs on the win/lose picture: "WIN" 64 x 64 from (0, 0), then "LOSE" and "DRAW"
# 48 x 48, five a row, from (0, 64) (glyphs 0-7 of the second table; the others empty).
LABEL_ROWS["win_spr__S__src_stat_sgnl"] = b"".join(struct.pack("<4i", 64 * i, 0, 64, 64) for i in range(3))
LABEL_ROWS["lose_spr__S__src_stat_sgnl"] = b"".join(
    struct.pack("<4i", 48 * (k % 5), 64 + 48 * (k // 5), 48, 48) if k < 8 else bytes(16) for k in range(16))
LABEL_ROWS["RKSTAT_RADER__S__src_stat_radar"] = _floats([0, 0, 40.0, 0, 0, 0, 0, 0])
# The HUD's drawing and texture offsets are none, so that it draws where its lists place it.
LABEL_ROWS["s_cnfLinear__S__src_stat_stattex"] = bytes(36)
LABEL_ROWS["STA2_RGBA"] = b"".join(struct.pack("<4i", *_HUD_RGBA.get(i, (96, 128, 112, 128))) for i in range(20))
LABEL_ROWS["STA2_TEXTURE"] = struct.pack("<16Q", *(_hud_tex0(i) for i in range(16)))
# The lock sight's tables: every sprite record a 16 x 8 square on the lock sight's HUD image
# (STA2_TEXTURE entry 0) centred on its point, the parts' keys still a little to either side at full
# alpha, plain colours, whole sets, a lock speed, the distance a little below right (the digits on
# the common page). Bytes as the disc's would read them, not counters, so that a lock draws a sight
# and not screen-wide sprites (tests/support/synthetic_tables.h builds the same).
def _sight_rows():
    tex0 = _hud_tex0(0)
    record = struct.pack("<4i4i2i8x2i8xQ8x", 128, 128, 128, 128, 0, 0, 256, 256, -128, -64, 128, 64, tex0)
    xs = [-14, 14, 14, 0] + [0] * 12
    pos = b"".join(struct.pack("<4hHxb4x", x, 0, x, 0, 30, -1) for x in xs)
    alpha = struct.pack("<2fHxb4x", 128.0, 128.0, 30, -1) * 16
    rows = {}
    for t in "ABC":
        for name, n in [("gun_tex", 3), ("mis_tex", 2), ("can_tex", 3), ("leftgun_tex", 3), ("gun_dif_tex", 2),
                        ("leftgun_dif_tex", 2), ("lgun_tex", 4), ("lmis_tex", 4), ("lcan_tex", 4),
                        ("lleftgun_tex", 4), ("seeker_tex", 1)]:
            rows["%s%s__S__src_stat_lkdat" % (name, t)] = record * n
        for name in ["gun", "mis", "can", "leftgun", "gundif", "leftgundif"]:
            rows["%s_anim%s" % (name, t)] = pos
            rows["%s_alpha%s" % (name, t)] = alpha
        rows["dist_offset" + t] = struct.pack("<2i", 160, 96) * 6
    rows["mis_spr"] = record * 12
    rows["sight_col"] = struct.pack("<4i", 112, 232, 128, 128) * 5
    rows["sight_anim_max"] = bytes([3] * 18)
    rows["sight_lock_speed"] = struct.pack("<18H", *([15] * 18))
    rows["sight_company"] = struct.pack("<Ii", 0, 4) * 36  # the pointers are relocated
    # The distance's digits: the small digits of the common page.
    rows["sight_numb_fnt"] = b"".join(struct.pack("<4iQ8x", 128 * i, 112 * 16, 128 * i + 128, 128 * 16, _hud_tex0(5))
                                      for i in range(10))
    return rows


LABEL_ROWS.update(_sight_rows())
# The map labels' text block: slot k holds "LABELkk" (tests/support/synthetic_tables.h builds the same).
MAPST_TEXT = b"".join(("LABEL%02d" % k).encode().ljust(16, b"\0") for k in range(32))

# Known VU1 programs: first and end instruction, and the five-byte tail of the last instruction
# that gives zeros and the tail the program's hash over its range.
VU1_PROGRAMS = [
    (0x200, 0x396, bytes.fromhex("03a2281b01")),  # mmodel
    (0x600, 0x68C, bytes.fromhex("f788ec1201")),  # unlit_a
    (0x200, 0x2B4, bytes.fromhex("4ef06c4e0a")),  # unlit_b
    (0x200, 0x290, bytes.fromhex("32664d0b00")),  # proj
    (0x200, 0x266, bytes.fromhex("f2ff4c5901")),  # fogunlit
    (0x200, 0x2D9, bytes.fromhex("3a7a341300")),  # amap
]


def _vu1_packet(program):
    body = struct.pack("<4I", 0x01000101, 0x03000060, 0x020001C0, 0)
    if program is not None:
        start, end, tail = VU1_PROGRAMS[program]
        for at in sorted(e - 1 for s, e, t in VU1_PROGRAMS if start <= e - 1 < end):
            code = bytes(3) + tail if at == end - 1 else bytes(8)
            body += struct.pack("<2I", 0, 0x4A010000 | at) + code
    return struct.pack("<4I", 0x10000000 | len(body) // 16, 0, 0, 0) + body + struct.pack("<4I", 0x60000000, 0, 0, 0)


VU1_PACKETS = {
    "g_pmpgVu12f": _vu1_packet(0), "g_pmpgVu1AmbPliFogRef": _vu1_packet(0),
    "g_pmpgVu1OnlyAmg": _vu1_packet(0), "g_pmpgVu1ReplacedOpc": _vu1_packet(0),
    "g_pmpgVu1Magic": _vu1_packet(4), "g_pmpgVu1Shadow": _vu1_packet(1),
    "g_pmpgVu1ShadowMap": _vu1_packet(3), "g_pmpgVu1Amap": _vu1_packet(5),
    "g_pmpgVu1EnvBall": _vu1_packet(None), "g_pmpgVu1Nlnf": _vu1_packet(None),
}


def synthetic_byte(i, j, name=""):
    row = MOVEMENT_ROWS.get(name) or LABEL_ROWS.get(name)
    if row is not None and j < len(row):
        return row[j]
    # The VU1 microprogram tables hold packets that upload forged microcode the render queue
    # recognises (tests/support/synthetic_tables.h builds the same bytes and says how).
    packet = VU1_PACKETS.get(name)
    if packet is not None:
        return packet[j] if j < len(packet) else 0
    # The stage configuration calls the models' packets (its byte 29 would leave every call out)
    # and leaves clipping to the guard band (byte 7, software clipping, off).
    if name == "StgConf" and j in (29, 7):
        return 0
    # The sortie overlay's nameless strings (the operator's radio texts) read "RADIO " and the rest
    # of their name.
    if name.startswith("sp_anon_OLSORTIE_"):
        text = ("RADIO " + name[len("sp_anon_OLSORTIE_"):].upper()).encode()
        return text[j] if j < len(text) else 0
    if name == "sp_anon_mapst_text":
        return MAPST_TEXT[j] if j < len(MAPST_TEXT) else 0
    # The leg-data rows' loop-sound descriptions name no sound (-1); their blade windows follow.
    if name == "legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm" and j % 64 < 42 and j % 64 % 14 < 2:
        return 0xFF
    if name == "legtypedatatbl__F__RkAsm_Interface__src_rk_rkasm" and 42 <= j % 64 < 42 + len(LEG_WINDOWS):
        return LEG_WINDOWS[j % 64 - 42]
    return (i * 151 + j * 7 + (j >> 8) + 1) & 0xFF


def num(text):
    return None if text == "-" else int(text, 0)


def read(path):
    tables, relocs = [], []
    for line in open(path, encoding="utf-8"):
        f = line.split("#", 1)[0].split()
        if not f:
            continue
        if f[0] == "table":
            name, source, owner, size, address, length, crc = f[1:8]
            tables.append(dict(name=name, source=source, owner=owner, size=int(size.rstrip("?")),
                               address=num(address), length=num(length), crc=num(crc)))
        elif f[0] == "reloc":
            relocs.append(("sight_company", int(f[1]) * 8, f[2], 0))
        elif f[0] == "fixup":
            relocs.append((f[1], int(f[2], 0), f[3], int(f[4], 0)))
        else:
            sys.exit("gen_elfdata: unknown line: " + line.strip())
    return tables, relocs


def synthesize(tables):
    at = SYNTH_BASE
    offsets = {k: SYNTH_FILE_START for k in FILES}
    for i, t in enumerate(tables):
        length = t["size"]
        if t["source"] == "main":
            t["address"] = at
            at = (at + length + 15) & ~15
        else:
            t["address"] = offsets[t["source"]]
            offsets[t["source"]] = (offsets[t["source"]] + length + 15) & ~15
        t["length"] = length
        t["crc"] = zlib.crc32(bytes(synthetic_byte(i, j, t["name"]) for j in range(length))) & 0xFFFFFFFF


def main():
    data, out, kind = sys.argv[1], sys.argv[2], sys.argv[3]
    tables, relocs = read(data)
    if kind == "synthetic":
        synthesize(tables)
    owners = sorted({t["owner"] for t in tables})
    lines = ["// Generated by scripts/gen_elfdata.py from data/elfdata.tsv (%s). Do not edit." % kind,
             "#include <cstdint>", '#include "runtime/boot/elfdata.h"']
    lines += ['#include "%s.h"' % o for o in owners]
    lines += ["", "extern const SpElfData sp_elfdata[] = {"]
    for t in tables:
        placeholder = t["address"] is None or t["length"] is None or t["crc"] is None
        file = "nullptr" if t["source"] == "main" else '"%s"' % FILES[t["source"]]
        lines.append('    {"%s", %s, %#x, %#x, %#010x, %s, %d},' % (
            t["name"], t["name"], 0xFFFFFFFF if t["address"] is None else t["address"],
            0xFFFFFFFF if t["length"] is None else t["length"], t["crc"] or 0, file, placeholder))
    lines += ["};", "extern const int sp_elfdata_count = %d;" % len(tables), ""]
    for t in tables:
        if t["length"] is not None:
            lines.append('static_assert(sizeof(%s) >= %#x, "%s is smaller than its table");' % (
                t["name"], t["length"], t["name"]))
    lines += ["", "extern const SpElfReloc sp_elfreloc[] = {"]
    for table, offset, target, target_offset in relocs:
        value = target if not target_offset else "reinterpret_cast<const uint8_t*>(%s) + %d" % (target, target_offset)
        lines.append("    {reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(%s) + %d), %s}," % (
            table, offset, value))
    lines += ["};", "extern const int sp_elfreloc_count = %d;" % len(relocs)]
    for table in sorted({r[0] for r in relocs}):
        end = max(offset + 4 for t, offset, _, _ in relocs if t == table)
        lines.append('static_assert(sizeof(%s) >= %d, "%s holds every fixed-up entry");' % (table, end, table))
    lines.append("")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
