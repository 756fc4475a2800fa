// The page's file helpers against the real core.
import { mkdtempSync, readFileSync, symlinkSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test, vi } from "vitest";
import { bindHostShell, releaseHostShell } from "../test-support/host-shell";
import { fileStat, readBytes, readText, removeFiles, saveBytes, saveText } from ".";

vi.mock("../shell-api", () => import("../test-support/host-shell"));

let dir: string;
beforeAll(async () => {
  await bindHostShell();
  dir = mkdtempSync(join(tmpdir(), "qb-files-"));
}, 30_000);
afterAll(releaseHostShell);

test("every byte value and UTF-8 text round-trip; invalid UTF-8 reads as U+FFFD", async () => {
  const all = Uint8Array.from({ length: 256 * 4 }, (_, i) => i & 0xff);
  const path = join(dir, "sub", "bytes.bin");
  expect(await saveBytes(path, all)).toBe(path);
  expect(await readBytes(path)).toEqual(all);
  expect(new Uint8Array(readFileSync(path))).toEqual(all);

  const text = join(dir, "文本.txt");
  await saveText(text, "砚帆 ✓ 😀\n");
  expect(readFileSync(text)).toEqual(Buffer.from("砚帆 ✓ 😀\n", "utf8")); // no byte-order mark
  expect(await readText(text)).toBe("砚帆 ✓ 😀\n");
  writeFileSync(join(dir, "bad.txt"), Buffer.from([0x61, 0xff, 0x62]));
  expect(await readText(join(dir, "bad.txt"))).toBe("a\uFFFDb");
  expect(await readBytes(join(dir, "empty")).catch(String)).toMatch(/^文件不存在: /);
});

test("modifiedMs changes when a file is rewritten and follows a link", async () => {
  const path = join(dir, "doc.pdf");
  writeFileSync(path, "12345");
  utimesSync(path, new Date(1_700_000_000_000), new Date(1_700_000_000_000));
  symlinkSync(path, join(dir, "link.pdf"));
  expect(await fileStat(path)).toEqual({ size: 5, modifiedMs: 1_700_000_000_000 });
  expect(await fileStat(join(dir, "link.pdf"))).toEqual({ size: 5, modifiedMs: 1_700_000_000_000 });
  writeFileSync(path, "54321");
  expect((await fileStat(path)).modifiedMs).not.toBe(1_700_000_000_000);
});

test("removal takes all paths at once and never fails the caller", async () => {
  const a = join(dir, "a.tmp");
  const b = join(dir, "b.tmp");
  writeFileSync(a, "a");
  writeFileSync(b, "b");
  await removeFiles([a, join(dir, "missing.tmp"), b, dir]);
  expect(await fileStat(a).catch(() => null)).toBeNull();
  expect(await fileStat(b).catch(() => null)).toBeNull();
  expect((await fileStat(dir)).size).toBeGreaterThan(0);
});
