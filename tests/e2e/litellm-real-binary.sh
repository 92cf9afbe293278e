#!/bin/bash
# The real binary's start-up, offscreen, in a fresh temporary home whose
# settings point the LiteLLM price list at a loopback server: the launch's
# stale-price refresh reads a list whose Claude entry carries a token limit
# no number type holds (1e400), and the entry's prices still reach the
# catalogue; a model whose price itself cannot be read is left out alone.
#   litellm-real-binary.sh <tallybrook binary> <tb_file_server binary>
set -u
. "$(dirname "$(readlink -f "$0")")/sanitizers.sh"
. "$(dirname "$(readlink -f "$0")")/processes.sh"
. "$(dirname "$(readlink -f "$0")")/waits.sh"
BIN="$(readlink -f "$1")"
SERVER_BIN="$(readlink -f "$2")"
for tool in dbus-run-session setsid sqlite3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
WORK="$(mktemp -d)"
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }
APP=""
SERVER=""
cleanup() {
  [ -n "$APP" ] && end_ours "$APP"
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null
  [ -n "${TB_E2E_KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/site"
cat >"$WORK/site/prices.json" <<'JSON'
{"sample_spec": {"max_input_tokens": 1e400},
 "claude-opus-4-5-20251101": {"input_cost_per_token": 6e-06, "output_cost_per_token": 3e-05,
   "max_input_tokens": 1e400, "litellm_provider": "anthropic"},
 "claude-sonnet-4-5-20250929": {"input_cost_per_token": 1e400, "output_cost_per_token": 2e-05}}
JSON
"$SERVER_BIN" "$WORK/site" >"$WORK/server.url" 2>"$WORK/server.log" &
SERVER=$!
wait_until [ -s "$WORK/server.url" ]
URL="$(head -1 "$WORK/server.url")"
[ -n "$URL" ] || { echo "FAIL: the loopback server gave no address"; exit 1; }

H="$WORK/home"
mkdir -m 700 "$H" "$WORK/tmp" "$WORK/run"
mkdir -p "$H/.config/Tallybrook"
cat >"$H/.config/Tallybrook/io.tallybrook.Tallybrook.json" <<JSON
{"settings.developerModeEnabled": true, "settings.litellmPricingURL": "$URL/prices.json",
 "onboarding.providersDone": true, "settings.enabledProviders": ["claude"],
 "discoverability.firstRunPresentationShown": true}
JSON

(
  exec setsid env -i HOME="$H" TMPDIR="$WORK/tmp" XDG_RUNTIME_DIR="$WORK/run" PATH=/usr/bin:/bin \
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" LANG=C.UTF-8 \
    dbus-run-session -- "$BIN" >"$WORK/app.log" 2>&1
) &
APP=$!

LOG="$H/.local/share/Tallybrook/Logs/tallybrook-dev.log"
DB="$H/.local/share/Tallybrook/tallybrook.sqlite"
for _ in $(seq 1 600); do
  grep -qE '"pricing.litellm_refresh.(finish|fail)"' "$LOG" 2>/dev/null && break
  kill -0 "$APP" 2>/dev/null || break
  sleep 0.1
done
grep -q '"pricing.litellm_refresh.finish"' "$LOG" 2>/dev/null && pass "the launch's price refresh finished" \
  || { fail "no finished price refresh"; grep -a pricing "$LOG" 2>/dev/null | cut -c1-400; cat "$WORK/server.log"; }
kill -TERM -- "-$APP" 2>/dev/null
wait_until ended "$APP"
end_ours "$APP"
wait "$APP" 2>/dev/null
APP=""

grep -q "GET /prices.json" "$WORK/server.log" && pass "the list was fetched from the loopback server" \
  || fail "the loopback server saw no request"
row="$(sqlite3 "$DB" "SELECT printf('%.4f/%.4f ', input_price_per_million, output_price_per_million) || price_source
  FROM pricing_catalog WHERE model_id = 'claude-opus-4-5-20251101'")"
[ "$row" = "6.0000/30.0000 litellm" ] && pass "the entry with an unreadable token limit sets its prices" \
  || fail "claude-opus-4-5-20251101 holds '$row', not '6.0000/30.0000 litellm'"
skips="$(grep -a '"pricing.litellm.entry.skip"' "$LOG" 2>/dev/null)"
if echo "$skips" | grep -q 'claude-opus-4-5-20251101'; then
  fail "the entry was skipped: $skips"
else
  pass "the entry was not skipped"
fi
echo "$skips" | grep -q 'claude-sonnet-4-5-20250929' && pass "an unreadable price leaves its model out alone" \
  || fail "no skip for the model whose price cannot be read"
sonnet="$(sqlite3 "$DB" "SELECT price_source FROM pricing_catalog WHERE model_id = 'claude-sonnet-4-5-20250929'")"
[ "$sonnet" != litellm ] && pass "the left-out model keeps its built-in price" \
  || fail "the left-out model's row came from the list"

sanitizer_reports "$WORK" || fail "a sanitizer report"
[ "$FAILS" -eq 0 ] || { echo "--- app output"; cat "$WORK/app.log"; echo "$FAILS failure(s)"; exit 1; }
