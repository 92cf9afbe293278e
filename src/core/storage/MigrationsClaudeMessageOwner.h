#pragma once

#include "core/storage/MigrationRunner.h"

namespace tb::Migrations {

// "v16-claude-message-owner-index": an index on the message id alone, so the
// Claude import finds the session that owns a message (the first that stored
// it) without scanning every event. Registered after the fifteen.
void registerClaudeMessageOwner(MigrationRunner& runner);

} // namespace tb::Migrations
