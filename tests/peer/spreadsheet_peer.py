#!/usr/bin/python3
"""The spreadsheet reader and writer against peers. Workbooks written by openpyxl and by
LibreOffice (xlsx, xlsm and xls, with computed formula results and errors) are read by
qb-sheetdump, by openpyxl or xlrd and by LibreOffice's own CSV export; every cell must agree
after the peers' values go through the cell-to-text rule. A merge of those books through
excel_merge_cmd must read back the same texts, as text cells, in both peers, and the CSV files of
excel_to_csv_cmd must hold what the reader found. Usage: spreadsheet_peer.py BUILD_DIR"""

import csv
import datetime
import decimal
import glob
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import warnings

import openpyxl
import xlrd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sheet_reader"))
import make_binary as xb  # noqa: E402  (our xlsb writer: LibreOffice reads xlsb but cannot write it)
from openpyxl.utils.datetime import to_excel

BUILD = sys.argv[1]
FAILURES = []
ERROR_NAMES = {"#DIV/0!": "Div0", "#N/A": "NA", "#NAME?": "Name", "#NULL!": "Null",
               "#NUM!": "Num", "#REF!": "Ref", "#VALUE!": "Value", "#GETTING_DATA": "GettingData"}


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL:", what, file=sys.stderr)


def number_text(x):
    """The cell-to-text rule for numbers, written independently of the C++ one."""
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    if x == int(x) and abs(x) < 1e15:
        return str(int(x))
    return format(decimal.Decimal(repr(x)).normalize(), "f")


def peer_text(value, data_type):
    if value is None:
        return None
    if data_type == "e":
        return ERROR_NAMES.get(value, value)
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, (int, float)):
        return number_text(float(value))
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return number_text(float(to_excel(value)))
    return str(value)


def ours(path):
    p = subprocess.run([os.path.join(BUILD, "qb-sheetdump"), path], capture_output=True, text=True)
    if p.returncode != 0:
        check(False, f"{path}: qb-sheetdump failed: {p.stderr.strip()}")
        return {}
    return {s["name"]: {(r, c): t for r, c, t in s["cells"]} for s in json.loads(p.stdout)["sheets"]}


def by_openpyxl(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb = openpyxl.load_workbook(path, data_only=True, keep_vba=path.endswith(".xlsm"))
    sheets, types = {}, {}
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for c in row:
                text = peer_text(c.value, c.data_type)
                if text is not None:
                    cells[(c.row - 1, c.column - 1)] = text
                    types[(ws.title, c.row - 1, c.column - 1)] = c.data_type
        sheets[ws.title] = cells
    return sheets, types


def by_xlrd(path):
    """The same shape as by_openpyxl; xlrd's dates are plain serial numbers already."""
    wb = xlrd.open_workbook(path)
    sheets, types = {}, {}
    for ws in wb.sheets():
        cells = {}
        for r in range(ws.nrows):
            for c in range(ws.ncols):
                cell = ws.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if cell.ctype == xlrd.XL_CELL_ERROR:
                    text = ERROR_NAMES[xlrd.error_text_from_code[cell.value]]
                elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    text = "TRUE" if cell.value else "FALSE"
                elif cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    text = number_text(float(cell.value))
                else:
                    text = cell.value
                cells[(r, c)] = text
                types[(ws.name, r, c)] = cell.ctype
        sheets[ws.name] = cells
    return sheets, types


def by_our_csv(tmp, path):
    """excel_to_csv_cmd's files, read back with positions relative to each sheet's first cell."""
    out = os.path.join(tmp, "ours-csv", os.path.basename(path) + ".csv")
    p = subprocess.run([os.path.join(BUILD, "quillbox-call"), "excel_to_csv_cmd",
                        json.dumps({"items": [{"inputPath": path, "outputPath": out}]})],
                       capture_output=True, text=True)
    result = json.loads(p.stdout)[0] if p.returncode == 0 else {"error": p.stderr}
    check(result.get("success"), f"{path}: excel_to_csv_cmd: {result.get('error')}")
    sheets = {}
    for name, file in zip(result.get("sheetNames", []), result.get("outputPaths", [])):
        with open(file, "rb") as f:
            raw = f.read()
        check(raw.startswith(b"\xef\xbb\xbf") and raw.endswith(b"\n") and b"\r\n" not in raw,
              f"{file}: byte-order mark, LF endings")
        rows = list(csv.reader(raw[3:].decode("utf-8").splitlines(keepends=True)))
        sheets[name] = {(r, c): t for r, row in enumerate(rows) for c, t in enumerate(row) if t}
    return sheets


def from_first_cell(sheets):
    """Positions relative to the top-left corner of each sheet's cells, as the CSV writes them."""
    out = {}
    for name, cells in sheets.items():
        if cells:
            top = min(r for r, _ in cells)
            left = min(c for _, c in cells)
            out[name] = {(r - top, c - left): t for (r, c), t in cells.items() if t}
    return out


def same_number(a, b):
    try:
        x, y = float(a), float(b)
    except ValueError:
        return False
    return x == y or abs(x - y) <= 1e-12 * max(abs(x), abs(y))


def csv_serial(text):
    for fmt in ("%Y-%m-%d %H:%M:%S", "%Y-%m-%d"):
        try:
            return str(to_excel(datetime.datetime.strptime(text, fmt)))
        except ValueError:
            pass
    return None


def csv_agrees(our, lo):
    """LibreOffice prints raw numbers with at most 15 significant digits, booleans as TRUE/FALSE
    (1/0 when read from xls), errors by their literal, and (the expected differences) dates
    formatted and its own errors as "Err:5xx" where the file holds a standard error kind."""
    if our == lo:
        return True
    if lo in ERROR_NAMES:
        return ERROR_NAMES[lo] == our
    if our in ("TRUE", "FALSE") and lo in ("1", "0"):  # xls booleans are shown as numbers
        return (our == "TRUE") == (lo == "1")
    if lo.startswith("Err:"):
        return our in ERROR_NAMES.values()
    if csv_serial(lo) is not None:
        return same_number(our, csv_serial(lo))
    return same_number(our, lo)


def soffice(tmp, convert_to, outdir, files):
    profile = "file://" + os.path.join(tmp, "lo-profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
                    "--convert-to", convert_to, "--outdir", outdir, *files],
                   check=True, capture_output=True, timeout=180, env=dict(os.environ, HOME=tmp))


def by_libreoffice_csv(csv_dir, path, sheet_names):
    """Per-sheet CSV files are named {stem}-{sheet}.csv."""
    stem = os.path.splitext(os.path.basename(path))[0]
    sheets = {}
    for name in sheet_names:
        cells = {}
        file = os.path.join(csv_dir, f"{stem}-{name}.csv")
        if os.path.exists(file):
            with open(file, newline="", encoding="utf-8") as f:
                for r, row in enumerate(csv.reader(f)):
                    for c, text in enumerate(row):
                        if text != "":
                            cells[(r, c)] = text
        sheets[name] = cells
    return sheets


def make_source(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Numbers"
    values = [3, -12, 0.5, 1234.5678, 1e15, 1e20, 1.5e-7, -0.25, 123456789012345678,
              2 ** 53 + 1, 0.1, 1 / 3, 2.675]
    for i, v in enumerate(values):
        ws.cell(row=i + 3, column=2, value=v)  # starts at B3
    ws["D3"] = datetime.datetime(2023, 3, 15, 12, 0)
    ws["D4"] = datetime.date(2024, 2, 29)
    ws["D5"] = True
    ws["D6"] = False
    text = wb.create_sheet("Texts 中文")
    for i, s in enumerate(["plain", "  padded  ", "中文字符", "emoji 😀", "a,b", 'say "hi"',
                           "line\nbreak", "=not a formula", "0123", "TRUE"]):
        text.cell(row=i + 1, column=1 + i % 3, value=s).data_type = "s"  # "=…" stays text
    formulas = wb.create_sheet("Formulas")
    formulas["A1"] = 6
    formulas["A2"] = "=A1*7"
    formulas["A3"] = "=1/0"
    formulas["A4"] = "=NA()"
    formulas["A5"] = '="x"&"y"'
    formulas["A6"] = "=A1>5"
    formulas["A7"] = "=SQRT(-1)"
    formulas["A8"] = "=B99"
    formulas["A9"] = '=""'
    wb.create_sheet("Blank")
    wb.save(path)


def make_xlsb(path):
    """The cell records of the binary format, numbers as in make_source. Formula records are
    left out: LibreOffice computes formulas again instead of reading their results."""
    records = [xb.row(0), xb.cell(7, 0, struct.pack("<I", 0)), xb.short(18, struct.pack("<I", 1)),
               xb.short(15, b"\1"), xb.short(14, b"\x07"), xb.cell(6, 5, xb.wide("inline 中文")),
               xb.cell(62, 6, b"\1" + xb.wide("rich") + b"\0" * 4), xb.row(1),
               xb.cell(2, 1, xb.rk_int(-12)), xb.cell(2, 2, struct.pack("<I", (12345 << 2) | 3))]
    for i, v in enumerate([0.5, 1234.5678, 1e15, 1e20, 1.5e-7, -0.25, 2 ** 53 + 1, 0.1, 1 / 3]):
        records += [xb.row(i + 3), xb.cell(5, 1, struct.pack("<d", v))]
    xb.xlsb(path, [("Cells", records), ("Empty", [])], sst=["shared", "second 中文"])


def compare(label, a, b, agrees=lambda x, y: x == y):
    for sheet in sorted(set(a) | set(b)):
        ca, cb = a.get(sheet, {}), b.get(sheet, {})
        for pos in sorted(set(ca) | set(cb)):
            x, y = ca.get(pos), cb.get(pos)
            if x is None or y is None:
                # An empty text cell is invisible to CSV and to openpyxl alike.
                if (x or "") == "" and (y or "") == "":
                    continue
                check(False, f"{label} {sheet}!{pos}: ours {x!r}, peer {y!r}")
            elif not agrees(x, y):
                check(False, f"{label} {sheet}!{pos}: ours {x!r}, peer {y!r}")


def main():
    tmp = tempfile.mkdtemp(prefix="qbsheetpeer-")
    src = os.path.join(tmp, "src.xlsx")
    make_source(src)
    # LibreOffice computes the formulas and stores their results; xlsm through the VBA filter.
    lo_dir = os.path.join(tmp, "lo")
    soffice(tmp, "xlsx:Calc MS Excel 2007 XML", lo_dir, [src])
    os.rename(os.path.join(lo_dir, "src.xlsx"), os.path.join(tmp, "lo.xlsx"))
    soffice(tmp, "xlsm:Calc MS Excel 2007 VBA XML", tmp, [src])
    os.rename(os.path.join(tmp, "src.xlsm"), os.path.join(tmp, "lo.xlsm"))
    soffice(tmp, "xls:MS Excel 97", tmp, [src])
    os.rename(os.path.join(tmp, "src.xls"), os.path.join(tmp, "lo97.xls"))
    make_xlsb(os.path.join(tmp, "bin.xlsb"))
    books = [src, os.path.join(tmp, "lo.xlsx"), os.path.join(tmp, "lo.xlsm"),
             os.path.join(tmp, "lo97.xls"), os.path.join(tmp, "bin.xlsb")]

    # Merge through the real command: every book's first non-blank sheet, as text cells.
    merged = os.path.join(tmp, "merged.xlsx")
    p = subprocess.run([os.path.join(BUILD, "quillbox-call"), "excel_merge_cmd",
                        json.dumps({"req": {"inputPaths": books, "outputPath": merged}})],
                       capture_output=True, text=True)
    check(p.returncode == 0, f"merge failed: {p.stderr}")

    csv_dir = os.path.join(tmp, "csv")
    soffice(tmp, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
            csv_dir, books + [merged])

    for book in books + [merged]:
        label = os.path.basename(book)
        mine = ours(book)
        if not book.endswith(".xlsb"):  # no Python reader for xlsb here: LibreOffice only
            theirs, types = by_xlrd(book) if book.endswith(".xls") else by_openpyxl(book)
            check(list(mine) == list(theirs), f"{label}: sheets {list(mine)} vs {list(theirs)}")
            if label != "src.xlsx":  # openpyxl's own file has no computed formula results
                compare(label + " vs its Python reader", mine, theirs)
        csv_sheets = by_libreoffice_csv(csv_dir, book, list(mine))
        if label == "src.xlsx":  # LibreOffice computes the formulas openpyxl left without results
            del csv_sheets["Formulas"], mine["Formulas"]
        compare(label + " vs LibreOffice CSV", mine, csv_sheets, csv_agrees)
        if book == merged:
            check(all(t == "s" for t in types.values()), f"{label}: non-text cells {types}")
            expected = {}
            for b, name in zip(books, ["src", "lo", "lo_2", "lo97", "bin"]):
                first = next(s for s in ours(b).values() if s)
                expected[name] = from_first_cell({name: first})[name]
            compare(label + " vs its inputs", mine, expected)

    for book in books:
        compare(os.path.basename(book) + " CSV export vs reader", by_our_csv(tmp, book),
                from_first_cell(ours(book)))

    # openpyxl wrote formulas without results; everything else in its file must match.
    mine, (theirs, _) = ours(src), by_openpyxl(src)
    del mine["Formulas"], theirs["Formulas"]
    compare("src.xlsx vs openpyxl", mine, theirs)

    print(f"{len(FAILURES)} failures", file=sys.stderr)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
