// pdf.js in the real window: a large PDF opened over the asset address, whole, renders.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { closeSync, mkdirSync, openSync, writeSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { pageScript, startDesktop, startXvfb } from "../support/desktop.mjs";

let x;
before(async () => {
  x = await startXvfb();
});
after(async () => x?.stop());

// One page of Helvetica text, and 100 MB of incompressible bytes in an object no page uses.
function writeLargePdf(path, bulk) {
  const fd = openSync(path, "w");
  let at = 0;
  const put = (data) => {
    const b = typeof data === "string" ? Buffer.from(data, "latin1") : data;
    writeSync(fd, b);
    at += b.length;
  };
  const offsets = [];
  const obj = (body) => {
    offsets.push(at);
    put(`${offsets.length} 0 obj\n${body}\nendobj\n`);
  };
  const content = "BT /F1 48 Tf 72 700 Td (Large file page one) Tj ET";
  put("%PDF-1.4\n");
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  obj(
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
  );
  obj(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  obj("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  offsets.push(at);
  put(`6 0 obj\n<< /Length ${bulk} >>\nstream\n`);
  for (let left = bulk; left > 0; left -= 1 << 20)
    put(randomBytes(Math.min(left, 1 << 20)));
  put("\nendstream\nendobj\n");
  const xref = at;
  put(`xref\n0 ${offsets.length + 1}\n0000000000 65535 f \n`);
  for (const o of offsets) put(`${String(o).padStart(10, "0")} 00000 n \n`);
  put(
    `trailer\n<< /Size ${offsets.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`,
  );
  closeSync(fd);
}

test("a 100 MB PDF opens over the asset address in WebKitGTK and renders its first page", async () => {
  const app = startDesktop(x.display, [], {
    script: (dir) => {
      mkdirSync(dir, { recursive: true });
      const path = join(dir, "large.pdf");
      writeLargePdf(path, 100 * 1024 * 1024);
      return pageScript(`async () => {
        while (!globalThis.__qb.pdfRender) await new Promise((r) => setTimeout(r, 20));
        const render = await globalThis.__qb.pdfRender();
        const page = await render.renderSinglePage(${JSON.stringify(path)}, 1, 306);
        const thumbs = await render.getThumbnails(${JSON.stringify(path)}, [1, 2]);
        return { width: page.canvas.width, height: page.canvas.height, blank: page.isLikelyBlank,
                 thumb: thumbs.get(1).dataUrl?.slice(0, 23), beyond: thumbs.get(2).error };
      }`);
    },
  });
  try {
    const r = JSON.parse((await app.waitFor(/\[qb-test\] (.*)/, 120000))[1]);
    assert.deepEqual(r, {
      width: 306,
      height: 396,
      blank: false,
      thumb: "data:image/jpeg;base64,",
      beyond: "页码无效",
    });
  } finally {
    await app.stop();
  }
});
