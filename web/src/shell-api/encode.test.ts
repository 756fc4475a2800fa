import { describe, expect, test } from "vitest";

import { BINARY_ARGS_TYPE, encodeArgs } from "./encode";

describe("argument bodies", () => {
  test("plain arguments stay JSON", () => {
    const e = encodeArgs({ path: "/a/砚.pdf", bytes: [1, 2, 3] });
    expect(e.contentType).toBe("application/json");
    expect(e.body).toBe('{"path":"/a/砚.pdf","bytes":[1,2,3]}');
  });

  test("byte arguments follow the JSON as blobs", () => {
    const e = encodeArgs({
      path: "/x",
      bytes: new Uint8Array([7, 8, 9]),
      more: new ArrayBuffer(2),
    });
    expect(e.contentType).toBe(BINARY_ARGS_TYPE);
    const buf = e.body as Uint8Array;
    const view = new DataView(buf.buffer);
    const jsonLen = view.getUint32(0, true);
    expect(view.getUint32(4, true)).toBe(2);
    expect(Number(view.getBigUint64(8, true))).toBe(3);
    expect(Number(view.getBigUint64(16, true))).toBe(2);
    const json = new TextDecoder().decode(buf.subarray(24, 24 + jsonLen));
    expect(JSON.parse(json)).toEqual({ path: "/x", bytes: { $qbBin: 0 }, more: { $qbBin: 1 } });
    expect([...buf.subarray(24 + jsonLen)]).toEqual([7, 8, 9, 0, 0]);
  });
});
