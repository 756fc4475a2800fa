// @vitest-environment jsdom
import { afterEach, describe, expect, test } from "vitest";

import {
  installContextMenuGuard,
  installDevtoolsKeyFilter,
  isDevtoolsKey,
  keepsContextMenu,
} from "./guards";

afterEach(() => {
  document.body.innerHTML = "";
});

describe("context menu", () => {
  test.each([
    ["<input>", true],
    ['<input type="search">', true],
    ['<input type="password">', true],
    ['<input type="number">', true],
    ['<input type="button">', false],
    ['<input type="CHECKBOX">', false],
    ['<input type="radio">', false],
    ['<input type="range">', false],
    ['<input type="file">', false],
    ["<textarea></textarea>", true],
    ["<select></select>", true],
    ["<button>x</button>", false],
    ["<div>x</div>", false],
  ])("%s keeps it: %s", (html, kept) => {
    document.body.innerHTML = html;
    expect(keepsContextMenu(document.body.firstElementChild)).toBe(kept);
  });

  test("is suppressed outside fields, kept in editable text, and the guard can be removed", () => {
    document.body.innerHTML = '<p id="p">text</p><div contenteditable="true"><b id="b">x</b></div>';
    // jsdom does not compute isContentEditable: mark what a browser would report.
    for (const el of document.querySelectorAll<HTMLElement>(
      "[contenteditable] *, [contenteditable]",
    ))
      Object.defineProperty(el, "isContentEditable", { value: true });
    const remove = installContextMenuGuard(document);
    const menu = (id: string) => {
      const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.getElementById(id)!.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect([menu("p"), menu("b")]).toEqual([true, false]);
    remove();
    expect(menu("p")).toBe(false);
  });
});

describe("developer tools keys", () => {
  const key = (key: string, mods: Partial<KeyboardEventInit> = {}, code = "") => ({
    key,
    code,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    ...mods,
  });

  test.each([
    [key("F12"), true],
    [key("I", { ctrlKey: true, shiftKey: true }, "KeyI"), true],
    [key("j", { ctrlKey: true, shiftKey: true }), true],
    [key("C", { metaKey: true, shiftKey: true }, "KeyC"), true],
    [key("ˆ", { metaKey: true, altKey: true }, "KeyI"), true],
    [key("c", { ctrlKey: true }, "KeyC"), false],
    [key("I", { shiftKey: true }, "KeyI"), false],
    [key("i", { ctrlKey: true, altKey: true }, "KeyI"), false],
    [key("K", { ctrlKey: true, shiftKey: true }, "KeyK"), false],
    [key("F11"), false],
  ])("%j is swallowed: %s", (e, swallowed) => {
    expect(isDevtoolsKey(e)).toBe(swallowed);
  });

  test("the filter stops them before the page's own listeners, and only them", () => {
    const seen: string[] = [];
    const own = (e: KeyboardEvent) => seen.push(e.key);
    document.addEventListener("keydown", own);
    const remove = installDevtoolsKeyFilter(window);
    const press = (init: KeyboardEventInit) => {
      const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(press({ key: "F12" })).toBe(true);
    expect(press({ key: "I", code: "KeyI", ctrlKey: true, shiftKey: true })).toBe(true);
    expect(press({ key: "a" })).toBe(false);
    remove();
    expect(press({ key: "F12" })).toBe(false);
    document.removeEventListener("keydown", own);
    expect(seen).toEqual(["a", "F12"]);
  });
});
