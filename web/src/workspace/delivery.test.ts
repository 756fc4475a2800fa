import { describe, expect, it } from "vitest";

import { createPathDelivery, startOutsideFileDelivery } from "./delivery";

const clock = () => {
  let t = 1000;
  return { now: () => t, advance: (ms: number) => (t += ms) };
};

describe("outside path delivery", () => {
  it("delivers a repeated list once within 1500 ms and again after", () => {
    const c = clock();
    const d = createPathDelivery(c.now);
    const got: string[][] = [];
    d.bind((p) => got.push(p));
    d.deliver(["/a/x.pdf", "/a/y.pdf"]); // the event
    c.advance(1500);
    d.deliver(["/a/x.pdf", "/a/y.pdf"]); // the start arguments
    expect(got).toEqual([["/a/x.pdf", "/a/y.pdf"]]);
    c.advance(1501);
    d.deliver(["/a/x.pdf", "/a/y.pdf"]);
    expect(got).toHaveLength(2);
    // Another list is never a repeat, nor the same paths in another order.
    d.deliver(["/a/y.pdf", "/a/x.pdf"]);
    expect(got).toHaveLength(3);
  });

  it("trims paths, drops blank ones and ignores an empty list", () => {
    const d = createPathDelivery();
    const got: string[][] = [];
    d.bind((p) => got.push(p));
    d.deliver(["  /a/x.pdf ", "", "   ", 7, null]);
    d.deliver([]);
    d.deliver([" ", "\t"]);
    expect(got).toEqual([["/a/x.pdf"]]);
  });

  it("holds the newest list until a receiver binds and hands it over in a microtask", async () => {
    const d = createPathDelivery();
    d.deliver(["/first.png"]);
    d.deliver(["/second.png"]);
    const got: string[][] = [];
    d.bind((p) => got.push(p));
    expect(got).toEqual([]);
    await Promise.resolve();
    expect(got).toEqual([["/second.png"]]);
  });

  it("keeps a held list for the next receiver when the first one left before the microtask", async () => {
    const d = createPathDelivery();
    d.deliver(["/a.md"]);
    const first: string[][] = [];
    d.bind((p) => first.push(p))();
    const second: string[][] = [];
    d.bind((p) => second.push(p));
    await Promise.resolve();
    await Promise.resolve();
    expect(first).toEqual([]);
    expect(second).toEqual([["/a.md"]]);
  });

  it("swallows a failing receiver and still serves the others", () => {
    const d = createPathDelivery();
    const got: string[][] = [];
    d.bind(() => {
      throw new Error("boom");
    });
    d.bind((p) => got.push(p));
    expect(() => d.deliver(["/x"])).not.toThrow();
    expect(got).toEqual([["/x"]]);
  });
});

describe("outside file sources", () => {
  it("asks for the start arguments once, after listening, and merges both sources", async () => {
    const calls: string[] = [];
    let emit: (payload: unknown) => void = () => {};
    const d = createPathDelivery();
    const got: string[][] = [];
    d.bind((p) => got.push(p));
    const stop = startOutsideFileDelivery(
      {
        listen: (async (event: string, handler: (e: { payload: unknown }) => void) => {
          calls.push(`listen ${event}`);
          emit = (payload) => handler({ payload });
          return () => calls.push("unlisten");
        }) as never,
        invoke: (async (cmd: string) => {
          calls.push(cmd);
          return ["/start/a.pdf"];
        }) as never,
      },
      d,
    );
    await new Promise((r) => setTimeout(r, 0));
    emit(["/start/a.pdf"]);
    emit(["/later/b.png"]);
    emit("not a list");
    expect(calls).toEqual(["listen app-open-files", "get_cli_open_paths"]);
    expect(got).toEqual([["/start/a.pdf"], ["/later/b.png"]]);
    stop();
    emit(["/after/c.png"]);
    expect(calls.at(-1)).toBe("unlisten");
    expect(got).toHaveLength(2);
  });

  it("ignores a failing start-argument request", async () => {
    const d = createPathDelivery();
    const stop = startOutsideFileDelivery(
      {
        listen: (async () => () => {}) as never,
        invoke: (async () => {
          throw "Command get_cli_open_paths not found";
        }) as never,
      },
      d,
    );
    await new Promise((r) => setTimeout(r, 0));
    stop();
  });
});
