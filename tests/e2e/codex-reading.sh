# Sourced by the whole-application tests that need a Codex rate-limit reading.
# One Codex session log with one reading: five-hour and weekly used percent,
# taken `ago` seconds back, both windows resetting later.
reading() { # name five-hour weekly ago
  local now ts day
  now=$(date -u +%s)
  ts=$(date -u -d "@$((now - $4))" +%Y-%m-%dT%H:%M:%S.000Z)
  day=$(date -u -d "@$((now - $4))" +%Y/%m/%d)
  mkdir -p "$U/home/.codex/sessions/$day"
  cat >"$U/home/.codex/sessions/$day/rollout-$(date -u -d "@$((now - $4))" +%Y-%m-%dT%H-%M-%S)-$1.jsonl" <<JSONL
{"timestamp":"$ts","type":"session_meta","payload":{"id":"$1","cwd":"/home/ann/work/app","originator":"codex_cli_rs","cli_version":"0.58.0"}}
{"timestamp":"$ts","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":10,"cached_input_tokens":0,"output_tokens":1,"reasoning_output_tokens":0,"total_tokens":11}},"rate_limits":{"primary":{"used_percent":$2,"window_minutes":300,"resets_at":$((now + 7200))},"secondary":{"used_percent":$3,"window_minutes":10080,"resets_at":$((now + 400000))},"plan_type":"plus"}}}
JSONL
}
