import { defineConfig } from "vite";

export default defineConfig({
  // The shell serves the page from its own origin; every address stays absolute to that root.
  base: "/",
  build: {
    target: "es2022",
    // Local files and fonts must stay separate assets: the shell serves each by exact path.
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  worker: { format: "es" },
  esbuild: { jsx: "automatic" },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // Database tests talk to a real quillbox-web and wait for real disk writes.
    testTimeout: 20000,
    setupFiles: ["src/test-support/setup.ts"],
  },
} as never);
