// The bridge suite that runs inside the page, the same in both back ends: in Chromium against
// quillbox-web (through Playwright) and in WebKitGTK against quillbox (injected by the smoke
// test). Needs the shell's test hooks. Resolves with {passed, failed, failures}.
globalThis.qbBridgeSuite = async function qbBridgeSuite({ dir }) {
  const api = globalThis.__qb.api;
  const base = `${location.protocol}//${location.host}`;
  const results = { passed: 0, failed: 0, failures: [] };

  const hook = async (op, body) => {
    const res = await fetch(`${base}/__qb/test/${op}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body ?? {}),
    });
    if (!res.ok) throw new Error(`test hook ${op}: ${res.status}`);
    return res.json();
  };
  const rejection = async (promise) => {
    try {
      await promise;
    } catch (e) {
      return e;
    }
    throw new Error("the call did not reject");
  };
  const check = (ok, what) => {
    if (!ok) throw new Error(what);
  };
  const digest = async (bytes) =>
    Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes)))
      .map((b) => b.toString(16).padStart(2, "0"))
      .join("");
  const pattern = (n, seed) => {
    const b = new Uint8Array(n);
    let x = seed;
    for (let i = 0; i < n; i++) {
      x = (x * 1103515245 + 12345) >>> 0;
      b[i] = x >>> 24;
    }
    return b;
  };

  const cases = {
    async json_answer() {
      const dirText = await api.invoke("pdf_default_dir");
      check(typeof dirText === "string" && dirText.endsWith("/砚帆"), `answered ${dirText}`);
    },
    async raw_answer_20mb_round_trip() {
      const bytes = pattern(20 * 1024 * 1024, 7);
      const path = `${dir}/big.bin`;
      check((await api.invoke("pdf_save", { path, bytes })) === path, "save answered its path");
      const back = await api.invoke("pdf_read", { path });
      check(back instanceof ArrayBuffer, "raw answer is an ArrayBuffer");
      check(back.byteLength === bytes.length, `read ${back.byteLength} bytes`);
      check((await digest(back)) === (await digest(bytes)), "digest differs");
    },
    async binary_and_json_pdf_save_agree() {
      const bytes = pattern(1000, 3);
      await api.invoke("pdf_save", { path: `${dir}/a.bin`, bytes });
      await api.invoke("pdf_save", { path: `${dir}/b.bin`, bytes: Array.from(bytes) });
      const a = new Uint8Array(await api.invoke("pdf_read", { path: `${dir}/a.bin` }));
      const b = new Uint8Array(await api.invoke("pdf_read", { path: `${dir}/b.bin` }));
      check(a.length === 1000 && a.every((v, i) => v === bytes[i] && b[i] === v), "bytes differ");
    },
    async rejection_text_arrives_unchanged() {
      const path = `${dir}/没有 "这个"\n'文件'.pdf`;
      const e = await rejection(api.invoke("pdf_read", { path }));
      check(e === `文件不存在: ${path}`, `rejected with ${JSON.stringify(e)}`);
    },
    async dispatcher_texts() {
      check((await rejection(api.invoke("PDF_READ", {}))) === "Command PDF_READ not found", "case");
      check((await rejection(api.invoke("pdf_read ", {}))) === "Command pdf_read  not found", "space");
      const missing = await rejection(api.invoke("pdf_read", {}));
      check(
        missing === "invalid args `path` for command `pdf_read`: command pdf_read missing required key path",
        `missing key: ${missing}`,
      );
      const big = await rejection(api.invoke("pdf_save", { path: `${dir}/x`, bytes: [1, 256] }));
      check(big.startsWith("invalid args `bytes` for command `pdf_save`: "), `range: ${big}`);
    },
    async ten_thousand_events_in_order() {
      const seen = [];
      let done;
      const all = new Promise((r) => (done = r));
      const unlisten = await api.listen("qb-test-burst", (e) => {
        seen.push(e.payload.index);
        if (seen.length === 10000) done();
      });
      await hook("emit", { event: "qb-test-burst", count: 10000 });
      await Promise.race([all, new Promise((r) => setTimeout(r, 20000))]);
      unlisten();
      check(seen.length === 10000, `received ${seen.length}`);
      check(seen.every((v, i) => v === i), "out of order");
    },
    async page_events_reach_listeners() {
      let got;
      const arrived = new Promise((r) => (got = r));
      const unlisten = await api.listen("desktop-pet:sync", (e) => got(e.payload));
      await api.emit("desktop-pet:sync", { mood: "开心", n: 1 });
      const payload = await Promise.race([arrived, new Promise((r) => setTimeout(r, 5000))]);
      unlisten();
      check(payload && payload.mood === "开心" && payload.n === 1, "event lost");
    },
    async local_image_on_canvas_stays_readable() {
      const canvas = document.createElement("canvas");
      canvas.width = 4;
      canvas.height = 4;
      const ctx = canvas.getContext("2d");
      ctx.fillStyle = "#ff0000";
      ctx.fillRect(0, 0, 4, 4);
      const png = await new Promise((r) => canvas.toBlob(r, "image/png"));
      const path = `${dir}/红 点.png`;
      await api.invoke("pdf_save", { path, bytes: new Uint8Array(await png.arrayBuffer()) });
      const url = api.convertFileSrc(path);
      check(api.isAssetUrl(url), "asset address not recognised");
      const img = new Image();
      img.src = url;
      await img.decode();
      const out = document.createElement("canvas");
      out.width = 4;
      out.height = 4;
      const octx = out.getContext("2d");
      octx.drawImage(img, 0, 0);
      const px = octx.getImageData(1, 1, 1, 1).data;
      check(px[0] === 255 && px[1] === 0 && px[2] === 0, `pixel ${px.join(",")}`);
    },
    async local_file_address_refuses_folders_and_devices() {
      for (const p of [dir, "/dev/zero", `${dir}/../${dir.split("/").pop()}/a.bin`]) {
        const res = await fetch(api.convertFileSrc(p));
        check(!res.ok, `${p} answered ${res.status}`);
      }
    },
  };

  for (const [name, run] of Object.entries(cases)) {
    try {
      await run();
      results.passed++;
    } catch (e) {
      results.failed++;
      results.failures.push(`${name}: ${e && e.message ? e.message : String(e)}`);
    }
  }
  return results;
};
