// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { useOutputDirFollowInput } from "./follow-input";

describe("useOutputDirFollowInput", () => {
  it("follows a first drop, keeps a chosen folder, and unlocks on clear", () => {
    const { result } = renderHook(() => useOutputDirFollowInput());
    const h = () => result.current;
    expect(h().appliesDefault(0)).toBe(true);
    expect(h().hintLabel(0)).toBe("拖图进来会跟源目录");
    expect(h().followFolder(0, ["/pics/a.png", "/other/b.png"])).toBe("/pics");
    expect(h().hintLabel(2)).toBe("跟源图同目录");
    // Files added to a list that already has some never move the folder.
    expect(h().followFolder(2, ["/other/c.png"])).toBeUndefined();
    expect(h().appliesDefault(2)).toBe(false);

    act(() => h().lock());
    expect(h().hintLabel(2)).toBe("已按你选的");
    expect(h().followFolder(0, ["/pics/a.png"])).toBeUndefined();
    expect(h().appliesDefault(0)).toBe(false);

    act(() => h().unlock());
    expect(h().hintKind(0)).toBe("empty");
    expect(h().followFolder(0, ["C:\\pics\\a.png"])).toBe("C:\\pics");
  });

  it("locks only for a patch that names a folder", () => {
    const { result } = renderHook(() => useOutputDirFollowInput());
    act(() => result.current.lockOnPatch({ compressLevel: "strong", outputDir: "" }));
    expect(result.current.locked).toBe(false);
    act(() => result.current.lockOnPatch({ outputDir: "/out" }));
    expect(result.current.locked).toBe(true);
  });
});
