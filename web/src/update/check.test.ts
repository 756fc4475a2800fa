import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, test, vi } from "vitest";

import {
  bucketDmgUrl,
  isTrustedPackageUrl,
  LATEST_JSON_URL,
  type PackageKind,
  RELEASES_LATEST_URL,
  RELEASES_LIST_URL,
  versionFromPackageName,
} from "./addresses";
import {
  checkForUpdates,
  fetchUpdateInfo,
  manualDownloadUrl,
  NO_REMOTE_INFO,
  officialPackage,
  type UpdateInfo,
} from "./check";
import { releaseNotesFor } from "./release-notes";

// The same table the native download checks its addresses against.
const fixture = JSON.parse(
  readFileSync(join(__dirname, "../../../tests/update_installer/update_urls.json"), "utf8"),
) as {
  trustedHosts: string[];
  urls: { url: string; kind: string | null; error: string | null }[];
};
const kindOf = (k: string | null): PackageKind =>
  k === "dmg" || k === "macDmg" ? "macDmg" : "windowsSetup";

describe("package addresses", () => {
  test.each(fixture.urls)("$url ($kind) trusted exactly when the download accepts it", (c) => {
    expect(isTrustedPackageUrl(c.url, kindOf(c.kind), fixture.trustedHosts)).toBe(c.error === null);
  });

  test("a setup program must end in -Setup.exe, not merely .exe", () => {
    expect(
      isTrustedPackageUrl("https://dl.quillbox.test/x.exe", "windowsSetup", ["dl.quillbox.test"]),
    ).toBe(false);
  });

  test.each([
    ["https://h/Quillbox-1.20.0-mac-arm64.dmg", "macDmg", "1.20.0"],
    ["quillbox-2.1-MAC-ARM64.DMG", "macDmg", "2.1"],
    ["Quillbox-1.20.0-mac-x64.dmg", "macDmg", null],
    ["Quillbox-1.20.0-arm64-Setup.exe", "windowsSetup", "1.20.0"],
    ["Quillbox-1.20.0-Setup.exe", "windowsSetup", "1.20.0"],
    ["Quillbox-Update.dmg", "macDmg", null],
  ] as const)("%s names %s", (name, kind, version) => {
    expect(versionFromPackageName(name, kind)).toBe(version);
  });
});

const trusted = (v: string, host = "dl.merrowfield.example") =>
  `https://${host}/x/Quillbox-${v}-mac-arm64.dmg`;

describe("the description's disk image", () => {
  test.each([
    [
      "a trusted address of the right version keeps its label",
      trusted("1.20.0"),
      "My.dmg",
      trusted("1.20.0"),
      "My.dmg",
    ],
    [
      "an untrusted host goes to the bucket",
      trusted("1.20.0", "evil.example"),
      "My.dmg",
      bucketDmgUrl("1.20.0"),
      "My.dmg",
    ],
    [
      "http goes to the bucket",
      trusted("1.20.0").replace("https", "http"),
      "My.dmg",
      bucketDmgUrl("1.20.0"),
      "My.dmg",
    ],
    [
      "another version's image goes to the bucket",
      trusted("1.18.0"),
      "Old.dmg",
      bucketDmgUrl("1.20.0"),
      "Old.dmg",
    ],
    [
      "no version in the address keeps it, with the default name",
      "https://dl.merrowfield.example/latest.dmg",
      "My.dmg",
      "https://dl.merrowfield.example/latest.dmg",
      "Quillbox-1.20.0-mac-arm64.dmg",
    ],
    [
      "nothing given",
      undefined,
      undefined,
      bucketDmgUrl("1.20.0"),
      "Quillbox-1.20.0-mac-arm64.dmg",
    ],
    [
      "blank label",
      ` ${trusted("1.20.0")} `,
      "  ",
      trusted("1.20.0"),
      "Quillbox-1.20.0-mac-arm64.dmg",
    ],
  ])("%s", (_, url, label, wantUrl, wantLabel) => {
    expect(officialPackage("1.20.0", url, label)).toEqual({
      downloadUrl: wantUrl,
      downloadLabel: wantLabel,
    });
  });
});

type Answer = unknown | "never" | "fail" | { status: number; body?: unknown; raw?: string };

// A scripted network: each address answers what the test gave it; the rest fail.
function network(answers: Record<string, Answer>) {
  const asked: string[] = [];
  const fn = vi.fn(async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = String(input);
    asked.push(url);
    expect(init?.cache).toBe("no-store");
    const a = answers[url];
    if (a === undefined || a === "fail") throw new TypeError("Failed to fetch");
    if (a === "never")
      return new Promise((_, reject) =>
        init?.signal?.addEventListener("abort", () =>
          reject(new DOMException("aborted", "AbortError")),
        ),
      );
    if (typeof a === "object" && a !== null && "status" in a) {
      const r = a as { status: number; body?: unknown; raw?: string };
      return new Response(r.raw ?? JSON.stringify(r.body ?? null), { status: r.status });
    }
    return new Response(JSON.stringify(a), { status: 200 });
  });
  return { fn: fn as unknown as typeof fetch, asked };
}

const release = (tag: unknown, extra: Record<string, unknown> = {}) => ({
  tag_name: tag,
  draft: false,
  prerelease: false,
  published_at: "2026-12-01T00:00:00Z",
  ...extra,
});

afterEach(() => vi.useRealTimers());

describe("the fallback chain", () => {
  test("a valid description is read, its leading v dropped and notes kept as text only", async () => {
    const { fn, asked } = network({
      [LATEST_JSON_URL]: {
        version: " v1.20.0",
        releaseNotes: ["一", { x: 1 }, 2, "二"],
        publishedAt: "2026-12-01",
      },
    });
    const info = await fetchUpdateInfo("stable", fn);
    expect(info).toMatchObject({
      latestVersion: "1.20.0",
      releaseNotes: ["一", "二"],
      publishedAt: "2026-12-01",
    });
    expect(asked).toEqual([LATEST_JSON_URL]);
  });

  test("notes that hold no text give the built-in notes", async () => {
    const { fn } = network({ [LATEST_JSON_URL]: { version: "1.19.0", releaseNotes: [{ a: 1 }] } });
    expect((await fetchUpdateInfo("stable", fn))?.releaseNotes).toEqual(releaseNotesFor("1.19.0"));
  });

  test.each<[string, Record<string, Answer>, string | null]>([
    [
      "official not JSON → latest release",
      {
        [LATEST_JSON_URL]: { status: 200, raw: "<html>" },
        [RELEASES_LATEST_URL]: release("v1.21.0"),
      },
      "1.21.0",
    ],
    [
      "official 500 → latest release",
      { [LATEST_JSON_URL]: { status: 500, body: {} }, [RELEASES_LATEST_URL]: release("1.21.0") },
      "1.21.0",
    ],
    [
      "missing version → latest release",
      { [LATEST_JSON_URL]: { notes: [] }, [RELEASES_LATEST_URL]: release("1.21.0") },
      "1.21.0",
    ],
    [
      "numeric version → latest release",
      { [LATEST_JSON_URL]: { version: 1.2 }, [RELEASES_LATEST_URL]: release("1.21.0") },
      "1.21.0",
    ],
    [
      "invalid version → latest release",
      { [LATEST_JSON_URL]: { version: "soon" }, [RELEASES_LATEST_URL]: release("1.21.0") },
      "1.21.0",
    ],
    [
      "draft latest → first non-prerelease of the list",
      {
        [RELEASES_LATEST_URL]: release("1.22.0", { draft: true }),
        [RELEASES_LIST_URL]: [
          release("1.23.0", { draft: true }),
          release("1.22.0-rc.1", { prerelease: true }),
          release("1.21.1"),
        ],
      },
      "1.21.1",
    ],
    [
      "no latest → only prereleases: the first",
      {
        [RELEASES_LIST_URL]: [
          release("1.22.0-rc.2", { prerelease: true }),
          release("1.22.0-rc.1", { prerelease: true }),
        ],
      },
      "1.22.0-rc.2",
    ],
    ["invalid tag → nothing", { [RELEASES_LATEST_URL]: release("nightly") }, null],
    ["numeric tag → nothing", { [RELEASES_LATEST_URL]: release(7) }, null],
    ["nothing answers → nothing", {}, null],
  ])("%s", async (_, answers, version) => {
    const info = await fetchUpdateInfo("stable", network(answers).fn);
    expect(info?.latestVersion ?? null).toBe(version);
  });

  test("the releases service always gives the bucket's image and the built-in notes", async () => {
    const { fn } = network({
      [RELEASES_LATEST_URL]: release("v1.18.1", { html_url: "https://elsewhere/x" }),
    });
    expect(await fetchUpdateInfo("stable", fn)).toMatchObject({
      downloadUrl: bucketDmgUrl("1.18.1"),
      downloadLabel: "Quillbox-1.18.1-mac-arm64.dmg",
      releaseNotes: releaseNotesFor("1.18.1"),
      publishedAt: "2026-12-01T00:00:00Z",
    });
  });

  test("a source that never answers is given up after 15 s and the next one is tried", async () => {
    vi.useFakeTimers();
    const { fn, asked } = network({
      [LATEST_JSON_URL]: "never",
      [RELEASES_LATEST_URL]: "never",
      [RELEASES_LIST_URL]: "never",
    });
    let done = false;
    const info = fetchUpdateInfo("stable", fn).finally(() => (done = true));
    await vi.advanceTimersByTimeAsync(14_999);
    expect(asked).toEqual([LATEST_JSON_URL]);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked).toEqual([LATEST_JSON_URL, RELEASES_LATEST_URL]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(done).toBe(true);
    expect(await info).toBeNull();
  });
});

describe("checkForUpdates", () => {
  const info = (v: string): UpdateInfo => ({
    latestVersion: v,
    releaseUrl: "r",
    downloadUrl: "d",
    downloadLabel: "l",
    releaseNotes: [],
    publishedAt: null,
  });
  const deps = (running: string, fetched: () => Promise<UpdateInfo | null>) => {
    const dropped: string[] = [];
    return {
      dropped,
      deps: {
        runningVersion: async () => running,
        fetchInfo: fetched,
        dropOutdated: (v: string) => dropped.push(v),
      },
    };
  };

  test.each([
    ["1.19.0", "1.20.0", "update"],
    ["1.19.0", "1.19.0-beta.2", "latest"],
    ["1.19.0", "1.18.9", "latest"],
  ])("running %s, latest %s → %s", async (running, latest, status) => {
    const d = deps(running, async () => info(latest));
    const r = await checkForUpdates("stable", d.deps);
    expect(r.status).toBe(status);
    expect(d.dropped).toEqual(status === "update" ? [] : [running]);
  });

  test("failures become error results with the download page", async () => {
    expect(await checkForUpdates("stable", deps("x.y", async () => info("2.0.0")).deps)).toEqual({
      status: "error",
      currentVersion: "x.y",
      error: "当前应用版本号无效",
    });
    const none = await checkForUpdates("stable", deps("1.19.0", async () => null).deps);
    expect(none).toMatchObject({ status: "error", error: NO_REMOTE_INFO });
    expect(none.fallbackUrl).toMatch(/#download$/);
    const thrown = await checkForUpdates(
      "stable",
      deps("1.19.0", async () => Promise.reject(new Error("坏了"))).deps,
    );
    expect(thrown).toMatchObject({ status: "error", error: "检查更新失败：坏了" });
  });

  test("manual download prefers the result's trusted image, then its version's", () => {
    expect(
      manualDownloadUrl({
        status: "update",
        currentVersion: "1.19.0",
        downloadUrl: trusted("1.20.0"),
      }),
    ).toBe(trusted("1.20.0"));
    expect(
      manualDownloadUrl({
        status: "update",
        currentVersion: "1.19.0",
        downloadUrl: "http://x/a.dmg",
        latestVersion: "v1.20.0",
      }),
    ).toBe(bucketDmgUrl("1.20.0"));
    expect(
      manualDownloadUrl({ status: "error", currentVersion: "1.19.0", releaseUrl: "https://r" }),
    ).toBe("https://r");
    expect(manualDownloadUrl(null)).toMatch(/#download$/);
  });
});
