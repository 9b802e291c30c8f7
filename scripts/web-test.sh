#!/usr/bin/env bash
# Installs the web interface's locked dependencies, builds it into web/dist and runs its two
# suites: the Vitest tables and the page tests in Debian's chromium (screenshots go to
# build/web-screenshots/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root/web"
npm ci --no-audit --no-fund --loglevel=error
npm run build
npx vitest run
node --test --test-concurrency=1 e2e/
