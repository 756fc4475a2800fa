# Writes hand-made binary workbooks into the folder given: xlsb packages (BIFF12 records) and xls
# compound files (BIFF8 and BIFF5 records), with the edge cases ordinary writers seldom produce
# and hostile variants. Usable as a module: xlsb() and xls() write whole books.
import os
import struct
import sys
import zipfile

# ---------------------------------------------------------------- xlsb

def varint(v, limit):
    out = bytearray()
    while True:
        b, v = v & 0x7F, v >> 7
        out.append(b | (0x80 if v else 0))
        if not v:
            break
    assert len(out) <= limit
    return bytes(out)


def rec(kind, data=b''):
    return varint(kind, 2) + varint(len(data), 4) + data


def wide(s):
    u = s.encode('utf-16-le')
    return struct.pack('<I', len(u) // 2) + u


def cell(kind, col, value=b''):
    return rec(kind, struct.pack('<II', col, 0) + value)


def short(kind, value=b''):
    return rec(kind, struct.pack('<I', 0) + value)


def row(r):
    return rec(0, struct.pack('<IIHHBB', r, 0, 0, 0, 0, 0))


def rk_int(v):
    return struct.pack('<I', ((v << 2) | 2) & 0xFFFFFFFF)


XLSB_TYPES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
              '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
              '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
              '<Default Extension="bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>'
              '%s</Types>')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'


def rels(items):
    body = ''.join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % i for i in items)
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
            'openxmlformats.org/package/2006/relationships">%s</Relationships>' % body)


def xlsb(path, sheets, sst=None):
    """sheets: list of (name, iterable of record bytes between BrtBeginSheetData and its end,
    or raw bytes for the whole part)."""
    wb = rec(131) + rec(143)
    for i, (name, _) in enumerate(sheets):
        wb += rec(156, struct.pack('<II', 0, i + 1) + wide('rId%d' % (i + 1)) + wide(name))
    wb += rec(144) + rec(132)
    overrides = ''.join('<Override PartName="/xl/worksheets/sheet%d.bin" ContentType="application/'
                        'vnd.ms-excel.worksheet"/>' % (i + 1) for i in range(len(sheets)))
    wb_rels = [('rId%d' % (i + 1), REL, 'worksheet', 'worksheets/sheet%d.bin' % (i + 1))
               for i in range(len(sheets))]
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('_rels/.rels', rels([('rId1', REL, 'officeDocument', 'xl/workbook.bin')]))
        z.writestr('xl/workbook.bin', wb)
        for i, (_, body) in enumerate(sheets):
            with z.open('xl/worksheets/sheet%d.bin' % (i + 1), 'w') as f:
                if isinstance(body, bytes):
                    f.write(body)
                    continue
                f.write(rec(129) + rec(145))
                for r in body:
                    f.write(r)
                f.write(rec(146) + rec(130))
        if sst is not None:
            wb_rels.append(('rIdS', REL, 'sharedStrings', 'sharedStrings.bin'))
            overrides += ('<Override PartName="/xl/sharedStrings.bin" ContentType="application/'
                          'vnd.ms-excel.sharedStrings"/>')
            z.writestr('xl/sharedStrings.bin', rec(159, struct.pack('<II', len(sst), len(sst))) +
                       b''.join(rec(19, b'\0' + wide(s)) for s in sst) + rec(160))
        z.writestr('xl/_rels/workbook.bin.rels', rels(wb_rels))
        z.writestr('[Content_Types].xml', XLSB_TYPES % overrides)

# ---------------------------------------------------------------- xls

def brec(kind, data=b''):
    return struct.pack('<HH', kind, len(data)) + data


def bof(dt, version=0x0600):
    return brec(0x0809, struct.pack('<HHHHII', version, dt, 0x0DBB, 0x07CC, 0, 0))


def xl_string(s, length_bytes=2):
    """An unicode string: compressed when every character fits in a byte."""
    try:
        raw, flags = s.encode('latin-1'), 0
    except UnicodeEncodeError:
        raw, flags = s.encode('utf-16-le'), 1
    count = len(raw) // (2 if flags else 1)
    return (struct.pack('<H' if length_bytes == 2 else '<B', count) + bytes([flags]) + raw)


def sst_records(strings, split_at=None, wide_after=False):
    """SST with CONTINUE records of at most 8224 bytes. `split_at` forces the first break inside
    string `split_at`'s characters; `wide_after` writes the rest of that string as 16-bit."""
    limit = 8224
    records, current = [], bytearray(struct.pack('<II', len(strings), len(strings)))
    for i, s in enumerate(strings):
        body = xl_string(s)
        header, flags, chars = body[:3], body[2], body[3:]
        width = 2 if flags & 1 else 1
        if len(current) + 3 > limit:
            records.append(bytes(current))
            current = bytearray()
        current += header
        pos = 0
        while pos < len(chars):
            room = (limit - len(current)) // width * width
            if split_at == i and pos == 0 and len(records) == 0:
                room = min(room, (len(chars) // 2) // width * width)
            take = chars[pos:pos + room]
            current += take
            pos += len(take)
            if pos < len(chars):
                records.append(bytes(current))
                rest = s[pos // width:]
                if wide_after and split_at == i:
                    chars, width, pos = rest.encode('utf-16-le'), 2, 0
                    current = bytearray([1])
                else:
                    current = bytearray([flags & 1])
                split_at = None if split_at == i else split_at
    records.append(bytes(current))
    return brec(0x00FC, records[0]) + b''.join(brec(0x003C, r) for r in records[1:])


def cfb(streams, fat_loop=False):
    """A version 3 compound file holding the given {name: bytes} streams, each at least 4096
    bytes long (padded) so that none lives in the mini stream."""
    sector = 512
    data, chains = bytearray(), []
    names = list(streams)
    for name in names:
        s = streams[name]
        if len(s) < 4096:
            s = s + b'\0' * (4096 - len(s))
        start = len(data) // sector
        count = (len(s) + sector - 1) // sector
        data += s + b'\0' * (count * sector - len(s))
        chains.append((start, count, len(s)))
    n_data = len(data) // sector
    n_fat = 1
    while n_fat * 128 < n_data + n_fat + 1:
        n_fat += 1
    fat = []
    for start, count, _ in chains:
        for k in range(count):
            fat.append(start + k + 1 if k + 1 < count else 0xFFFFFFFE)
    dir_sector = n_data
    fat.append(dir_sector if fat_loop else 0xFFFFFFFE)  # the directory, or a chain in a loop
    fat += [0xFFFFFFFD] * n_fat
    fat += [0xFFFFFFFF] * (n_fat * 128 - len(fat))

    def entry(name, kind, start, size, child=0xFFFFFFFF, right=0xFFFFFFFF):
        raw = name.encode('utf-16-le') + b'\0\0'
        return (raw.ljust(64, b'\0') + struct.pack('<HBBIII', len(raw), kind, 1, 0xFFFFFFFF,
                                                   right, child) +
                b'\0' * 36 + struct.pack('<III', start, size, 0))
    directory = entry('Root Entry', 5, 0xFFFFFFFE, 0, child=1)
    for i, (name, (start, _, size)) in enumerate(zip(names, chains)):
        directory += entry(name, 2, start, size,
                           right=i + 2 if i + 1 < len(names) else 0xFFFFFFFF)
    directory = directory.ljust(sector * ((len(directory) + sector - 1) // sector), b'\0')
    assert len(directory) == sector
    difat = list(range(n_data + 1, n_data + 1 + n_fat)) + [0xFFFFFFFF] * (109 - n_fat)
    header = (bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 16 +
              struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6) + b'\0' * 6 +
              struct.pack('<IIIIIIIII', 0, n_fat, dir_sector, 0, 4096, 0xFFFFFFFE, 0,
                          0xFFFFFFFE, 0) +
              struct.pack('<109I', *difat))
    assert len(header) == 512
    return header + bytes(data) + directory + b''.join(
        struct.pack('<128I', *fat[k * 128:(k + 1) * 128]) for k in range(n_fat))


def xls(path, sheets, sst=b'', globals_extra=b'', version=0x0600, stream='Workbook',
        code_page=1200, fat_loop=False, offset_shift=0):
    """sheets: list of (name bytes as stored after the BOUNDSHEET's first six bytes, cell
    records)."""
    def boundsheets(offsets):
        return b''.join(brec(0x0085, struct.pack('<IBB', off + offset_shift, 0, 0) + name)
                        for off, (name, _) in zip(offsets, sheets))
    head = bof(0x0005, version) + globals_extra + brec(0x0042, struct.pack('<H', code_page))
    tail = sst + brec(0x000A)
    offsets = [0] * len(sheets)
    size = len(head) + len(boundsheets(offsets)) + len(tail)
    bodies = []
    for i, (_, cells) in enumerate(sheets):
        offsets[i] = size
        body = bof(0x0010, version) + cells + brec(0x000A)
        bodies.append(body)
        size += len(body)
    data = head + boundsheets(offsets) + tail + b''.join(bodies)
    with open(path, 'wb') as f:
        f.write(cfb({stream: data}, fat_loop=fat_loop))


def number(r, c, v):
    return brec(0x0203, struct.pack('<HHHd', r, c, 0, v))


def label_sst(r, c, i):
    return brec(0x00FD, struct.pack('<HHHI', r, c, 0, i))


def formula(r, c, value, extra=b''):
    return brec(0x0006, struct.pack('<HHH', r, c, 0) + value + b'\0\0\0\0\0\0' + extra)


if __name__ == '__main__':
    out = sys.argv[1]
    o = lambda name: os.path.join(out, name)

    data = [row(2), cell(7, 2, struct.pack('<I', 0)), short(18, struct.pack('<I', 1)),
            short(13, rk_int(7)), cell(2, 5, struct.pack('<I', 0x3FF80000)),
            cell(2, 6, struct.pack('<I', (12345 << 2) | 3)),
            row(3), cell(5, 2, struct.pack('<d', 0.1 + 0.2)), cell(4, 3, b'\1'),
            cell(3, 4, b'\x07'), cell(9, 5, struct.pack('<d', 42) + b'\0\0' + b'\xAA' * 6),
            cell(8, 6, wide('fx') + b'\0\0'), cell(10, 7, b'\0'), cell(11, 8, b'\x2A'),
            cell(6, 9, wide('inline 中文😀')), cell(62, 10, b'\1' + wide('rich') + b'\0' * 4),
            row(4), cell(1, 2), cell(6, 3, wide('')), short(12), short(16, struct.pack('<d', -2.5)),
            row(1048575), cell(5, 16383, struct.pack('<d', 1))]
    xlsb(o('edge.xlsb'), [('Data', data), ('空', [])], sst=['shared', 'second'])
    xlsb(o('truncated.xlsb'), [('T', rec(129) + rec(145) + row(0) + cell(5, 0, b'\0' * 8)[:-3])])
    xlsb(o('varint.xlsb'), [('V', b'\x05\x80\x80\x80\x80\x01')])
    long_text = rec(6, struct.pack('<III', 0, 0, 40000) + b'a\0' * 40000)
    xlsb(o('long_text.xlsb'), [('L', [row(0), long_text])])
    xlsb(o('column.xlsb'), [('C', [row(0), cell(5, 16384, struct.pack('<d', 1))])])
    xlsb(o('bad_isst.xlsb'), [('S', [row(0), cell(7, 0, struct.pack('<I', 9))])], sst=['one'])
    xlsb(o('row.xlsb'), [('R', [row(1048576)])])
    # Every record 16 bytes after the part's 6-byte start and a 10-byte filler, so records end
    # exactly where readers' power-of-two buffers do; longer than a few such buffers.
    aligned = [rec(1000, b'\0' * 7)]
    for r in range(100000):
        aligned += [row(r), cell(6, 0, wide(chr(ord('a') + r % 26)))]
    assert len(aligned[0]) == 10 and all(len(x) == 16 for x in aligned[1:])
    xlsb(o('aligned.xlsb'), [('A', aligned)])

    # xls: a shared string table whose strings cross CONTINUE records, one of them switching
    # from 8-bit to 16-bit characters at the break; every cell kind.
    strings = ['s%04d-%s' % (i, 'x' * (i % 40)) for i in range(400)]
    strings[150] = 'crossing ' + 'y' * 3000
    strings[300] = '中文' * 2000
    sst = sst_records(strings, split_at=150, wide_after=True)
    assert len(sst) > 8224 + 4
    cells = b''.join(label_sst(i, 0, i) for i in range(len(strings)))
    cells += (number(0, 1, 1.5) + brec(0x027E, struct.pack('<HHHI', 1, 1, 0, (-5 << 2 | 2) & 0xFFFFFFFF)) +
              brec(0x00BD, struct.pack('<HH', 2, 1) + struct.pack('<HI', 0, 0x3FF00000) +
                   struct.pack('<HI', 0, (12345 << 2) | 3) + struct.pack('<H', 2)) +
              brec(0x0205, struct.pack('<HHHBB', 3, 1, 0, 1, 0)) +
              brec(0x0205, struct.pack('<HHHBB', 4, 1, 0, 0x07, 1)) +
              brec(0x0204, struct.pack('<HHH', 5, 1, 0) + xl_string('label 中文')) +
              formula(6, 1, struct.pack('<d', 0.1 + 0.2)) +
              formula(7, 1, bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])) + brec(0x0207, xl_string('from formula')) +
              formula(8, 1, bytes([1, 0, 1, 0, 0, 0, 0xFF, 0xFF])) +
              formula(9, 1, bytes([2, 0, 0x2A, 0, 0, 0, 0xFF, 0xFF])) +
              formula(10, 1, bytes([3, 0, 0, 0, 0, 0, 0xFF, 0xFF])) +
              brec(0x0201, struct.pack('<HHH', 11, 1, 0)))
    xls(o('biff8.xls'), [(xl_string('Sheet 一', 1), cells), (xl_string('Blank', 1), b'')], sst=sst)
    xls(o('filepass.xls'), [(xl_string('S', 1), b'')], globals_extra=brec(0x002F, b'\1\0' + b'\0' * 52))
    xls(o('fat_loop.xls'), [(xl_string('S', 1), number(0, 0, 1))], fat_loop=True)
    xls(o('sst_claims.xls'), [(xl_string('S', 1), b'')],
        sst=brec(0x00FC, struct.pack('<II', 1 << 31, 1 << 31) + xl_string('only')))
    xls(o('sst_short.xls'), [(xl_string('S', 1), b'')],
        sst=brec(0x00FC, struct.pack('<II', 5, 5) + xl_string('only')))
    xls(o('offset.xls'), [(xl_string('S', 1), number(0, 0, 1))], offset_shift=100000)
    # BIFF5: a "Book" stream, 8-bit texts in the workbook's code page (GBK here).
    gbk = '表一'.encode('gbk')
    xls(o('biff5.xls'), [(bytes([len(gbk)]) + gbk,
                          brec(0x0204, struct.pack('<HHHH', 0, 0, 0, 4) + '中文'.encode('gbk')) +
                          number(1, 0, 2.5))],
        version=0x0500, stream='Book', code_page=936)
    with open(o('biff4.xls'), 'wb') as f:
        f.write(brec(0x0409, struct.pack('<HHH', 0, 0x10, 0)) + brec(0x000A))
