#!/usr/bin/env python3
"""Checks the built Windows module file from Linux, without running it: its
exports and imports, its headers' reproducibility, the property list and
scripting terminology byte for byte, and the version resource.

The expected resources are written out here from the host's formats, apart
from resources/plugin_resources.py, so that a slip in either shows.

Usage: check_module_file.py PATH/TO/Velbrook64.8bf
"""
import struct
import sys
import unittest

import pefile

MODULE = None  # set from the command line


def code(text):
    """A four-character code as the scripting event carries it."""
    return int.from_bytes(text.encode("ascii"), "big")


def resource(pe, type_name, resource_id):
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.name is None or str(type_entry.name) != type_name:
            continue
        for id_entry in type_entry.directory.entries:
            if id_entry.id == resource_id:
                data = id_entry.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    raise AssertionError(f'no "{type_name}" {resource_id} resource')


class Reader:
    """Reads the fields of a resource in order, little-endian."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, size):
        if self.at + size > len(self.data):
            raise AssertionError(f"resource ends at {len(self.data)}, "
                                 f"field wants {self.at}+{size}")
        chunk = self.data[self.at:self.at + size]
        self.at += size
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def code(self):
        return struct.unpack("<I", self.take(4))[0]

    def pstring(self):
        return self.take(self.u8()).decode("ascii")

    def at_end(self):
        return self.at == len(self.data)


ENABLE = (b"(PSHOP_ImageMode == RGBMode) && (PSHOP_HasLayerMask == false)"
          b" && (PSHOP_HasSelectionMask == false)")

# Property list: (key, length, data before the zero fill).
PROPERTIES = [
    ("kind", 4, b"MFB8"),  # "8BFM", a filter, as a little-endian integer
    ("name", 16, b"\x0eVBHiddenFilter\x00"),
    ("catg", 12, b"\x0a**Hidden**\x00"),
    ("vers", 4, b"\x00\x00\x04\x00"),  # 0x00040000
    ("8664", 12, b"PluginMain\x00\x00"),
    ("mode", 4, b"\x10\x00\x00\x00"),  # RGB color alone
    ("enbl", 100, ENABLE + b"\x00\x00"),
    ("hstm", 56, b"\x00\x00\x00\x00" b"bVzq" b"bVzq" b"\x80\x3e"
                 b"7e2b9d14-5c3a-4f86-b1d7-2a64c09e3f58\x00"),
]

# Terminology, field by field in file order: (kind, expected value).
TERMINOLOGY = [
    ("u16", 1), ("u8", 1), ("u8", 0), ("u16", 0), ("u16", 0),  # header
    ("u16", 1),                                                # suites
    ("str", "Orvane"), ("str", "Velbrook plugin"), ("code", "qzVb"),
    ("u16", 1), ("u16", 1),                                    # level, version
    ("u16", 1),                                                # events
    ("str", "Velbrook"), ("str", "no commment  "),
    ("code", "qzVb"), ("code", "qzVb"),                        # class, id
    ("code", "null"), ("str", ""), ("u16", 0x0000),           # reply
    ("code", "#ImR"), ("str", ""), ("u16", 0xB000),           # direct parameter
    ("u16", 2),                                                # parameters
    ("str", "action"), ("code", "Act "), ("code", "TAct"),
    ("str", "action to execute"), ("u16", 0x2000),
    ("str", "sharpness level"), ("code", "Ksrp"), ("code", "TShr"),
    ("str", "sharpness level"), ("u16", 0x2000),
    ("u16", 0), ("u16", 0),                                    # classes, comparisons
    ("u16", 2),                                                # enumerations
    ("code", "TAct"), ("u16", 4),
    ("str", "first step"), ("code", "Stp1"), ("str", ""),
    ("str", "second step"), ("code", "Stp2"), ("str", ""),
    ("str", "clear"), ("code", "Clr "), ("str", ""),
    ("str", "get plugin version"), ("code", "GVrs"), ("str", ""),
    ("code", "TShr"), ("u16", 3),
    ("str", "smoother"), ("code", "Smth"), ("str", ""),
    ("str", "normal"), ("code", "Nrml"), ("str", ""),
    ("str", "sharper"), ("code", "Srpr"), ("str", ""),
]

# Codes that the scripting command carries, with their published values: the
# resources must store exactly these.
SCRIPTING_CODES = {"Act ": 0x41637420, "Ksrp": 0x4B737270, "TAct": 0x54416374,
                   "TShr": 0x54536872, "Stp1": 0x53747031, "Stp2": 0x53747032,
                   "Clr ": 0x436C7220, "GVrs": 0x47567273, "Smth": 0x536D7468,
                   "Nrml": 0x4E726D6C, "Srpr": 0x53727072, "null": 0x6E756C6C}


class ModuleFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(MODULE)

    def test_is_a_64_bit_dll(self):
        header = self.pe.FILE_HEADER
        self.assertEqual(header.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertTrue(header.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"])

    def test_exports_plugin_main_alone_under_the_installed_name(self):
        exports = self.pe.DIRECTORY_ENTRY_EXPORT
        self.assertEqual([s.name for s in exports.symbols], [b"PluginMain"])
        self.assertEqual(self.pe.get_string_at_rva(exports.struct.Name),
                         b"Velbrook64.8bf")

    def test_imports_only_windows_itself(self):
        names = sorted(entry.dll.decode().lower()
                       for entry in self.pe.DIRECTORY_ENTRY_IMPORT)
        self.assertEqual(names, ["kernel32.dll", "msvcrt.dll"])

    def test_headers_carry_no_time_stamp(self):
        # What makes two builds of the same sources the same bytes.
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)
        self.assertEqual(self.pe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp, 0)

    def test_property_list(self):
        reader = Reader(resource(self.pe, "PIPL", 16000))
        self.assertEqual(reader.u16(), 1, "leading value")
        self.assertEqual(reader.i32(), 0, "property list version")
        self.assertEqual(reader.i32(), len(PROPERTIES), "property count")
        for key, length, data in PROPERTIES:
            with self.subTest(key=key):
                self.assertEqual(reader.code(), code("8BIM"), "vendor")
                self.assertEqual(reader.code(), code(key), "key")
                self.assertEqual(reader.i32(), 0, "id")
                self.assertEqual(reader.i32(), length, "length")
                self.assertEqual(length % 4, 0)
                self.assertEqual(reader.take(length),
                                 data + bytes(length - len(data)))
        self.assertTrue(reader.at_end(), "bytes after the last property")

    def test_terminology(self):
        reader = Reader(resource(self.pe, "AETE", 16000))
        for index, (kind, expected) in enumerate(TERMINOLOGY):
            at = reader.at
            where = f"field {index} at byte {at}"
            if kind == "u8":
                self.assertEqual(reader.u8(), expected, where)
            elif kind == "u16":
                self.assertEqual(reader.u16(), expected, where)
            elif kind == "str":
                self.assertEqual(reader.pstring(), expected, where)
            else:
                value = reader.code()
                self.assertEqual(value, code(expected), where)
                if expected in SCRIPTING_CODES:
                    self.assertEqual(value, SCRIPTING_CODES[expected], where)
        self.assertTrue(reader.at_end(), "bytes after the last enumeration")

    def test_terminology_link_names_the_terminology(self):
        pipl = resource(self.pe, "PIPL", 16000)
        at = pipl.index(b"MIB8mtsh")  # "8BIM" "hstm"
        link_id = struct.unpack_from("<H", pipl, at + 16 + 12)[0]
        self.assertEqual(link_id, 16000)
        resource(self.pe, "AETE", link_id)

    def test_version_resource(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        for field in ("FileVersion", "ProductVersion"):
            with self.subTest(field=field):
                version = (getattr(fixed, field + "MS") >> 16,
                           getattr(fixed, field + "MS") & 0xFFFF,
                           getattr(fixed, field + "LS") >> 16,
                           getattr(fixed, field + "LS") & 0xFFFF)
                self.assertEqual(version, (2, 0, 1, 0))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: check_module_file.py PATH/TO/Velbrook64.8bf")
    MODULE = sys.argv.pop(1)
    unittest.main(verbosity=2)
