// Lint rules of the web interface: the TypeScript recommendations, the rules of React hooks, and
// the page tests' Node globals. Run by scripts/web-test.sh before the suites.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  // The build settings are the service-domain set-up's own file.
  { ignores: ["dist/", "node_modules/", "public/", "vite.config.ts"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    languageOptions: { globals: { window: "readonly", document: "readonly", localStorage: "readonly", performance: "readonly", navigator: "readonly" } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  // Page tests run code in Node and in the page (page.evaluate): both sets of globals, which
  // the checker of TypeScript knows and plain ESLint does not.
  { files: ["e2e/**/*.mjs", "scripts/**/*.mjs", "*.config.js"], rules: { "no-undef": "off" } },
  // Declarations of the fakes and test doubles describe untyped JavaScript.
  { files: ["e2e/**/*.d.mts", "src/**/*.test.ts"], rules: { "@typescript-eslint/no-explicit-any": "off" } },
);
