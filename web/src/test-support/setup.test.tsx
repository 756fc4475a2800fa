// @vitest-environment jsdom
import { getConfig } from "@testing-library/react";
import { expect, test } from "vitest";

test("component tests share one patient wait for findBy… and waitFor", () => {
  expect(getConfig().asyncUtilTimeout).toBe(5000);
});
