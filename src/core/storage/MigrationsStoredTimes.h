#pragma once

#include "core/storage/MigrationRunner.h"

namespace tb::Migrations {

// "v24-stored-times-readable": earlier versions stored a log's time as
// written when it could not be read ("yesterday"), and such a text sorts
// after every date, so every "since" window counted it for ever. Every
// stored time that can be read is rewritten into the stored form; a usage
// event or rate-limit sample whose time cannot be read is deleted, as
// today's importers count its line as broken and never store it (the slot
// and provider-total triggers follow each deletion); a session's unreadable
// start or last-update time becomes unknown (NULL).
void registerStoredTimes(MigrationRunner& runner);

} // namespace tb::Migrations
