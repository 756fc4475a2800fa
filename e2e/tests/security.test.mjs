import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { after, before, test } from "node:test";

import { openPage, startBrowser, startShell } from "../support/harness.mjs";

let shell;
let cookie;

// A raw request with exactly the headers given (fetch would add or refuse some).
function request(target, { method = "GET", headers = {}, body, chunked = false, agent } = {}) {
  const url = new URL(target);
  if (body !== undefined && !chunked) headers = { ...headers, "Content-Length": Buffer.byteLength(body) };
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: url.hostname, port: url.port, path: url.pathname + url.search, method, headers, agent },
      (res) => {
        let data = "";
        res.on("data", (d) => (data += d));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
      },
    );
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

function saveBody(name) {
  return JSON.stringify({ path: `${shell.dir}/${name}`, bytes: [1, 2, 3] });
}

before(async () => {
  shell = await startShell();
  const signIn = await request(shell.url);
  assert.equal(signIn.status, 302);
  cookie = signIn.headers["set-cookie"][0].split(";")[0];
  assert.match(signIn.headers["set-cookie"][0], /HttpOnly; SameSite=Strict/);
});
after(async () => shell?.stop());

const invokeUrl = () => `${shell.origin}/__qb/invoke/pdf_save`;

test("a well-formed call is answered", async () => {
  const res = await request(invokeUrl(), {
    method: "POST",
    headers: { Cookie: cookie, Origin: shell.origin, "Content-Type": "application/json" },
    body: saveBody("ok.bin"),
  });
  assert.equal(res.status, 200);
  assert.ok(existsSync(`${shell.dir}/ok.bin`));
});

test("refused before any side effect", async (t) => {
  const cases = [
    ["no cookie", { Origin: () => shell.origin }],
    ["wrong cookie", { Cookie: () => "qb_s=0000", Origin: () => shell.origin }],
    ["foreign Origin", { Cookie: () => cookie, Origin: () => "http://evil.example" }],
    ["other port Origin", { Cookie: () => cookie, Origin: () => "http://127.0.0.1:1" }],
    ["no Origin", { Cookie: () => cookie }],
    ["foreign Host", { Cookie: () => cookie, Origin: () => shell.origin, Host: () => "evil.example" }],
    ["localhost Host", { Cookie: () => cookie, Origin: () => shell.origin, Host: () => `localhost:${new URL(shell.origin).port}` }],
    ["cross-site fetch", { Cookie: () => cookie, Origin: () => shell.origin, "Sec-Fetch-Site": () => "cross-site" }],
    ["same-site fetch", { Cookie: () => cookie, Origin: () => shell.origin, "Sec-Fetch-Site": () => "same-site" }],
  ];
  for (const [i, [name, headers]] of cases.entries()) {
    await t.test(name, async () => {
      const h = { "Content-Type": "application/json" };
      for (const [k, v] of Object.entries(headers)) h[k] = v();
      const res = await request(invokeUrl(), { method: "POST", headers: h, body: saveBody(`refused-${i}.bin`) });
      assert.equal(res.status, 403);
      assert.equal(existsSync(`${shell.dir}/refused-${i}.bin`), false);
    });
  }
});

test("a wrong token gets no session", async () => {
  const res = await request(shell.url.replace(/qbtoken=[0-9a-f]+/, "qbtoken=" + "0".repeat(64)));
  assert.equal(res.status, 403);
  assert.equal(res.headers["set-cookie"], undefined);
});

test("page, local files and events need the session", async () => {
  for (const path of ["/", "/index.html", "/__qb/asset/%2Fetc%2Fhostname", "/__qb/events"]) {
    const res = await request(`${shell.origin}${path}`);
    assert.equal(res.status, 403, path);
  }
});

test("a body over the cap is refused whole", async () => {
  const small = await startShell(["--max-body", "65536"]);
  try {
    const signIn = await request(small.url);
    const c = signIn.headers["set-cookie"][0].split(";")[0];
    const body = JSON.stringify({ path: `${small.dir}/big.bin`, bytes: new Array(40000).fill(7) });
    const headers = { Cookie: c, Origin: small.origin, "Content-Type": "application/json" };
    const url = `${small.origin}/__qb/invoke/pdf_save`;
    const declared = await request(url, { method: "POST", headers, body });
    assert.equal(declared.status, 413);
    // Without a declared length the cap could not hold, so such a body is refused too.
    const chunked = await request(url, { method: "POST", headers, body, chunked: true });
    assert.equal(chunked.status, 411);
    assert.equal(existsSync(`${small.dir}/big.bin`), false);
  } finally {
    await small.stop();
  }
});

test("a page on another loopback port cannot call the bridge", async () => {
  const browser = await startBrowser();
  const target = `${shell.origin}/__qb/invoke/pdf_save`;
  const body = saveBody("cross-port.bin");
  const other = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end(`<script>
      fetch(${JSON.stringify(target)}, {method: "POST", mode: "no-cors", credentials: "include",
        headers: {"Content-Type": "text/plain"}, body: ${JSON.stringify(body)}})
        .finally(() => { document.title = "sent"; });
    </script>`);
  });
  await new Promise((r) => other.listen(0, "127.0.0.1", r));
  try {
    // Signed in first, so the browser holds the session cookie for 127.0.0.1.
    const own = await openPage(browser, shell);
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${other.address().port}/`);
    await page.waitForFunction(() => document.title === "sent");
    assert.equal(existsSync(`${shell.dir}/cross-port.bin`), false);
    await own.close();
  } finally {
    other.close();
    await browser.close();
  }
});

// A connection that sends `bytes` and then nothing; `closed` turns true when the server ends it.
async function rawConnection(bytes) {
  const socket = net.connect(Number(new URL(shell.origin).port), "127.0.0.1");
  await new Promise((resolve, reject) => socket.once("connect", resolve).once("error", reject));
  const state = { socket, closed: false };
  socket.on("close", () => (state.closed = true)).on("error", () => {});
  socket.resume();
  if (bytes) socket.write(bytes);
  return state;
}

// On a new connection: a kept-alive one would already have its thread.
const appInfo = () =>
  request(`${shell.origin}/__qb/invoke/app_info`, {
    method: "POST",
    headers: { Cookie: cookie, Origin: shell.origin, "Content-Type": "application/json" },
    body: "{}",
    agent: false,
  });

test("idle and unfinished connections do not keep a signed-in call waiting", async () => {
  const waiting = [];
  for (let i = 0; i < 64; i++)
    waiting.push(await rawConnection(i % 2 ? "POST /__qb/invoke/app_info HTTP/1.1\r\nHo" : ""));
  try {
    assert.equal((await appInfo()).status, 200);
    // Answered while every one of them still waits for its header deadline.
    assert.equal(waiting.filter((w) => w.closed).length, 0);
  } finally {
    for (const w of waiting) w.socket.destroy();
  }
});

test("a FIFO named like an image is refused at once and leaves other calls answering", async () => {
  const fifo = `${shell.dir}/pipe.png`;
  execFileSync("mkfifo", [fifo]);
  const metrics = await request(`${shell.origin}/__qb/invoke/image_file_metrics`, {
    method: "POST",
    headers: { Cookie: cookie, Origin: shell.origin, "Content-Type": "application/json" },
    body: JSON.stringify({ path: fifo }),
    agent: false,
  });
  assert.notEqual(metrics.status, 200);
  assert.match(metrics.body, /不是普通文件/);
  assert.equal((await appInfo()).status, 200);
});

const crowded = "a window's oldest event streams end when it opens too many; calls still answer";
test(crowded, { timeout: 60_000 }, async () => {
  const agent = new http.Agent({ keepAlive: false });
  const open = () =>
    new Promise((resolve, reject) => {
      const req = http.get(
        `${shell.origin}/__qb/events?window=crowded`,
        { agent, headers: { Cookie: cookie } },
        (res) => {
          const stream = { req, status: res.statusCode, ended: false };
          stream.end = new Promise((r) => res.on("end", r).on("close", r)).then(
            () => (stream.ended = true),
          );
          res.once("data", () => resolve(stream));
        },
      );
      req.on("error", reject);
    });
  const streams = [];
  try {
    for (let i = 0; i < 10; i++) streams.push(await open());
    assert.ok(streams.every((s) => s.status === 200));
    await Promise.all(streams.slice(0, 2).map((s) => s.end));
    assert.equal(streams.slice(2).filter((s) => s.ended).length, 0);
    assert.equal((await appInfo()).status, 200);
  } finally {
    for (const s of streams) s.req.destroy();
  }
});

test("the token never reaches the logs", async () => {
  const token = new URL(shell.url).searchParams.get("qbtoken");
  assert.ok(!shell.output().includes(token));
});
