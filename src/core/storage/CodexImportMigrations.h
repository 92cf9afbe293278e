#pragma once

namespace tb {

class MigrationRunner;

// The schema changes the Codex import needs beyond the fifteen base
// migrations; registered after them.
namespace CodexImportMigrations {

// "v16-rate-limit-samples-source-session-index": every imported rollout
// replaces its session's "jsonl" samples, and without an index that delete
// reads every jsonl sample, which makes a first import of thousands of
// rollouts quadratic.
void registerIn(MigrationRunner& runner);

} // namespace CodexImportMigrations
} // namespace tb
