import { describe, expect, it } from "vitest";

import { droppedPaths } from "./drop-target";

describe("paths of a drop", () => {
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
