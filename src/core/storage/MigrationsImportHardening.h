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

// "v26-import-state-day-zone": the time zone each Claude log's usage was
// split into local days in, so that a scan in another zone reads the log
// again and splits it as a fresh import there would.
// "v27-codex-metadata-sources": what the Codex agent's own title and folder
// files looked like when the sessions last took their metadata from them,
// whether the Codex session tree is owed a rebuild, and an index of the
// Codex sessions without a project: a scan that finds nothing changed reads
// none of the sessions.
void registerImportSources(MigrationRunner& runner);

} // namespace tb::Migrations
