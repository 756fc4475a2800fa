"""Stand-in converter packages for the Markdown converter tests.

Usage: make_packages.py FOLDER

good.zip holds bin/markitdown, a shell script stored with mode 0644 (the installer must make it
executable) that writes its arguments one per line to $QB_FAKE_ARGS_LOG when that is set, then:
exits 2 for an input whose name holds "fail2"; exits 0 without output for "nooutput"; ends by
SIGKILL for "killed"; for "hang" writes its own pid to $QB_FAKE_ARGS_LOG.pid, starts a sleeper
whose pid goes to $QB_FAKE_ARGS_LOG.child, and waits; else writes "# NAME", a blank line and the
input to its third argument. Every package is padded past the 5 MiB floor with stored random
bytes and carries a decoy manifest (version 9.9.9). The other files are variants named below.
"""
import os
import stat
import sys
import zipfile

CONVERTER = r"""#!/bin/sh
if [ -n "$QB_FAKE_ARGS_LOG" ]; then printf '%s\n' "$@" > "$QB_FAKE_ARGS_LOG"; fi
case "$(basename "$1")" in
  *fail2*) exit 2 ;;
  *nooutput*) exit 0 ;;
  *killed*) kill -KILL $$ ;;
  *hang*)
    echo $$ > "$QB_FAKE_ARGS_LOG.pid"
    sleep 600 &
    echo $! > "$QB_FAKE_ARGS_LOG.child"
    wait
    exit 0 ;;
esac
{ printf '# %s\n\n' "$(basename "$1")"; cat "$1"; } > "$3"
"""

PAD = os.urandom(5 * 1024 * 1024 + 1)
DECOY = '{"id": "markitdown", "version": "9.9.9", "installedAt": "1"}'


def info(name, mode=0o644):
    i = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    i.external_attr = (stat.S_IFREG | mode) << 16
    i.compress_type = zipfile.ZIP_DEFLATED
    return i


def package(folder, name, entries, pad=True):
    with zipfile.ZipFile(os.path.join(folder, name), "w") as z:
        for entry, data in entries:
            if isinstance(entry, str):
                entry = info(entry)
            z.writestr(entry, data)
        if pad:
            z.writestr(zipfile.ZipInfo("payload.bin", date_time=(2024, 1, 1, 0, 0, 0)), PAD)
            z.writestr(info("manifest.json"), DECOY)


def symlink_entry(name, target):
    i = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    i.create_system = 3
    i.external_attr = (stat.S_IFLNK | 0o777) << 16
    return i, target


def main(folder):
    os.makedirs(folder, exist_ok=True)
    program = ("bin/markitdown", CONVERTER)
    package(folder, "good.zip", [program])
    package(folder, "windows.zip", [("markitdown.exe", b"MZ")])
    package(folder, "slip-dotdot.zip", [program, ("../../evil", "x")])
    package(folder, "slip-absolute.zip", [program, ("/abs/x", "x")])
    package(folder, "slip-backslash.zip", [program, ("a\\..\\..\\x", "x")])
    package(folder, "inside-dotdot.zip", [program, ("a/../b", "b")])
    # Listed first: an archive read from the file it names would be cut short by it.
    package(folder, "pkgzip.zip", [("_pkg.zip", "not the archive"), program])
    package(folder, "symlink.zip", [symlink_entry("link", "/etc/passwd"), program])
    package(folder, "nested.zip", [("markitdown/", b""), ("markitdown/markitdown", CONVERTER)])
    package(folder, "topdir.zip", [("markitdown/", b""), program])
    with zipfile.ZipFile(os.path.join(folder, "small.zip"), "w") as z:
        z.writestr(info("bin/markitdown", 0o755), CONVERTER)
        z.writestr(zipfile.ZipInfo("payload.bin"), PAD[: 4 * 1024 * 1024])
    with open(os.path.join(folder, "notzip.bin"), "wb") as f:
        f.write(PAD)
    # 100 MiB of zeros deflate a thousandfold: refused before inflating.
    with zipfile.ZipFile(os.path.join(folder, "bomb.zip"), "w") as z:
        z.writestr(info("bin/markitdown"), CONVERTER)
        z.writestr(zipfile.ZipInfo("payload.bin"), PAD)
        with z.open(info("zeros.bin"), "w", force_zip64=True) as f:
            block = bytes(1 << 20)
            for _ in range(100):
                f.write(block)


if __name__ == "__main__":
    main(sys.argv[1])
