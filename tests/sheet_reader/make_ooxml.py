# Writes hand-made xlsx packages into the folder given: the edge cases of the format that
# ordinary writers never produce, and hostile packages.
import os
import sys
import zipfile

out = sys.argv[1]
MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
PKG = 'http://schemas.openxmlformats.org/package/2006/relationships'
STRICT_MAIN = 'http://purl.oclc.org/ooxml/spreadsheetml/main'
STRICT_REL = 'http://purl.oclc.org/ooxml/officeDocument/relationships'


def rels(items, pkg=PKG):
    body = ''.join('<Relationship Id="%s" Type="%s" Target="%s"/>' % i for i in items)
    return '<?xml version="1.0"?><Relationships xmlns="%s">%s</Relationships>' % (pkg, body)


def package(name, workbook, sheets, sst=None, rel=REL, main=MAIN, sheet_targets=None,
            wb_part='xl/workbook.xml', extra=None, doctype=''):
    """sheets: list of (name, xml body of <sheetData>, or None for a chart sheet)."""
    files = {}
    files['_rels/.rels'] = rels([('rId1', rel + '/officeDocument', wb_part)])
    entries = ''.join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (n, i + 1, i + 1)
                      for i, (n, _) in enumerate(sheets))
    files[wb_part] = ('<?xml version="1.0"?>%s<workbook xmlns="%s" xmlns:r="%s"><sheets>%s'
                      '</sheets></workbook>' % (doctype, main, rel, entries)) if workbook else None
    wb_rels = []
    for i, (n, body) in enumerate(sheets):
        if body is None:
            wb_rels.append(('rId%d' % (i + 1), rel + '/chartsheet', 'chartsheets/sheet%d.xml' % (i + 1)))
            files['xl/chartsheets/sheet%d.xml' % (i + 1)] = '<chartsheet xmlns="%s"/>' % main
            continue
        target = (sheet_targets or {}).get(i, 'worksheets/sheet%d.xml' % (i + 1))
        wb_rels.append(('rId%d' % (i + 1), rel + '/worksheet', target))
        files['xl/worksheets/sheet%d.xml' % (i + 1)] = (
            '<?xml version="1.0"?><worksheet xmlns="%s"><dimension ref="A1"/><sheetData>%s'
            '</sheetData></worksheet>' % (main, body))
    if sst is not None:
        wb_rels.append(('rIdS', rel + '/sharedStrings', 'sharedStrings.xml'))
        files['xl/sharedStrings.xml'] = '<sst xmlns="%s">%s</sst>' % (main, sst)
    files['xl/_rels/workbook.xml.rels'] = rels(wb_rels)
    files.update(extra or {})
    with zipfile.ZipFile(os.path.join(out, name), 'w', zipfile.ZIP_DEFLATED) as z:
        for part, text in files.items():
            if text is not None:
                z.writestr(part, text)


ERRORS = ''.join('<c t="e"><v>%s</v></c>' % e for e in
                 ['#DIV/0!', '#N/A', '#NAME?', '#NULL!', '#NUM!', '#REF!', '#VALUE!',
                  '#GETTING_DATA', '#SPILL!'])
SST = ('<si><t>plain</t></si>'
       '<si><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r><rPh sb="0" eb="1"><t>ふり</t></rPh></si>'
       '<si><t xml:space="preserve">  line_x000D_break _x005F_x0041_ </t></si>'
       '<si><t>_xD83D__xDE00_</t></si>')
package('edge.xlsx', True, [
    ('Blank', '<row r="1"><c r="A1" s="1"/><c r="B1" t="s"/></row>'),
    ('Data',
     # data starts at C3; cells and rows without r follow on from the previous ones
     '<row r="3"><c r="C3" t="s"><v>1</v></c><c t="s"><v>2</v></c><c t="s"><v>3</v></c></row>'
     '<row><c r="C4"><v>3.0</v></c><c><v>-0</v></c><c><v>0.30000000000000004</v></c>'
     '<c><v>1E+23</v></c><c><v> 1.5e-7 </v></c></row>'
     '<row><c r="C5" t="inlineStr"><is><r><t>in</t></r><r><t xml:space="preserve">line </t></r></is></c>'
     '<c t="str"><f>A1&amp;""</f><v></v></c><c t="b"><v>1</v></c><c t="b"><v>0</v></c>'
     '<c t="d"><v>2023-03-15T12:00:00</v></c></row>'
     '<row r="7"><c r="C7" t="s"><v>0</v></c>' + ERRORS.replace('<c t', '<c r="D7" t', 1) + '</row>'
     '<row r="8"><c r="C8" s="3"/><c r="H8" s="3"/></row>'),
    ('Chart', None),
], sst=SST, sheet_targets={1: '/xl/worksheets/sheet2.xml'})

package('strict.xlsx', True, [('S', '<row r="2"><c r="B2"><v>7</v></c></row>')],
        rel=STRICT_REL, main=STRICT_MAIN)
package('far.xlsx', True, [('Far', '<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>')])
package('beyond.xlsx', True, [('X', '<row r="1"><c r="XFE1"><v>1</v></c></row>')])
package('sst_range.xlsx', True, [('X', '<row r="1"><c r="A1" t="s"><v>5</v></c></row>')],
        sst='<si><t>only</t></si>')
package('empty_text.xlsx', True, [('E', '<row r="2"><c r="B2" t="inlineStr"><is><t></t></is></c></row>')])
package('doctype.xlsx', True, [('X', '')],
        doctype='<!DOCTYPE workbook [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>')
package('dotdot.xlsx', True, [('X', '<row r="1"><c r="A1"><v>1</v></c></row>')],
        sheet_targets={0: '../../../etc/passwd'})
package('no_workbook.xlsx', False, [('X', '')])
# Numbers a reader must refuse: a row past 32 bits, a reference with a tail, an index with one.
package('bad_row.xlsx', True, [('X', '<row r="4294967297"><c><v>1</v></c></row>')])
package('bad_ref.xlsx', True, [('X', '<row r="1"><c r="B01x"><v>1</v></c></row>')])
package('bad_index.xlsx', True, [('X', '<row r="1"><c r="A01" t="s"><v>0x</v></c></row>')],
        sst='<si><t>a</t></si>')
# Megabytes of rows one to a line (read ahead on a thread), the last one broken: its line number
# counts every line feed.
package('late_error.xlsx', True, [('L', '\n'.join(
    ['<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r) for r in range(1, 120001)] +
    ['<row r="120001"><c r="A120001"><v>1</x></c></row>']))])
# A sheet part of 100 MB of zeros: a few hundred kilobytes stored.
with zipfile.ZipFile(os.path.join(out, 'bomb.xlsx'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('_rels/.rels', rels([('rId1', REL + '/officeDocument', 'xl/workbook.xml')]))
    z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets>'
               '<sheet name="B" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
    z.writestr('xl/_rels/workbook.xml.rels',
               rels([('rId1', REL + '/worksheet', 'worksheets/sheet1.xml')]))
    with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=True) as f:
        zeros = b'\0' * (1 << 20)
        for _ in range(100):
            f.write(zeros)
with open(os.path.join(out, 'not_zip.xlsx'), 'w') as f:
    f.write('name,value\na,1\n')

# A compound file holding an EncryptedPackage stream, as a password-protected xlsx is stored.
def dir_entry(name, kind):
    raw = name.encode('utf-16-le') + b'\0\0'
    return raw.ljust(64, b'\0') + len(raw).to_bytes(2, 'little') + bytes([kind]) + b'\0' * 61

header = bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 504
directory = dir_entry('Root Entry', 5) + dir_entry('EncryptionInfo', 2) + \
    dir_entry('EncryptedPackage', 2) + dir_entry('', 0)
for name in ('locked.xlsx', 'LOCKED.XLSX', 'locked.xlsb'):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(header + b'\x55' * 512 + directory)

# Text with characters XML cannot carry raw, which every writer must escape again.
package('controls.xlsx', True, [('C', '<row r="1"><c r="A1" t="inlineStr"><is><t>a_x0001_b_x001F_c</t></is></c>'
                                      '<c r="B1" t="inlineStr"><is><t xml:space="preserve">tab\there\nLF</t></is></c></row>')])
