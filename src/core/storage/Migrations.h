#pragma once

#include "core/storage/MigrationRunner.h"

#include <cstddef>

namespace tb {

// The application database's schema history: fifteen migrations that build
// the schema from an empty file and repair data stored by earlier versions,
// then the ones this application added after them.
namespace Migrations {

inline constexpr std::size_t count = 27;

// Appends every migration, in order, to the runner.
void registerIn(MigrationRunner& runner);

} // namespace Migrations
} // namespace tb
