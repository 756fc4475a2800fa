# Workbooks for the CSV export tests, written as literal packages into the folder given.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'sheet_reader'))
from make_ooxml import package  # noqa: E402  (also writes that script's own books, harmlessly)


def inline(ref, text):
    return '<c r="%s" t="inlineStr"><is><t xml:space="preserve">%s</t></is></c>' % (ref, text)


def num(ref, v):
    return '<c r="%s"><v>%s</v></c>' % (ref, v)


DATA = '<row r="1">' + inline('A1', 'x') + num('B1', 1) + '</row>'
package('report.xlsx', True, [('Sheet1', DATA), ('Sheet2', ''), ('Sheet3', DATA)])
package('report_one.xlsx', True, [('Sheet1', DATA), ('Sheet2', ''), ('Sheet3', '')])
package('all_blank.xlsx', True, [('A', ''), ('B', '<row r="1"><c r="A1" s="1"/></row>')])
package('parts.xlsx', True, [('a&lt;b', DATA), ('a&gt;b', ''), ('a|b', DATA),
                             ('Q1[final]', DATA), ('A|B', DATA)])
package('three.xlsx', True, [('A', DATA), ('B', DATA), ('C', DATA)])
# Quoting, bare numbers, spaces kept, an empty row inside the range, a float and a boolean.
package('quoting.xlsx', True, [('Q', '<row r="2">' + inline('B2', 'He said &quot;hi&quot;') +
                                     inline('C2', 'a, b') + inline('D2', 'line\nbreak') + '</row>'
                                     '<row r="3">' + num('B3', 12) + inline('C3', '  spaced  ') +
                                     num('D3', '0.30000000000000004') + '</row>'
                                     '<row r="5"><c r="B5" t="b"><v>1</v></c>' +
                                     inline('C5', 'cr_x000D_') + '</row>')])
package('one_column.xlsx', True, [('C', '<row r="1">' + inline('A1', 'x') + '</row><row r="2">' +
                                        inline('A2', '') + '</row><row r="3">' +
                                        inline('A3', 'y') + '</row>')])
# Single sheets whose first row does not span the rectangle: a short title row above wider rows
# (with a quoted line break and an empty row), a first cell right of later ones, a lone column
# widened by a later row.
package('title.xlsx', True, [('T', '<row r="1">' + inline('A1', 'Title') + '</row><row r="2">' +
                                   inline('A2', 'x') + num('B2', 1) +
                                   inline('C2', 'a\nb') + '</row><row r="4">' +
                                   inline('B4', 'q"') + '</row>')])
package('right_first.xlsx', True, [('R', '<row r="1">' + inline('C1', 'h') + '</row><row r="2">' +
                                         num('A2', 1) + '</row>')])
package('widened.xlsx', True, [('W', '<row r="1">' + inline('B1', '') + '</row><row r="2">' +
                                     inline('B2', 'y,z') + '</row><row r="3">' + num('D3', 2) +
                                     '</row>')])
