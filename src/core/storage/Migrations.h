#pragma once

#include "core/storage/MigrationRunner.h"

#include <cstddef>

namespace tb {

// The application database's schema history: fifteen migrations that build
// the schema from an empty file and repair data stored by earlier versions.
namespace Migrations {

inline constexpr std::size_t count = 15;

// Appends the fifteen migrations, in order, to the runner.
void registerIn(MigrationRunner& runner);

} // namespace Migrations
} // namespace tb
