#pragma once

#include "core/storage/MigrationRunner.h"

namespace tb::Migrations {

// "v17-rate-limit-samples-source-session-index": an index on the samples'
// source kind and session, so that replacing a rollout's "jsonl" samples
// reads only that session's rows. Without it every imported rollout reads
// every rollout sample, and a first import of thousands of rollouts is
// quadratic. Registered after the Claude message-owner index.
void registerCodexRolloutSamples(MigrationRunner& runner);

} // namespace tb::Migrations
