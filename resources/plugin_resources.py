#!/usr/bin/env python3
"""The Windows module's property list ("PIPL" 16000) and scripting
terminology ("AETE" 16000), field by field.

The host reads both from the module file before it ever calls PluginMain:
the property list says what the module is (a hidden RGB filter, its entry
point) and links to the terminology, which declares the scripting event
"qzVb" with its two enumerated parameters. No code of the module reads them.

Both are in the Windows form of the host's formats: every integer is
little-endian, and every four-character code is stored as a little-endian
32-bit integer whose most significant byte is the first character, so "8BIM"
appears in the file as the bytes M, I, B, 8.

Usage: plugin_resources.py OUTDIR   (writes OUTDIR/PIPL.bin, OUTDIR/AETE.bin;
Velbrook64.rc puts them in the module)
"""
import pathlib
import struct
import sys

RESOURCE_ID = 16000  # of both resources; "hstm" names the terminology by it
EVENT = "qzVb"       # the scripting event's class and id


# ---- Field encodings --------------------------------------------------------

def u8(value):
    return struct.pack("<B", value)


def u16(value):
    return struct.pack("<H", value)


def i32(value):
    return struct.pack("<i", value)


def ostype(code):
    """A four-character code, first character in the top byte."""
    raw = code.encode("ascii")
    assert len(raw) == 4, code
    return struct.pack("<I", int.from_bytes(raw, "big"))


def pstring(text):
    """One length byte, then the characters, no terminator."""
    raw = text.encode("ascii")
    assert len(raw) < 256, text
    return u8(len(raw)) + raw


def cstring(text):
    return text.encode("ascii") + b"\0"


# ---- Property list ----------------------------------------------------------

def prop(key, length, data, vendor="8BIM", prop_id=0):
    """Vendor, key, id, data length, then the data zero-filled to it."""
    assert length % 4 == 0 and len(data) <= length, key
    return (ostype(vendor) + ostype(key) + i32(prop_id) + i32(length)
            + data + bytes(length - len(data)))


# Image modes as the host orders them; a mode's flag is the bit at its index,
# counted from the most significant bit of the first byte.
MODE_ORDER = ["bitmap", "grayscale", "indexed color", "RGB color"]


def mode_flags(*modes):
    bits = 0
    for mode in modes:
        bits |= 0x80000000 >> MODE_ORDER.index(mode)
    return bits.to_bytes(4, "big")


FILTER_INTERFACE_VERSION = (4 << 16) | 0  # version 4, sub-version 0

# RGB mode, no layer mask, no selection; otherwise the host keeps the filter
# disabled.
ENABLE_EXPRESSION = ("(PSHOP_ImageMode == RGBMode)"
                     " && (PSHOP_HasLayerMask == false)"
                     " && (PSHOP_HasSelectionMask == false)")

# The identifier under which the host's scripting knows the event.
SCOPE = "7e2b9d14-5c3a-4f86-b1d7-2a64c09e3f58"

TERMINOLOGY_LINK = (
    i32(0)                # version
    + ostype(EVENT)       # class
    + ostype(EVENT)       # event
    + u16(RESOURCE_ID)    # the "AETE" resource
    + cstring(SCOPE)      # 37 bytes with its terminator
)

PROPERTIES = [
    prop("kind", 4, ostype("8BFM")),                          # a filter
    prop("name", 16, pstring("VBHiddenFilter") + b"\0"),
    # This category keeps the filter out of the menus: only scripts run it.
    prop("catg", 12, pstring("**Hidden**") + b"\0"),
    prop("vers", 4, i32(FILTER_INTERFACE_VERSION)),
    prop("8664", 12, cstring("PluginMain") + b"\0"),          # x86-64 entry
    prop("mode", 4, mode_flags("RGB color")),
    prop("enbl", 100, cstring(ENABLE_EXPRESSION) + b"\0"),
    prop("hstm", 56, TERMINOLOGY_LINK),                       # 5 bytes of fill
]

PIPL = (
    u16(1)                   # leading value
    + i32(0)                 # property list version
    + i32(len(PROPERTIES))   # property count
    + b"".join(PROPERTIES)
)


# ---- Scripting terminology ----------------------------------------------------

# Parameter flags, bit 15 first.
OPTIONAL = 0x8000       # clear: required
LIST_OF_ITEMS = 0x4000  # clear: a single item
ENUMERATED = 0x2000
CHANGES_STATE = 0x1000  # direct parameter only
REQUIRED_SINGLE = 0

TYPE_IMAGE_REFERENCE = "#ImR"  # the image the filter runs on


def parameter(name, key, value_type, description, flags):
    return (pstring(name) + ostype(key) + ostype(value_type)
            + pstring(description) + u16(flags))


def enumeration(enum_type, enumerators):
    out = ostype(enum_type) + u16(len(enumerators))
    for name, code in enumerators:
        out += pstring(name) + ostype(code) + pstring("")
    return out


PARAMETERS = [
    parameter("action", "Act ", "TAct", "action to execute",
              REQUIRED_SINGLE | ENUMERATED),
    parameter("sharpness level", "Ksrp", "TShr", "sharpness level",
              REQUIRED_SINGLE | ENUMERATED),
]

ENUMERATIONS = [
    enumeration("TAct", [("first step", "Stp1"), ("second step", "Stp2"),
                         ("clear", "Clr "), ("get plugin version", "GVrs")]),
    enumeration("TShr", [("smoother", "Smth"), ("normal", "Nrml"),
                         ("sharper", "Srpr")]),
]

EVENT_RECORD = (
    pstring("Velbrook")                     # name
    + pstring("no commment  ")              # description, two blanks at the end
    + ostype(EVENT)                         # class
    + ostype(EVENT)                         # id
    + ostype("null") + pstring("") + u16(0)  # no reply: type, description, flags
    + ostype(TYPE_IMAGE_REFERENCE)          # direct parameter: type,
    + pstring("")                           # description,
    + u16(OPTIONAL | ENUMERATED | CHANGES_STATE)  # flags
    + u16(len(PARAMETERS)) + b"".join(PARAMETERS)
)

SUITE = (
    pstring("Orvane")            # name
    + pstring("Velbrook plugin")  # description
    + ostype(EVENT)              # id
    + u16(1)                     # level
    + u16(1)                     # version
    + u16(1) + EVENT_RECORD      # event count, the event
)

AETE = (
    u16(1)                  # leading value
    + u8(1) + u8(0)         # format version 1.0
    + u16(0)                # language
    + u16(0)                # script
    + u16(1) + SUITE        # suite count, the suite
    + u16(0)                # class count
    + u16(0)                # comparison operator count
    + u16(len(ENUMERATIONS)) + b"".join(ENUMERATIONS)
)


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: plugin_resources.py OUTDIR")
    out = pathlib.Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "PIPL.bin").write_bytes(PIPL)
    (out / "AETE.bin").write_bytes(AETE)


if __name__ == "__main__":
    main(sys.argv)
