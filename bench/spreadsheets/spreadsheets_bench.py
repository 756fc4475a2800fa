#!/usr/bin/python3
"""Spreadsheet commands against peer tools, each run as its own process so that wall time and
peak resident memory (the process and its children) are measured alike.

merge: excel_merge_cmd over 10 workbooks of 100,000 rows x 10 columns, against python3-xlsxwriter
(constant memory) writing the same cells as text, and `soffice --convert-to xlsx` of the inputs.
split: excel_split_cmd of one workbook of 20 sheets x 50,000 rows, against xlsxwriter writing the
20 files and `soffice --convert-to xlsx` of the workbook.
csv: excel_to_csv_cmd on xlsx (1,000,000 x 10), xls (65,536 x 40, written by LibreOffice) and xlsb
(300,000 x 10) against `soffice --convert-to csv` and a Python reader writing CSV (openpyxl
read-only for xlsx, xlrd for xls; none reads xlsb).
Our time is split into reading (bench_sheet_scan: both walks of every sheet, cells turned into
text, nothing written; the CSV export walks a book's only sheet once) and the rest, which is
writing.
Then our peak memory against the rows of the workbooks for each path: 25,000, 100,000 and
1,000,000 rows in all (merge: 10 books; split: 20 sheets; xls stops at its 65,536-row limit).

Ratios are peer / ours: above 1 means we are faster or smaller.
Usage: spreadsheets_bench.py BUILD_DIR   (environment: QB_BENCH_SCALE, QB_BENCH_DATA)"""

import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

POOL = [f"城市{k}" for k in range(100)]
COLUMNS = 10


def row_values(r):
    return [f"ID-{r:07d}", r, r * 0.25, POOL[r % 100], r / 7, -r, f"备注 {r % 1000}",
            45000 + r % 3650 + 0.5, r % 2 == 0, 1e-7 * r]


def as_text(v):
    """What the merge writes for a value; close enough to the cell-to-text rule for timing."""
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, float) and v.is_integer() and abs(v) < 1e15:
        return str(int(v))
    return str(v)


def write_book(path, sheets, rows, text_only=False, columns=COLUMNS):
    """A workbook of `sheets` sheets of `rows` rows. Inputs use shared strings as office programs
    write them; text-only output (the peer's side of the race) streams in constant memory."""
    import xlsxwriter
    wb = xlsxwriter.Workbook(path, {"constant_memory": text_only})
    for name in sheets:
        ws = wb.add_worksheet(name)
        for r in range(rows):
            values = row_values(r) * (columns // COLUMNS)
            ws.write_row(r, 0, [as_text(v) for v in values] if text_only else values)
    wb.close()


def write_xlsb(path, rows):
    """The same cells through the tests' BIFF12 writer: numbers, booleans and inline texts."""
    import struct
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                    "tests", "sheet_reader"))
    import make_binary as xb

    def records():
        for r in range(rows):
            yield xb.row(r)
            for c, v in enumerate(row_values(r)):
                if isinstance(v, bool):
                    yield xb.cell(4, c, bytes([v]))
                elif isinstance(v, str):
                    yield xb.cell(6, c, xb.wide(v))
                else:
                    yield xb.cell(5, c, struct.pack("<d", v))
    xb.xlsb(path, [("Data", records())])


def csv_peer(reader, book, out):
    """Child mode: a Python reader writing the first sheet as CSV."""
    with open(out, "w", newline="", encoding="utf-8-sig") as f:
        w = csv.writer(f, lineterminator="\n")
        if reader == "openpyxl":
            import openpyxl
            ws = openpyxl.load_workbook(book, read_only=True, data_only=True).worksheets[0]
            for row in ws.iter_rows(values_only=True):
                w.writerow(["" if v is None else v for v in row])
        else:
            import xlrd
            ws = xlrd.open_workbook(book, on_demand=True).sheet_by_index(0)
            for r in range(ws.nrows):
                w.writerow(ws.row_values(r))


def peer_main(args):
    """Child mode: xlsxwriter writing what our command writes, or a CSV peer."""
    mode, out, count, rows = args[0], args[1], int(args[2]), int(args[3])
    if mode.startswith("csv-"):
        csv_peer(mode[4:], out, args[4])
    elif mode == "merge":
        write_book(out, [f"book{i}" for i in range(count)], rows, text_only=True)
    else:
        for i in range(count):
            write_book(os.path.join(out, f"split_Sheet{i + 1}.xlsx"), [f"Sheet{i + 1}"], rows,
                       text_only=True)


def measure(argv, log):
    """Wall seconds and peak RSS in MB of the process and the children it waited for. GNU time
    starts it: a child spawned straight from this script would inherit the script's own peak."""
    stats = log + ".time"
    with open(log, "wb") as out:
        status = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", stats, *argv],
                                stdout=out, stderr=out).returncode
    if status != 0:
        with open(log, encoding="utf-8", errors="replace") as f:
            sys.exit(f"{argv[0]} failed:\n{f.read()[-2000:]}")
    with open(stats) as f:
        seconds, kb = f.read().split()[-2:]
    return float(seconds), int(kb) / 1024


class Bench:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.scale = float(os.environ.get("QB_BENCH_SCALE", "1"))
        self.data = os.environ.get("QB_BENCH_DATA") or os.path.join(self.build, "bench-data",
                                                                   "spreadsheets")
        os.makedirs(self.data, exist_ok=True)
        self.tmp = tempfile.mkdtemp(prefix="qbsheetbench-")
        self.profile = os.path.join(self.tmp, "lo-profile")

    def rows(self, n):
        return max(100, int(n * self.scale))

    def fixture(self, name, sheets, rows, columns=COLUMNS, ext="xlsx"):
        """A generated input, kept in the data folder for the next run."""
        path = os.path.join(self.data, f"{name}-{rows}x{columns}.{ext}")
        if not os.path.exists(path):
            print(f"  generating {os.path.basename(path)}", flush=True)
            part = path + ".part." + ext
            if ext == "xlsb":
                write_xlsb(part, rows)
            elif ext == "xls":
                # LibreOffice writes the xls, as the files people have mostly come from office
                # programs; the xlsx it starts from is generated like the others.
                src = self.fixture(name, sheets, rows, columns)
                out = self.out_dir("xls")
                self.soffice([src], "xls:MS Excel 97", out)
                os.rename(os.path.join(out, os.path.basename(src)[:-5] + ".xls"), part)
            else:
                write_book(part, sheets, rows, columns=columns)
            os.rename(part, path)
        return path

    def out_dir(self, name):
        path = os.path.join(self.tmp, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def ours(self, command, args):
        out = os.path.join(self.tmp, "answer.json")
        secs, mb = measure([os.path.join(self.build, "quillbox-call"), command, json.dumps(args)],
                           out)
        return secs, mb

    def reading(self, books, once=False):
        """Seconds our readers take over the books, in-process, without writing anything."""
        p = subprocess.run([os.path.join(self.build, "bench_sheet_scan"),
                            *(["--once"] if once else []), *books],
                           capture_output=True, text=True, check=True)
        return json.loads(p.stdout)["seconds"]

    def soffice(self, files, convert_to, outdir):
        return measure(["soffice", "-env:UserInstallation=file://" + self.profile, "--headless",
                        "--norestore", "--convert-to", convert_to, "--outdir", outdir, *files],
                       os.path.join(self.tmp, "soffice.log"))

    def xlsxwriter(self, mode, out, count, rows):
        return measure(["/usr/bin/python3", os.path.abspath(__file__), "--peer", mode, out,
                        str(count), str(rows)], os.path.join(self.tmp, "peer.log"))

    def warm_soffice(self):
        """The first start builds LibreOffice's profile; keep that out of the timings."""
        tiny = self.fixture("tiny", ["Sheet1"], 100)
        self.soffice([tiny], "xlsx", self.out_dir("warm"))

    def merge_books(self, rows):
        return [self.fixture(f"merge{i}", ["Data"], rows) for i in range(10)]

    def merge(self, rows):
        books = self.merge_books(rows)
        out = os.path.join(self.out_dir("merge"), "merged.xlsx")
        return self.ours("excel_merge_cmd", {"req": {"inputPaths": books, "outputPath": out}}), books

    def split_book(self, rows):
        return self.fixture("split", [f"Sheet{i + 1}" for i in range(20)], rows)

    def split(self, book):
        return self.ours("excel_split_cmd",
                         {"items": [{"inputPath": book, "outputDir": self.out_dir("split")}]})

    def run(self):
        self.warm_soffice()
        rows = self.rows(100_000)
        (ours, books) = self.merge(rows)
        peer = self.xlsxwriter("merge", os.path.join(self.out_dir("peer"), "merged.xlsx"), 10,
                               rows)
        lo = self.soffice(books, "xlsx", self.out_dir("lo"))
        report(f"merge 10 books of {rows} x {COLUMNS}", ours,
               [("xlsxwriter", peer), ("soffice", lo)], self.reading(books))

        rows = self.rows(50_000)
        book = self.split_book(rows)
        ours = self.split(book)
        peer = self.xlsxwriter("split", self.out_dir("peer"), 20, rows)
        lo = self.soffice([book], "xlsx", self.out_dir("lo"))
        report(f"split 1 book of 20 sheets x {rows} x {COLUMNS}", ours,
               [("xlsxwriter", peer), ("soffice", lo)], self.reading([book]))
        self.csv()
        self.memory()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def memory(self):
        """Our peak RSS against the rows in the workbooks, for every path."""
        totals = [self.rows(n) for n in (25_000, 100_000, 1_000_000)]
        xls_rows = sorted({min(n, 65_536) for n in totals})
        paths = [
            ("xlsx -> CSV", totals, lambda n: self.csv_ours(self.fixture("csv", ["Data"], n))),
            ("xls -> CSV", xls_rows, lambda n: self.csv_ours(
                self.fixture("csv", ["Data"], n, columns=40, ext="xls"))),
            ("xlsb -> CSV", totals,
             lambda n: self.csv_ours(self.fixture("csv", ["Data"], n, ext="xlsb"))),
            ("merge (10 books)", totals, lambda n: self.merge(max(1, n // 10))[0]),
            ("split (20 sheets)", totals, lambda n: self.split(self.split_book(max(1, n // 20)))),
        ]
        print("peak RSS against rows:")
        for name, counts, run in paths:
            peaks = [(n, run(n)[1]) for n in counts]
            print(f"  {name}: " + ", ".join(f"{n} rows {mb:.0f} MB" for n, mb in peaks) +
                  f" (x{peaks[-1][1] / peaks[0][1]:.2f} from the fewest rows)")
            sys.stdout.flush()

    def csv_ours(self, book):
        out = self.out_dir("csv")
        return self.ours("excel_to_csv_cmd",
                         {"items": [{"inputPath": book, "outputPath": os.path.join(out, "o.csv")}]})

    def csv(self):
        rows = self.rows(1_000_000)
        self.csv_case(f"xlsx -> CSV, {rows} x {COLUMNS}", self.fixture("csv", ["Data"], rows),
                      "openpyxl")
        rows = min(self.rows(65_536), 65_536)
        self.csv_case(f"xls -> CSV, {rows} x 40",
                      self.fixture("csv", ["Data"], rows, columns=40, ext="xls"), "xlrd")
        rows = self.rows(300_000)
        self.csv_case(f"xlsb -> CSV, {rows} x {COLUMNS}",
                      self.fixture("csv", ["Data"], rows, ext="xlsb"), None)

    def csv_case(self, title, book, python_reader):
        ours = self.csv_ours(book)
        out = self.out_dir("peer-csv")
        peers = [("soffice", self.soffice([book], "csv:Text - txt - csv (StarCalc):44,34,76,1",
                                          self.out_dir("lo")))]
        if python_reader:
            peers.append((python_reader, measure(
                ["/usr/bin/python3", os.path.abspath(__file__), "--peer", "csv-" + python_reader,
                 book, "0", "0", os.path.join(out, "peer.csv")],
                os.path.join(self.tmp, "peer.log"))))
        report(title, ours, peers, self.reading([book], once=True))


def report(title, ours, peers, reading):
    print(f"{title}: quillbox {ours[0]:.2f} s (reading {reading:.2f} s, writing "
          f"{max(0.0, ours[0] - reading):.2f} s), {ours[1]:.0f} MB")
    for name, (secs, mb) in peers:
        print(f"  {name}: {secs:.2f} s, {mb:.0f} MB -> time ratio {secs / ours[0]:.2f}, "
              f"RSS ratio {mb / ours[1]:.2f}")
    sys.stdout.flush()


if __name__ == "__main__":
    if sys.argv[1] == "--peer":
        peer_main(sys.argv[2:])
    else:
        Bench(sys.argv[1]).run()
