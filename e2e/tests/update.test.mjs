import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { buildDir, startShell, tempDir } from "../support/shell.mjs";

const sourceDir = join(import.meta.dirname, "../..");
// The build's download bucket, the last of the trusted hosts.
const bucketHost = readFileSync(
  join(buildDir, "generated/common/addresses.h"),
  "utf8",
).match(/kTrustedHosts = \{\s*(?:"[^"]+",\s*){3}"([^"]+)"/)[1];

let server;
let port;
const files = tempDir("qbe2e-updates-");
const pkg = Buffer.alloc(5 * 1024 * 1024 + 77, 7);

before(async () => {
  const docroot = join(files, "docroot");
  mkdirSync(docroot);
  writeFileSync(join(docroot, "Quillbox-1.20.0-mac-arm64.dmg"), pkg);
  server = spawn(
    "/usr/bin/python3",
    [
      join(sourceDir, "tests/support/https_server.py"),
      files,
      docroot,
      bucketHost,
    ],
    {
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  port = await new Promise((resolve) =>
    server.stdout.once("data", (d) => resolve(Number(String(d).trim()))),
  );
});
after(() => {
  server?.kill();
  rmSync(files, { recursive: true, force: true });
});

async function session(shell) {
  const signIn = await fetch(shell.url, { redirect: "manual" });
  const cookie = signIn.headers.get("set-cookie").split(";")[0];
  return (path, body) =>
    fetch(`${shell.origin}${path}`, {
      method: "POST",
      headers: {
        Cookie: cookie,
        Origin: shell.origin,
        "Content-Type": "application/json",
      },
      body: JSON.stringify(body),
    });
}

const download = () => ({
  url: `https://${bucketHost}:${port}/files/Quillbox-1.20.0-mac-arm64.dmg`,
  fileName: "Quillbox-1.20.0-mac-arm64.dmg",
  packageKind: "macDmg",
});

test("a test run points the update download at its own server", async () => {
  const shell = await startShell();
  try {
    const post = await session(shell);
    const hook = await post("/__qb/test/update-platform", {
      caFile: join(files, "ca.pem"),
      resolve: [`${bucketHost}:${port}:127.0.0.1`],
    });
    assert.equal(hook.status, 200);
    const res = await post("/__qb/invoke/download_update_package", download());
    assert.equal(res.status, 200, await res.clone().text());
    const saved = await res.json();
    assert.equal(
      saved,
      join(
        shell.dir,
        "home/.cache/com.merrowfield.quillbox/updates/Quillbox-1.20.0-mac-arm64.dmg",
      ),
    );
    assert.ok(readFileSync(saved).equals(pkg));
  } finally {
    await shell.stop();
  }
});

test("a shipped run cannot change where updates come from", async () => {
  const shell = await startShell([], { hooks: false });
  try {
    const post = await session(shell);
    const hook = await post("/__qb/test/update-platform", {
      caFile: join(files, "ca.pem"),
    });
    assert.equal(hook.status, 404);
    const res = await post("/__qb/invoke/download_update_package", download());
    assert.equal(res.status, 500);
    assert.match(await res.text(), /^下载失败: /);
  } finally {
    await shell.stop();
  }
});
