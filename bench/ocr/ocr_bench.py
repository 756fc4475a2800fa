"""Recognition accuracy and speed against tesseract (chi_sim + eng) on a rendered corpus.

Usage: ocr_bench.py BUILD_DIR [BASELINE_TEXTS]
Every run writes our text per image to BUILD_DIR/bench_ocr_corpus/ours-texts.json; given such a
file from an earlier build, the run lists the images whose text changed.
The corpus (PNG/JPEG images with known text) is rendered into BUILD_DIR/bench_ocr_corpus by
pango-view with the Noto CJK fonts and degraded with ImageMagick; both engines read the same
files. Scores are character error rates after NFKC folding and removal of all white space.
"""
import json
import os
import random
import subprocess
import sys
import time
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
OUT = os.path.join(BUILD, "bench_ocr_corpus")
CONVERT = "/usr/bin/convert"

# bucket: (text set, pango font, foreground, background, ImageMagick degradation, extension)
VARIANTS = {
    "clean": ("zh", "Noto Sans CJK SC 24", "black", "white", [], "png"),
    "serif": ("zh", "Noto Serif CJK SC 24", "black", "white", [], "png"),
    "small": ("zh", "Noto Sans CJK SC 13", "black", "white", [], "png"),
    "noisy": ("zh", "Noto Sans CJK SC 24", "black", "white",
              ["-seed", "7", "-blur", "0x0.7", "-attenuate", "0.6", "+noise", "Gaussian"], "png"),
    "rotated": ("zh", "Noto Sans CJK SC 24", "black", "white",
                ["-background", "white", "-rotate", "3"], "png"),
    "coloured": ("zh", "Noto Sans CJK SC 24", "#1a3c8c", "#f3e3a6", [], "png"),
    "jpeg": ("zh", "Noto Sans CJK SC 22", "#303030", "#f4f4f4", ["-quality", "35"], "jpg"),
    "invoice": ("invoice", "Noto Sans CJK SC 22", "black", "white", [], "png"),
    "english": ("en", "Noto Sans CJK SC 22", "black", "white", [], "png"),
}
IMAGES_PER_VARIANT = 3
LINES_PER_IMAGE = 5
SETS = {"zh": corpus.CHINESE, "invoice": corpus.INVOICE, "en": corpus.ENGLISH}


def make_corpus():
    """Renders every image once; returns [(bucket, path, ground truth)]."""
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(20241217)
    items = []
    for bucket, (text_set, font, fg, bg, degrade, ext) in VARIANTS.items():
        for i in range(IMAGES_PER_VARIANT):
            lines = rng.sample(SETS[text_set], min(LINES_PER_IMAGE, len(SETS[text_set])))
            text = "\n".join(lines)
            stem = os.path.join(OUT, f"{bucket}-{i}")
            path = f"{stem}.{ext}"
            if not os.path.exists(path):
                with open(stem + ".txt", "w") as f:
                    f.write(text)
                clean = stem + ".clean.png"
                subprocess.run(["pango-view", "--no-display", "-q", "--font", font, "--dpi", "96",
                                "--margin", "28", "--foreground", fg, "--background", bg,
                                "-o", clean, stem + ".txt"], check=True)
                subprocess.run([CONVERT, clean, *degrade, path], check=True)
                os.remove(clean)
            items.append((bucket, path, text))
    return items


# Tight crops of one line (font size in pixels at 72 dpi, 2 px margin) and wide banners.
ONE_LINE_SIZES = [12, 16, 20, 24, 28]
STRIPS = [(1600, 70, 30), (1920, 90, 36)]  # width, height, font px


def render_line(path, text, px, margin, extent=None):
    if os.path.exists(path):
        return
    clean = path + ".clean.png"
    subprocess.run(["pango-view", "--no-display", "-q", "--font", f"Noto Sans CJK SC {px}",
                    "--dpi", "72", "--margin", str(margin), "--foreground", "black",
                    "--background", "white", "-o", clean, "--text", text], check=True)
    fit = ["-gravity", "center", "-background", "white", "-extent", "{}x{}".format(*extent)] \
        if extent else []
    subprocess.run([CONVERT, clean, *fit, path], check=True)
    os.remove(clean)


def make_one_line():
    """Single-line crops and wide strips; returns [(bucket, path, ground truth)]."""
    items = []
    for n, px in enumerate(ONE_LINE_SIZES):
        for k, (group, lines) in enumerate(corpus.ONE_LINE.items()):
            text = lines[(n + k) % len(lines)]
            path = os.path.join(OUT, f"line-{group}-{px}.png")
            render_line(path, text, px, 2)
            items.append(("one-line", path, text))
    for (w, h, px), text in zip(STRIPS, corpus.STRIP):
        path = os.path.join(OUT, f"strip-{w}x{h}.png")
        render_line(path, text, px, 0, (w, h))
        items.append(("strip", path, text))
    return items


def normalise(text):
    return "".join(c for c in unicodedata.normalize("NFKC", text) if not c.isspace())


def levenshtein(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        diag, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            diag, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, diag + (ca != cb))
    return row[-1]


def errors(reference, hypothesis):
    ref, hyp = normalise(reference), normalise(hypothesis)
    return levenshtein(ref, hyp), len(ref)


def run_ours(paths, threads=None):
    """(engine creation ms, {path: (ms, text, ms inside the runtime)}) from one process over the
    whole list."""
    listing = os.path.join(OUT, "list.txt")
    with open(listing, "w") as f:
        f.write("\n".join(paths) + "\n")
    env = {**os.environ, **({"QB_BENCH_THREADS": str(threads)} if threads else {})}
    out = subprocess.run([os.path.join(BUILD, "bench_ocr"), listing], check=True,
                         capture_output=True, text=True, env=env).stdout.splitlines()
    engine_ms = json.loads(out[0])["engineMs"]
    results = {}
    for line in out[1:]:
        r = json.loads(line)
        results[r["path"]] = (r["ms"], r["text"], r.get("inferMs", float("nan")))
    return engine_ms, results


TESSERACT = ["tesseract", "-l", "chi_sim+eng", "--oem", "1", "--psm", "3"]
# Debian's tesseract spins its OpenMP threads; on a busy machine that costs it minutes per image,
# so it runs on one thread, its fastest setting here.
TESS_ENV = {**os.environ, "OMP_THREAD_LIMIT": "1"}


def run_tesseract(paths):
    """Warm: one process over the list (its time split evenly); texts per image."""
    listing = os.path.join(OUT, "tess-list.txt")
    with open(listing, "w") as f:
        f.write("\n".join(paths) + "\n")
    base = os.path.join(OUT, "tess-out")
    start = time.perf_counter()
    subprocess.run([TESSERACT[0], listing, base, *TESSERACT[1:]], check=True,
                   capture_output=True, env=TESS_ENV)
    total_ms = (time.perf_counter() - start) * 1000
    with open(base + ".txt", encoding="utf-8") as f:
        pages = f.read().split("\f")
    return total_ms / len(paths), dict(zip(paths, pages))


def cold_tesseract(path):
    start = time.perf_counter()
    subprocess.run([TESSERACT[0], path, "stdout", *TESSERACT[1:]], check=True,
                   capture_output=True, env=TESS_ENV)
    return (time.perf_counter() - start) * 1000


def cold_ours(path):
    listing = os.path.join(OUT, "one.txt")
    with open(listing, "w") as f:
        f.write(path + "\n")
    start = time.perf_counter()
    subprocess.run([os.path.join(BUILD, "bench_ocr"), listing], check=True, capture_output=True)
    return (time.perf_counter() - start) * 1000


def warm_ms(results):
    return sum(r[0] for r in results.values()) / len(results)


class Competition:
    """`nproc` CPU-bound processes (a shell's empty loop) for the length of a `with` block."""

    def __enter__(self):
        self.procs = [subprocess.Popen(["sh", "-c", "while :; do :; done"])
                      for _ in range(os.cpu_count())]
        time.sleep(1)
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
            p.wait()


def main():
    items = make_corpus() + make_one_line()
    paths = [p for _, p, _ in items]
    # One untimed pass first so both engines read their models from a warm page cache.
    run_ours(paths[:1])
    engine_ms, ours = run_ours(paths)
    tess_warm_ms, tess = run_tesseract(paths)
    texts = {os.path.basename(p): t for p, (_, t, _) in ours.items()}
    with open(os.path.join(OUT, "ours-texts.json"), "w", encoding="utf-8") as f:
        json.dump(texts, f, ensure_ascii=False, indent=1)

    rows, totals = {}, {"ours": [0, 0], "tess": [0, 0]}
    zh = {"ours": [0, 0], "tess": [0, 0]}
    for bucket, path, truth in items:
        row = rows.setdefault(bucket, {"n": 0, "ours": [0, 0], "tess": [0, 0]})
        row["n"] += 1
        for name, hyp in (("ours", ours[path][1]), ("tess", tess.get(path, ""))):
            e, n = errors(truth, hyp)
            chinese = bucket in VARIANTS and VARIANTS[bucket][0] == "zh"
            for acc in (row[name], totals[name]) + ((zh[name],) if chinese else ()):
                acc[0] += e
                acc[1] += n

    def cer(acc):
        return acc[0] / max(acc[1], 1)

    def ratio(a, b):
        return a / b if b else float("inf") if a else 1.0

    if len(sys.argv) > 2:
        with open(sys.argv[2], encoding="utf-8") as f:
            before = json.load(f)
        changed = sorted(k for k in texts if k in before and before[k] != texts[k])
        print(f"texts against {sys.argv[2]}: {len(changed)} of "
              f"{sum(k in before for k in texts)} images changed {changed}")
    print(f"{'bucket':<10}{'images':>7}{'CER ours':>11}{'CER tess':>11}{'ratio':>8}")
    for bucket, row in rows.items():
        o, t = cer(row["ours"]), cer(row["tess"])
        print(f"{bucket:<10}{row['n']:>7}{o:>10.1%}{t:>11.1%}{ratio(o, t):>8.2f}")
    o, t = cer(zh["ours"]), cer(zh["tess"])
    n_zh = sum(r["n"] for b, r in rows.items() if b in VARIANTS and VARIANTS[b][0] == "zh")
    print(f"{'Chinese':<10}{n_zh:>7}"
          f"{o:>10.1%}{t:>11.1%}{ratio(o, t):>8.2f}")
    ao, at = cer(totals["ours"]), cer(totals["tess"])
    print(f"{'all':<10}{len(items):>7}{ao:>10.1%}{at:>11.1%}{ratio(ao, at):>8.2f}")

    warm_ours = warm_ms(ours)
    outside = sum(ms - infer for ms, _, infer in ours.values()) / len(ours)
    _, single = run_ours(paths, threads=1)
    warm_single = warm_ms(single)
    sample = [p for b, p, _ in items if b == "clean"][:3]
    cold_o = sum(cold_ours(p) for p in sample) / len(sample)
    cold_t = sum(cold_tesseract(p) for p in sample) / len(sample)
    with Competition():
        _, loaded = run_ours(paths)
        tess_loaded_ms, _ = run_tesseract(paths)
    warm_loaded = warm_ms(loaded)
    changed_loaded = [os.path.basename(p) for p in paths if loaded[p][1] != ours[p][1]]
    print()
    print(f"{'time per image':<26}{'ours ms':>10}{'tess ms':>10}{'ratio':>8}")
    print(f"{'warm':<26}{warm_ours:>10.0f}{tess_warm_ms:>10.0f}"
          f"{ratio(warm_ours, tess_warm_ms):>8.2f}")
    print(f"{'  inside the runtime':<26}{warm_ours - outside:>10.0f}")
    print(f"{'  everything else':<26}{outside:>10.0f}{'':>10}{ratio(outside, warm_ours):>8.2f}"
          f"  (share of warm)")
    print(f"{'warm, 1 thread each':<26}{warm_single:>10.0f}{tess_warm_ms:>10.0f}"
          f"{ratio(warm_single, tess_warm_ms):>8.2f}")
    print(f"{'warm, {} busy processes'.format(os.cpu_count()):<26}{warm_loaded:>10.0f}"
          f"{tess_loaded_ms:>10.0f}{ratio(warm_loaded, tess_loaded_ms):>8.2f}")
    print(f"{'  busy / idle':<26}{ratio(warm_loaded, warm_ours):>10.2f}"
          f"{ratio(tess_loaded_ms, tess_warm_ms):>10.2f}")
    print(f"{'cold (process + models)':<26}{cold_o:>10.0f}{cold_t:>10.0f}"
          f"{ratio(cold_o, cold_t):>8.2f}")
    print(f"engine creation (shipped models): {engine_ms:.0f} ms; tesseract runs on one thread; "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"texts under load identical to idle: {'yes' if not changed_loaded else changed_loaded}")
    print()

    def target(name, ok, value):
        print(f"target {name}: {'met' if ok else 'MISSED'} ({value})")

    target("CER on the Chinese set <= 0.5 x tesseract", ratio(o, t) <= 0.5, f"{ratio(o, t):.2f}")
    line = {k: [a + b for a, b in zip(rows["one-line"][k], rows["strip"][k])]
            for k in ("ours", "tess")}
    lo, lt = cer(line["ours"]), cer(line["tess"])
    target("one-line crops and strips CER <= 1 % and <= 0.3 x tesseract",
           lo <= 0.01 and ratio(lo, lt) <= 0.3, f"{lo:.1%}, {ratio(lo, lt):.2f}")
    target("warm time outside the runtime <= 10 % of warm", outside <= 0.1 * warm_ours,
           f"{ratio(outside, warm_ours):.1%}")
    target("warm time per image <= 0.6 x tesseract", warm_ours <= 0.6 * tess_warm_ms,
           f"{ratio(warm_ours, tess_warm_ms):.2f}")
    target("warm time under load <= 2 x idle", warm_loaded <= 2 * warm_ours,
           f"{ratio(warm_loaded, warm_ours):.2f}")
    target("warm time under load <= 0.7 x tesseract under load",
           warm_loaded <= 0.7 * tess_loaded_ms, f"{ratio(warm_loaded, tess_loaded_ms):.2f}")


if __name__ == "__main__":
    main()
