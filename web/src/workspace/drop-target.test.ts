import { describe, expect, it } from "vitest";

import { droppedPaths, overCard, toPagePoint } from "./drop-target";

const card = { left: 100, top: 100, right: 300, bottom: 200 };

describe("drop card hit test", () => {
  it.each([
    // [x, y, was over, is over]
    [105, 150, false, false], // 5 px inside: not yet
    [106, 150, false, true], // 6 px inside
    [200, 194, false, true],
    [200, 195, false, false],
    [200, 150, false, true],
    [90, 150, false, false],
    [80, 150, true, true], // 20 px outside: still over
    [78, 150, true, true], // 22 px
    [77, 150, true, false], // 23 px: let go
    [200, 223, true, false],
    [200, 222, true, true],
    [150, 150, true, true],
  ])("(%d, %d) over=%s → %s", (x, y, was, expected) => {
    expect(overCard(card, { x, y }, was)).toBe(expected);
  });

  it("turns physical pixels into page pixels except on macOS", () => {
    expect(toPagePoint({ x: 300, y: 150 }, 1.5, "Linux x86_64")).toEqual({ x: 200, y: 100 });
    expect(toPagePoint({ x: 300, y: 150 }, 2, "MacIntel")).toEqual({ x: 300, y: 150 });
    expect(toPagePoint({ x: 300, y: 150 }, 0, "Linux x86_64")).toEqual({ x: 300, y: 150 });
  });

  it.each([
    [
      ["/a", "/b"],
      ["/a", "/b"],
    ],
    [{ type: "drop", paths: ["/a", 3], position: { x: 0, y: 0 } }, ["/a"]],
    [{ paths: "/a" }, []],
    ["/a", []],
    [null, []],
    [undefined, []],
  ])("payload %j → %j", (payload, expected) => {
    expect(droppedPaths(payload)).toEqual(expected);
  });
});
