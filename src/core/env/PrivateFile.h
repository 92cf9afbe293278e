#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tb {

// Files only their owner may read (tokens, reports with paths and settings):
// owner-only from the moment they exist.
namespace PrivateFile {

// Creates the missing folders of `file`'s parent, each 0700 (existing ones
// are left as they are).
void createPrivateDirectories(const std::filesystem::path& folder, std::error_code& error);

// Writes `bytes` to a temporary file in the target's folder, created 0600 and
// checked to be 0600 before anything is written, then renames it over
// `file`. Readers see the old or the new file, never a part. On any failure
// the temporary file is removed, `file` is left as it was and `error` says why.
// Checks that `folder` is a real folder (not a link) owned by this user and
// writable by nobody else, so that no other user can place or swap files in
// it; `error` says why not.
void checkPrivateFolder(const std::filesystem::path& folder, std::error_code& error);

void writeAtomically(const std::filesystem::path& file, std::string_view bytes, std::error_code& error);

// The mkstemp pattern of a hidden temporary file beside `file`
// ("<folder>/.<name>.XXXXXX"), which is renamed over it once written.
std::string siblingTemporaryPattern(const std::filesystem::path& file);

} // namespace PrivateFile
} // namespace tb
