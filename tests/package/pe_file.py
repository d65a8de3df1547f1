"""A small reader of Windows PE files: the COFF header's machine and characteristics, the optional
header's DLL characteristics, the resources (type, id) with their bytes, and the entries of a
string table. Enough for the package checks; no relocation, no imports."""

import struct

RT_ICON, RT_STRING, RT_GROUP_ICON = 3, 6, 14
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x20
MACHINE_I386, MACHINE_AMD64 = 0x14C, 0x8664
# DllCharacteristics: 64-bit address space layout randomisation, relocatable, data not executable.
DLL_HIGH_ENTROPY_VA, DLL_DYNAMIC_BASE, DLL_NX_COMPAT = 0x20, 0x40, 0x100


class PeError(Exception):
    pass


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ" or len(d) < 0x40:
            raise PeError(f"{path}: no MZ header")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise PeError(f"{path}: no PE signature")
        self.machine, sections, _, _, _, optional_size, self.characteristics = \
            struct.unpack_from("<HHIIIHH", d, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", d, optional)[0]
        # At the same offset in PE32 and PE32+ optional headers.
        self.dll_characteristics = struct.unpack_from("<H", d, optional + 70)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.resource_rva = struct.unpack_from("<I", d, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", d, table + 40 * i + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise PeError(f"address {rva:#x} lies in no section")

    def resources(self):
        """{(type id, entry id): bytes of its first language} for entries with numeric ids."""
        if not self.resource_rva:
            return {}
        base = self.offset(self.resource_rva)
        d = self.data

        def entries(at):
            named, ids = struct.unpack_from("<HH", d, base + at + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", d, base + at + 16 + 8 * i)
                yield name, target

        found = {}
        for type_id, type_target in entries(0):
            if type_id & 0x80000000 or not type_target & 0x80000000:
                continue
            for entry_id, entry_target in entries(type_target & 0x7FFFFFFF):
                if entry_id & 0x80000000 or not entry_target & 0x80000000:
                    continue
                for _, leaf in entries(entry_target & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", d, base + leaf)
                    at = self.offset(rva)
                    found[(type_id, entry_id)] = d[at:at + size]
                    break
        return found


def icon_group(resources, group_id):
    """The entries of an icon group: (width, height, bits a pixel, icon id), 0 read as 256."""
    data = resources.get((RT_GROUP_ICON, group_id))
    if data is None or len(data) < 6:
        return None
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1 or len(data) < 6 + 14 * count:
        return None
    group = []
    for i in range(count):
        width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        group.append((width or 256, height or 256, bits, icon_id))
    return group


def string_resource(resources, string_id):
    """Entry `string_id` of the string table, or None: tables hold 16 strings each, in block
    string_id // 16 + 1, each a UTF-16 length followed by that many UTF-16 units."""
    data = resources.get((RT_STRING, string_id // 16 + 1))
    if data is None:
        return None
    at = 0
    for index in range(16):
        if at + 2 > len(data):
            return None
        length = struct.unpack_from("<H", data, at)[0]
        if index == string_id % 16:
            return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        at += 2 + 2 * length
    return None
