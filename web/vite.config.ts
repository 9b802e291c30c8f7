import { defineConfig } from "vitest/config";

// No React plugin: esbuild's automatic JSX runtime is enough and keeps the toolchain small.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Inline nothing: the program's security policy allows only its own files.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
