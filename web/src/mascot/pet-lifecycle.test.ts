import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { defaultSettings } from "../settings/defaults";
import { createPetLifecycle, type PetLifecycleDeps, type PetWindowHandle } from "./pet-lifecycle";
import { PET_EVENT_SYNC } from "./pet-protocol";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// The one window the lifecycle drives, as the shell would report it.
function setup(onDesktop = true) {
  const settings = defaultSettings();
  settings.behavior.mascotOnDesktop = onDesktop;
  const listeners = new Set<() => void>();
  const log: string[] = [];
  const world = {
    pet: null as null | { x: number; y: number; visible: boolean },
    closeFails: false,
    createFails: false,
    cmd: null as null | ((p: unknown) => void),
  };
  const handle = (): PetWindowHandle => ({
    close: async () => {
      log.push("close");
      if (world.closeFails) throw new Error("refused");
      world.pet = null;
    },
    destroy: async () => {
      log.push("destroy");
      world.pet = null;
    },
    show: async () => void (world.pet!.visible = true),
    isVisible: async () => world.pet!.visible,
    setAlwaysOnTop: async () => {},
    setSize: async () => {},
    setPosition: async (p) => {
      log.push(`move:${p.x},${p.y}`);
      Object.assign(world.pet!, p);
    },
    outerPosition: async () => ({ x: world.pet!.x * 2, y: world.pet!.y * 2 }),
    scaleFactor: async () => 2,
  });
  const deps: PetLifecycleDeps = {
    settings: {
      get: () => settings,
      isReady: () => true,
      subscribe: (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      setPath: async (path, value) => {
        log.push(`set:${path}=${String(value)}`);
        const key = path.split(".")[1] as "mascotOnDesktop";
        (settings.behavior as Record<string, unknown>)[key] = value;
        for (const l of [...listeners]) l();
      },
    },
    findPet: async () => (world.pet ? handle() : null),
    createPet: async (o) => {
      log.push(`create:${o.x},${o.y}`);
      if (world.createFails) throw new Error("no display");
      world.pet = { x: o.x as number, y: o.y as number, visible: true };
    },
    workAreas: async () => [{ x: 0, y: 0, width: 1920, height: 1040, primary: true }],
    emit: async (event) => void log.push(`emit:${event}`),
    listen: async (_event, handler) => {
      world.cmd = handler;
      return () => (world.cmd = null);
    },
    showMainWindow: async () => void log.push("show-main"),
    openTasks: () => log.push("tasks"),
    openDrop: (tool, paths) => log.push(`drop:${tool}:${paths.join(",")}`),
    runToastAction: (id) => log.push(`action:${id}`),
    clock: {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (t) => clearTimeout(t),
      setInterval: (fn, ms) => setInterval(fn, ms),
      clearInterval: (t) => clearInterval(t),
    },
  };
  const life = createPetLifecycle(deps);
  const changeSetting = (on: boolean) => {
    settings.behavior.mascotOnDesktop = on;
    for (const l of [...listeners]) l();
  };
  return { life, world, log, settings, changeSetting };
}

describe("bindDesktopPetLifecycle", () => {
  test("on at start: the window at the default place, then told to sync", async () => {
    const { life, world, log } = setup(true);
    const unbind = life.bind();
    await vi.advanceTimersByTimeAsync(0);
    expect(world.pet).toMatchObject({ x: 1920 - 304, y: 1040 - 308 });
    expect(log).toEqual([`create:1616,732`, `emit:${PET_EVENT_SYNC}`]);
    unbind();
  });

  test("turned off: closed within 80 ms; a refused close destroys it", async () => {
    const { life, world, log, changeSetting } = setup(true);
    const unbind = life.bind();
    await vi.advanceTimersByTimeAsync(0);
    world.closeFails = true;
    changeSetting(false);
    await vi.advanceTimersByTimeAsync(79);
    expect(world.pet).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(world.pet).toBeNull();
    expect(log.slice(-2)).toEqual(["close", "destroy"]);
    unbind();
  });

  test("a lost window comes back within 2.5 s, and not while off", async () => {
    const { life, world, log, changeSetting } = setup(true);
    const unbind = life.bind();
    await vi.advanceTimersByTimeAsync(0);
    world.pet = null;
    await vi.advanceTimersByTimeAsync(2500);
    expect(world.pet).not.toBeNull();
    expect(log.filter((l) => l.startsWith("create"))).toHaveLength(2);

    changeSetting(false);
    await vi.advanceTimersByTimeAsync(100);
    await vi.advanceTimersByTimeAsync(5000);
    expect(world.pet).toBeNull();
    unbind();
    changeSetting(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(world.pet).toBeNull();
  });

  test("a changed setting while on syncs once after 80 ms, debounced", async () => {
    const { life, log, changeSetting } = setup(true);
    const unbind = life.bind();
    await vi.advanceTimersByTimeAsync(0);
    log.length = 0;
    changeSetting(true);
    await vi.advanceTimersByTimeAsync(40);
    changeSetting(true);
    await vi.advanceTimersByTimeAsync(80);
    expect(log).toEqual([`emit:${PET_EVENT_SYNC}`]);
    unbind();
  });

  test("an off-screen window is pulled back and its place stored", async () => {
    const { life, world, log } = setup(true);
    world.pet = { x: 1900, y: 1000, visible: false };
    await life.synchronise();
    expect(world.pet).toEqual({ x: 1920 - 292, y: 1040 - 248, visible: true });
    expect(log).toContain("set:behavior.mascotDesktopX=1628");
  });

  test("synchronising never overlaps", async () => {
    const { life, log } = setup(true);
    await Promise.all([life.synchronise(), life.synchronise(), life.synchronise()]);
    expect(log.filter((l) => l.startsWith("create"))).toHaveLength(1);
  });

  test("a failed creation is logged and tried again later", async () => {
    const { life, world } = setup(true);
    world.createFails = true;
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const unbind = life.bind();
    await vi.advanceTimersByTimeAsync(0);
    expect(error).toHaveBeenCalledWith("[desktopPet] 同步失败", expect.any(Error));
    expect((error.mock.calls[0][1] as Error).message).toBe("创建桌宠窗口失败");
    world.createFails = false;
    await vi.advanceTimersByTimeAsync(2500);
    expect(world.pet).not.toBeNull();
    unbind();
    error.mockRestore();
  });
});

test.each([
  [{ type: "show-main" }, ["show-main"]],
  [{ type: "open-tasks" }, ["show-main", "tasks"]],
  [{ type: "dock-in-window" }, ["set:behavior.mascotOnDesktop=false", "show-main"]],
  [{ type: "leave-desktop" }, ["set:behavior.mascotOnDesktop=false"]],
  [
    { type: "open-drop", toolId: "pdf-merge", paths: ["/a.pdf", "/b.pdf"] },
    ["show-main", "drop:pdf-merge:/a.pdf,/b.pdf"],
  ],
  [{ type: "toast-action", actionId: "m1" }, ["show-main", "action:m1"]],
  [{ type: "open-drop", toolId: "pdf-merge", paths: "/a.pdf" }, []],
  [{ type: "format-disk" }, []],
])("pet command %o", async (cmd, expected) => {
  const { life, world, log } = setup(false);
  const unbind = life.bind();
  await vi.advanceTimersByTimeAsync(0);
  world.cmd!(cmd);
  await vi.advanceTimersByTimeAsync(0);
  expect(log.filter((l) => !l.startsWith("emit"))).toEqual(expected);
  unbind();
  expect(world.cmd).toBeNull();
});
