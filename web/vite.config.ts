import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { defineConfig, type Plugin } from "vite";
import { CJK_FONT_ASSET, cjkFontPath } from "./build-tools/cjk-font";

// pdf.js reads its CMaps (Chinese in unembedded fonts) and standard fonts from the page's own
// assets; they ship with the page as they come in the package.
function pdfjsData(): Plugin {
  const root = dirname(createRequire(import.meta.url).resolve("pdfjs-dist/package.json"));
  return {
    name: "quillbox-pdfjs-data",
    apply: "build",
    generateBundle() {
      for (const folder of ["cmaps", "standard_fonts"]) {
        for (const name of readdirSync(join(root, folder))) {
          if (name.startsWith("LICENSE")) continue;
          this.emitFile({
            type: "asset",
            fileName: `pdfjs/${folder}/${name}`,
            source: readFileSync(join(root, folder, name)),
          });
        }
      }
    },
  };
}

// The Chinese font of text watermarks ships whole among the page's assets.
function cjkFont(): Plugin {
  return {
    name: "quillbox-cjk-font",
    apply: "build",
    generateBundle() {
      this.emitFile({
        type: "asset",
        fileName: CJK_FONT_ASSET,
        source: readFileSync(cjkFontPath()),
      });
    },
  };
}

export default defineConfig({
  // The shell serves the page from its own origin; every address stays absolute to that root.
  base: "/",
  plugins: [pdfjsData(), cjkFont()],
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
    // Suites that start a shell and make PDF fixtures share the machine with every other file.
    hookTimeout: 120000,
    setupFiles: ["src/test-support/setup.ts"],
  },
} as never);
