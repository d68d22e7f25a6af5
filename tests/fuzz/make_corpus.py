#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets from a host made by sample-host.

    build/bin/sample-host --out HOST --seed 7 --areas 3 --entries 3 --awkward
    tests/fuzz/make_corpus.py HOST tests/fuzz/corpus
"""
import pathlib
import struct
import sys

AREA_SIZE, ENTRY_SIZE = 131, 582


def chunk(data):
    return struct.pack("<H", len(data)) + data


def area_records(host):
    data = (host / "DATABASE.CFG").read_bytes()
    return [data[i:i + AREA_SIZE] for i in range(0, len(data) - AREA_SIZE + 1, AREA_SIZE)]


def write(corpus, target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main(host, corpus):
    areas = {r[:8].rstrip(b" ").decode("latin-1"): r for r in area_records(host)}
    # Three lines of ZIP.TXT are enough; a short seed leaves the mutations to the records.
    zip_text = b"".join((host / "FILES" / "ZIP.TXT").read_bytes().splitlines(True)[:3])
    for n, base in enumerate(["AREA0001", "EQLEVEL", "LOWERF", "PARTIAL", "NULTITLE"]):
        record = b"AREA    " + areas[base][8:]
        lower = record[:103] + b"f" + record[104:]
        dat = (host / "AREAS" / (base + ".DAT")).read_bytes()
        bin_path = host / "AREAS" / (base + ".BIN")
        binary = bin_path.read_bytes() if bin_path.exists() else b""
        level = struct.pack("<h", [255, 10, 0, -1, 100][n])
        database = record + lower + record[:50] if n % 2 else record
        write(corpus, "catalogue_build", base.lower(),
              level + chunk(database) + chunk(dat) + chunk(binary) + chunk(zip_text))
        entry = dat[:ENTRY_SIZE]
        if len(entry) == ENTRY_SIZE and binary:
            write(corpus, "read_description", base.lower(), entry[478:486] + binary)
        write(corpus, "host_records", "area_" + base.lower(), areas[base])
        if len(entry) == ENTRY_SIZE:
            write(corpus, "host_records", "entry_" + base.lower(), entry)
    write(corpus, "host_records", "channels", b"\x02" + (host / "CHANNELS.CFG").read_bytes())

    texts = {
        "ansi_interpreter": [
            b"\x1b[2J\x1b[10;20HHello\x1b[5A\x1b[6n\x1b[0;33;41;1mX\x1b[7m\x1b[27mY",
            b"\x1b[s\x1b[99;99H\x1b[u\x1b[K\x1b[1K\x1b[2K\x1b[1J\x1b[0J\x1b[3C\x1b[2D\x1b[B",
            b"\x1b[=7h\x1b[?7l\x1b[1;2;3;4;5;6m\x1b[;5H\x1b[12345678Hz\x1b[6n\x0c\x07\x1bQ",
        ],
        "command_line": [b"/U:23\x00/P:1", b"/u:$1F /p:12", b"/M\x00/P:2", b"hello\x00/X",
                         b"/?", b"/U:12345678901\x00/P", b"/U:-7\t/P:A"],
        "telnet_filter": [
            b"\x03\xff\xfb\x01\xff\xfd\x03abc\xff\xffdef",
            b"\x05\xff\xfa\x18\x00VT100\xff\xf0\r\x00x\r\ny\xff\xf1",
            b"\x01\xff\xfa\x1f\x00\x50\xff\xff\x19\xff\xf0\r\xff\xf1\n",
            b"\x04\xff\xfb\x18\xff\xfa\x18\x00xterm-256color\xff\xf0\xc3\xa9\xe2\x95\x94\x1b[A\xf0\x9f",
        ],
        "picture_reader": [
            b"\x07V\x01R\x01" + b"A\x1f" * 80 + b"C\x02\x01\x00BE",
            b"\x50V\x01R\x19" + bytes(range(160)) + b"C\x50\x19\x01R\x0c" + bytes(range(96, 256)) +
            b"C\x01\x01\x00T",
            b"\x03\x1b]52;c;b3duZWQ=\x07V\x01",
        ],
        "doscmd_command_line": [
            b"/C PKZIP -a D:\\FILES\\NB_FO1.ZIP MASTER.1 > NULL",
            b"  /c prog < in >> out\targ\r ignored | &",
            b"/C a | b", b"/C x.bat", b"/C >", b"/C \"quoted arg\" $x `y` %z%",
        ],
    }
    # door_write: an operation byte (0 DoorWrite, 1 DoorWriteLn, 2 DoorGotoXY, 3 LocalWrite)
    # and its text chunk, or two coordinate bytes.
    door = [
        b"\x00" + chunk(b"|WP|wl|Dease |Ww|wa|Dit|B.|b.|D. |WG|wa|Dthering") + b"\x02\x1e\x0a" +
        b"\x01" + chunk(b"Release Version |wv1.1\xe1 \x03Ax\x03\x00|"),
        b"\x03" + chunk(b"\x037 Sysop \x03- |0 Regular Caller |U 255|O") + b"\x02\x00\x63",
        b"\x01" + chunk(b"\x1b[6n\x1b[25;80H\r\n\x1b[A" + b"x" * 260),
    ]
    texts["door_write"] = door
    for target, seeds in texts.items():
        for n, seed in enumerate(seeds):
            write(corpus, target, "seed%d" % n, seed)


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]))
