#pragma once

#include "core/storage/MigrationRunner.h"

namespace tb::Migrations {

// "v20-import-state-file-identity": the identity of the file each import
// state was read from (device, inode, a hash of its first bytes), so that a
// log replaced under the same name is read again from its start.
// "v21-value-backfill-owed": a one-row table that says a value backfill is
// owed, set by triggers in the same transaction as the events that need
// pricing and cleared by the backfill, so that a stop between an import and
// its backfill is made good by the next scan.
void registerImportHardening(MigrationRunner& runner);

} // namespace tb::Migrations
