import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The boot paint is an entry of its own, loaded before the interface's script so the stored
// boot cache is drawn while React is still being fetched and compiled (src/bootPaint.ts). Vite
// joins every script of index.html into one entry, so its tag is written here, with preload
// links for what it imports.
function bootPaintFirst(): Plugin {
  return {
    name: "vesperly-boot-paint-first",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      const boot = Object.values(bundle).find((c) => c.type === "chunk" && c.isEntry && c.name === "bootPaint");
      const html = bundle["index.html"];
      if (!boot || boot.type !== "chunk" || !html || html.type !== "asset") {
        this.error("the boot paint entry or index.html is missing from the bundle");
      }
      const preloads = boot.imports.map((f) => `    <link rel="modulepreload" crossorigin href="./${f}">\n`).join("");
      const tag = `    <script type="module" crossorigin src="./${boot.fileName}"></script>\n`;
      html.source = String(html.source).replace(/    <script type="module"/, `${tag}${preloads}    <script type="module"`);
    },
  };
}

// No React plugin: esbuild's automatic JSX runtime is enough and keeps the toolchain small.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  plugins: [bootPaintFirst()],
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Inline nothing: the program's security policy allows only its own files.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL("./index.html", import.meta.url)),
        bootPaint: fileURLToPath(new URL("./src/bootPaint.ts", import.meta.url)),
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
