#!/usr/bin/env bash
# Installs the real agents that some tests talk to (the Codex CLI's app server,
# Claude Code's version output) from the npm registry into build/npm.
# Without --required a failure only warns: those tests then skip.
set -uo pipefail
cd "$(dirname "$0")/.."

required=0
[ "${1:-}" = "--required" ] && required=1

packages=(@openai/codex@0.177.3 @anthropic-ai/claude-code@2.1.347)
prefix=build/npm

if [ -x "$prefix/node_modules/.bin/codex" ] && [ -x "$prefix/node_modules/.bin/claude" ] &&
   grep -q '"version": "0.177.3"' "$prefix/node_modules/@openai/codex/package.json" 2>/dev/null &&
   grep -q '"version": "2.1.347"' "$prefix/node_modules/@anthropic-ai/claude-code/package.json" 2>/dev/null; then
  exit 0
fi

fail() {
  echo "install-agents: $1" >&2
  if [ "$required" -eq 1 ]; then
    exit 1
  fi
  echo "install-agents: the tests that need the real agents will skip" >&2
  exit 0
}

command -v npm >/dev/null 2>&1 || fail "npm is not installed"
mkdir -p "$prefix"
npm install --prefix "$prefix" --no-audit --no-fund --loglevel=error "${packages[@]}" ||
  fail "npm could not install ${packages[*]}"
