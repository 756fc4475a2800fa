#!/usr/bin/python3
"""Word files from write_text_docx as other readers see them: the zip layout, every part as XML,
python-docx paragraphs and LibreOffice's plain-text export; then docx_meaningful_chars on .docx
files that LibreOffice wrote. Usage: word_docx_peer.py BUILD_DIR"""

import datetime
import json
import os
import subprocess
import sys
import tempfile
import unicodedata
import xml.dom.minidom
import zipfile

import docx

BUILD = sys.argv[1]
CALL = os.path.join(BUILD, "quillbox-call")
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL:", what, file=sys.stderr)


def call(command, args, env):
    p = subprocess.run([CALL, command, json.dumps(args)], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout.strip(), p.stderr.strip()


def soffice(env, tmp, convert_to, outdir, files):
    profile = "file://" + os.path.join(tmp, "lo-profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless",
                    "--convert-to", convert_to, "--outdir", outdir, *files],
                   env=env, check=True, capture_output=True, timeout=120)


# Text cases and the paragraphs a reader must see.
TEXTS = {
    "plain": ("Hello", ["Hello"]),
    "chinese": ("第1章 Hello, 世界!\n第二行", ["第1章 Hello, 世界!", "第二行"]),
    "emoji_tabs": ("a\tb 😀\r\n\r\nend\n", ["a\tb 😀", "", "end", ""]),
    "markup": ("x<y&z \"q\" 'a'", ["x<y&z \"q\" 'a'"]),
    "forbidden": ("ok\ufffe\uffff\ufdd0\x07\x00!\n\x1b", ["ok!", ""]),
    "blank": (" \n \n", [""]),
}


def main():
    tmp = tempfile.mkdtemp(prefix="qbdocx-")
    env = dict(os.environ, HOME=tmp, TZ="Asia/Shanghai", XDG_DATA_HOME=tmp + "/data",
               XDG_CACHE_HOME=tmp + "/cache")
    written = {}
    for name, (text, _) in TEXTS.items():
        path = os.path.join(tmp, "out", name + ".docx")
        rc, out, err = call("write_text_docx", {"path": path, "text": text}, env)
        check(rc == 0 and out == "null", f"{name}: write answered {rc} {out} {err}")
        written[name] = path

    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    for name, path in written.items():
        with zipfile.ZipFile(path) as z:
            check(z.testzip() is None, f"{name}: crc")
            infos = z.infolist()
            check([i.filename for i in infos] == ["[Content_Types].xml", "_rels/.rels",
                                                  "word/document.xml",
                                                  "word/_rels/document.xml.rels"],
                  f"{name}: entries {[i.filename for i in infos]}")
            for i in infos:
                check(i.compress_type == zipfile.ZIP_DEFLATED, f"{name}: {i.filename} not deflated")
                stamp = datetime.datetime(*i.date_time)
                check(abs((stamp - now).total_seconds()) < 120,
                      f"{name}: {i.filename} time {stamp} is not UTC now {now}")
                data = z.read(i.filename)
                try:
                    xml.dom.minidom.parseString(data)
                except Exception as e:
                    check(False, f"{name}: {i.filename} is not well-formed XML: {e}")
        paragraphs = [p.text for p in docx.Document(path).paragraphs]
        check(paragraphs == TEXTS[name][1], f"{name}: python-docx read {paragraphs!r}")

    # LibreOffice's text export of each document equals the paragraphs joined by line feeds.
    soffice(env, tmp, "txt:Text (encoded):UTF8", os.path.join(tmp, "txt"), list(written.values()))
    for name, path in written.items():
        with open(os.path.join(tmp, "txt", name + ".txt"), encoding="utf-8-sig") as f:
            got = f.read()
        want = "\n".join(TEXTS[name][1]) + "\n"
        check(got == want, f"{name}: LibreOffice text {got!r} != {want!r}")

    count_libreoffice_documents(env, tmp)
    shutil_rmtree(tmp)
    if FAILURES:
        sys.exit(1)
    print("ok")


# Texts with the count the counting rules give: ASCII digits, CJK ideographs and Alphabetic
# characters only.
COUNTS = {
    "mixed": ("第1章 Hello, 世界!", 10),
    "scripts": ("Ελληνικά кириллица カタカナ 한글 ÄÖü", 26),
    "not_counted": ("①²٣ ，。！？ $%&<> 😀 ☃ ٣", 0),
    "entities": ("a&b<c>\"d\" 'e'", 5),
    "multi": ("first line 1\n\nsecond 2\tx", 18),
}


def count_libreoffice_documents(env, tmp):
    src = os.path.join(tmp, "lo-src")
    os.makedirs(src)
    files = []
    for name, (text, _) in COUNTS.items():
        path = os.path.join(src, name + ".txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        files.append(path)
    outdir = os.path.join(tmp, "lo-docx")
    soffice(env, tmp, "docx:MS Word 2007 XML", outdir, files)
    for name, (text, want) in COUNTS.items():
        rc, out, err = call("docx_meaningful_chars", {"path": os.path.join(outdir, name + ".docx")},
                            env)
        check(rc == 0 and out == str(want), f"count {name}: answered {rc} {out!r} {err}, want {want}")


def shutil_rmtree(path):
    import shutil
    shutil.rmtree(path, ignore_errors=True)


if __name__ == "__main__":
    main()
