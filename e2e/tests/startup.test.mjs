import assert from "node:assert/strict";
import { test } from "node:test";

import { startShell } from "../support/harness.mjs";
import { shellState } from "../support/shell.mjs";
import { trayCases } from "../support/tray-cases.mjs";

test("--tray hides the main window only when given whole and exact", async (t) => {
  for (const [args, visible] of trayCases) {
    await t.test(JSON.stringify(args), async () => {
      const shell = await startShell(args);
      try {
        const s = await shellState(shell);
        assert.equal(s.windows.main.visible, visible);
        assert.equal(s.windows.main.inTaskBar, visible);
      } finally {
        await shell.stop();
      }
    });
  }
});

test("the exit status asked for is the process's", async () => {
  const shell = await startShell();
  const signIn = await fetch(shell.url, { redirect: "manual" });
  const cookie = signIn.headers.get("set-cookie").split(";")[0];
  await fetch(`${shell.origin}/__qb/test/exit`, {
    method: "POST",
    headers: { Cookie: cookie, Origin: shell.origin },
    body: JSON.stringify({ status: 7 }),
  });
  assert.equal(await shell.exited, 7);
  await shell.stop();
});
