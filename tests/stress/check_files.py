#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that every file the changer and the settings store keep is whole.

usage: check_files.py FOLDER CONFIG_DIR
Prints one line per problem and exits 1 when there is any:
- QUORVEL.BMP, NEXTPIC.BMP: a BMP whose header's file size, pixel offset and
  24-bit rows add up to the file's real size;
- QUORVEL.QSL: UTF-8 lines ending in CR LF, each the name of a picture of
  the folder;
- registry.reg: a REGEDIT4 file whose every line is a section, a value, a
  continuation or blank, holding the WallpaperFolder value.
Left-over temporary files are counted, not failed (they never replace a
good file), and printed as "temps N".
"""
import os
import re
import struct
import sys


def check_bitmap(path, problems):
    data = open(path, "rb").read()
    name = os.path.basename(path)
    if len(data) < 54 or data[:2] != b"BM":
        problems.append(f"{name}: not a bitmap ({len(data)} bytes)")
        return
    size, offset = struct.unpack_from("<I", data, 2)[0], struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    stride = (width * bits // 8 + 3) & ~3
    if size != len(data) or offset + stride * abs(height) != len(data):
        problems.append(f"{name}: header says {size} bytes, {width}x{height}x{bits}, "
                        f"file has {len(data)}")


def check_shown(path, folder, problems):
    data = open(path, "rb").read()
    if data and not data.endswith(b"\r\n"):
        problems.append(f"QUORVEL.QSL: last line cut ({data[-20:]!r})")
    pictures = {n.lower() for n in os.listdir(folder)}
    for line in data.split(b"\r\n")[:-1] if data else []:
        try:
            name = line.decode("utf-8")
        except UnicodeDecodeError:
            problems.append(f"QUORVEL.QSL: not UTF-8: {line!r}")
            continue
        if name not in pictures or "\n" in name or "\r" in name:
            problems.append(f"QUORVEL.QSL: not a picture of the folder: {name!r}")


LINE = re.compile(rb'^(\[HKEY_[^\]]*\]|"(?:[^"\\]|\\.)*"=.*|@=.*|REGEDIT4|\s*)$')


def check_store(path, problems):
    if not os.path.exists(path):
        problems.append("registry.reg: missing")
        return
    data = open(path, "rb").read()
    lines = data.split(b"\n")
    if not lines[0].rstrip(b"\r") == b"REGEDIT4":
        problems.append(f"registry.reg: no REGEDIT4 header ({data[:20]!r})")
    if data and not data.endswith(b"\n"):
        problems.append("registry.reg: last line cut")
    previous = b""
    for line in lines:
        line = line.rstrip(b"\r")
        if not LINE.match(line) and not previous.endswith(b"\\"):
            problems.append(f"registry.reg: torn line {line[:60]!r}")
        previous = line
    if b'"WallpaperFolder"=' not in data:
        problems.append("registry.reg: WallpaperFolder lost")


def main():
    folder, config = sys.argv[1], sys.argv[2]
    problems = []
    for name in ("QUORVEL.BMP", "NEXTPIC.BMP"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            check_bitmap(path, problems)
    shown = os.path.join(folder, "QUORVEL.QSL")
    if os.path.exists(shown):
        check_shown(shown, folder, problems)
    check_store(os.path.join(config, "registry.reg"), problems)
    temps = [n for d in (folder, config) for n in os.listdir(d) if ".tmp" in n or n.endswith(".part")]
    print(f"temps {len(temps)}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
