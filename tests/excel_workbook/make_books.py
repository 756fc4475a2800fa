# Workbooks for the merge and split tests, written by openpyxl into the folder given.
import os
import sys
import warnings

import openpyxl

out = sys.argv[1]
warnings.simplefilter('ignore')  # the 40-character title is the point of one book


def book(path, sheets):
    """sheets: list of (title, {cell: value})."""
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for title, cells in sheets:
        ws = wb.create_sheet(title)
        for ref, value in cells.items():
            ws[ref] = value
    full = os.path.join(out, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    wb.save(full)


book('second.xlsx', [('Empty', {}), ('Data', {'C3': 'top left', 'D4': 2.5, 'C5': True}),
                     ('More', {'A1': 'x'})])
book('names/book.xlsx', [('A<b', {'A1': 1}), ('a>b', {'A1': 2})])
book('one/a.xlsx', [('S', {'A1': 'from a'})])
book('two/A.xlsx', [('S', {'B2': 'from A'})])
book('b.xlsx', [('Blank', {}), ('S', {'A1': 'from b'})])
book('blank.xlsx', [('One', {}), ('Two', {})])
book('long/' + '表' * 80 + '.xlsx', [('名' * 40, {'A1': 1}), ('short', {'A1': 2})])
