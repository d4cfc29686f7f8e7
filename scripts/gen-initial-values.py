#!/usr/bin/python3
"""Writes resources/InitialValues.xml, the parameter file the program loads at start-up,
from the built-in dictionary resources/VUZ.json.

Registers: every register the dictionary marks both writable and saved in flash, except the
identity and command registers that no export writes, plus the firmware revision (256) and the
digest backup (2025), which a controller's own file carries; the import never applies those two.

Values: the dictionary's "default" (a display value) turned into the raw register value,
raw = scale * (offset + default) rounded to nearest with ties upwards, clamped to the register's
16-bit range. A register without a default, or whose scale depends on other registers (so that
no raw value follows without a controller), starts at 0.

Usage: gen-initial-values.py [--check]   (--check: fail when the file is not up to date)
"""
import json
import math
import os
import sys
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DICTIONARY = os.path.join(ROOT, "resources", "VUZ.json")
OUTPUT = os.path.join(ROOT, "resources", "InitialValues.xml")

# The same list as the export's (src/model/parameterheader.h).
NON_EXPORTABLE = {67, 237, 238, 508, 509, 510, 511, 1881, 2016, 2017, 2018, 2023, 2024, 2026}
CARRIED_READ_ONLY = {256, 2025}


def number(value):
    if isinstance(value, bool):
        return None
    if isinstance(value, (int, float)):
        return float(value)
    if isinstance(value, str):
        try:
            return float(value)
        except ValueError:
            return None
    return None


def raw_value(entry):
    default = number(entry.get("default"))
    scale = number(entry.get("scale", 1))
    offset = number(entry.get("offset", "0"))
    if default is None or scale is None or offset is None:
        return 0, "no dictionary default"
    raw = math.floor(scale * (offset + default) + 0.5)
    if entry.get("isSigned", False):
        raw = max(-32768, min(32767, raw))
    else:
        raw = max(0, min(65535, raw))
    return raw, "dictionary default %s" % entry["default"]


def document():
    with open(DICTIONARY, encoding="utf-8") as f:
        entries = {e["address"]: e for e in json.load(f).values()}
    chosen = sorted(a for a, e in entries.items()
                    if (e.get("write") and e.get("saved") and a not in NON_EXPORTABLE)
                    or a in CARRIED_READ_ONLY)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<ArrayOfSerializableParameter'
             ' xmlns:xsi="https://www.w3.org/2001/XMLSchema-instance"'
             ' xmlns:xsd="https://www.w3.org/2001/XMLSchema">']
    for a in chosen:
        raw, origin = raw_value(entries[a])
        notes = escape("%s: %s" % (entries[a]["name"], origin), {'"': "&quot;"})
        lines += ["    <SerializableParameter>",
                  "        <Address>%d</Address>" % a,
                  "        <Value>%d</Value>" % raw,
                  "        <Notes>%s</Notes>" % notes,
                  "    </SerializableParameter>"]
    lines.append("</ArrayOfSerializableParameter>")
    return "\n".join(lines) + "\n", len(chosen)


def main():
    text, count = document()
    if "--check" in sys.argv[1:]:
        with open(OUTPUT, encoding="utf-8") as f:
            if f.read() != text:
                print("resources/InitialValues.xml is out of date: run scripts/gen-initial-values.py")
                return 1
        print("resources/InitialValues.xml is up to date (%d registers)" % count)
        return 0
    with open(OUTPUT, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print("wrote resources/InitialValues.xml (%d registers)" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
