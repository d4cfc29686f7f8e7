#!/usr/bin/env python3
"""Writes the two built-in firmware containers, resources/FW_6023.ehx and resources/FW_6025.ehx.

The real images are the controller maker's encrypted data and are not part of this repository.
These stand-ins have the structure the updater reads (an outer "file" document whose Base64
"data" holds an inner "ehx-data" document with the sector mask and the Intel-HEX lines) and
pseudo-random record data, so the program can be built and tested, but they cannot update a
real controller. The output is the same on every run: src/files/firmwarepins.h holds the
SHA-256 of each container, and a test checks the committed containers against this output and
those pins. A change here means new containers and new pins, committed together.

usage: make-firmware-stand-ins.py [RESOURCE_FOLDER]
"""
import base64
import os
import random
import sys
import zlib

RECORD_BYTES = 32
START_ADDRESS = 0x4000  # the first flash sector after the bootloader


def hex_line(address, rtype, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def hex_lines(seed, count):
    rng = random.Random(seed)
    lines = []
    upper = None
    address = START_ADDRESS
    for _ in range(count):
        if address >> 16 != upper:
            upper = address >> 16
            lines.append(hex_line(0, 0x04, [(upper >> 8) & 0xFF, upper & 0xFF]))
        data = [rng.randrange(256) for _ in range(RECORD_BYTES)]
        lines.append(hex_line(address & 0xFFFF, 0x00, data))
        address += RECORD_BYTES
    lines.append(hex_line(0, 0x01, []))
    return lines


def inner_document(version, seed, count):
    out = ['<?xml version="1.0" encoding="utf-8"?>', "<ehx-data>",
           "  <author>Corvane Suite stand-in generator</author>",
           "  <date>2026-12-15</date>",
           "  <project>stand-in firmware %s (not a real image)</project>" % version,
           "  <target>", "    <configuration>stand-in</configuration>", "  </target>",
           "  <sector-list>"]
    for sector in range(1, 6):
        out.append('    <sector index="%d" />' % sector)
    out += ["  </sector-list>", "  <sector-mask>3e</sector-mask>", "  <hex>"]
    for i, line in enumerate(hex_lines(seed, count)):
        out.append("    <L%d>%s</L%d>" % (i, line, i))
    out += ["  </hex>", "</ehx-data>", ""]
    return "\n".join(out).encode("utf-8")


def container(version, seed, count):
    inner = inner_document(version, seed, count)
    return "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>', "<file>",
        "  <doc-type>csed</doc-type>", "  <protocol>0</protocol>",
        "  <protected>false</protected>",
        # The updater does not read this value; a CRC-32 of the inner document stands in.
        "  <checksum>%x</checksum>" % zlib.crc32(inner),
        "  <data>%s</data>" % base64.b64encode(inner).decode("ascii"),
        "</file>", ""]).encode("utf-8")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    for version, seed, count in (("6023", 6023, 2441), ("6025", 6025, 2467)):
        with open(os.path.join(folder, "FW_%s.ehx" % version), "wb") as f:
            f.write(container(version, seed, count))


if __name__ == "__main__":
    main()
