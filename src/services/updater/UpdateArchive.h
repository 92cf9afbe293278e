#pragma once

#include "services/updater/UpdateUserDriver.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct archive_entry;

namespace tb::updates::UpdateArchive {

struct Limits {
    std::uint64_t maximumEntries = 20'000;
    std::uint64_t maximumTotalBytes = 2ull * 1024 * 1024 * 1024;
};

// The archive holds something that may not be unpacked, or cannot be read.
// The text completes "The update could not be unpacked: ".
// Why an update cannot be unpacked, in both interface languages; what()
// is the English text.
class Error : public std::runtime_error {
public:
    explicit Error(UpdateText text) : std::runtime_error(text.english), text_(std::move(text)) {}
    const UpdateText& text() const { return text_; }

private:
    UpdateText text_;
};

// The entry's path split into its components ("." dropped, empty for the
// top folder itself), when the installer accepts an entry of its kind:
// throws Error for an absolute path, a ".." component, a hard link, a link
// whose target leaves the tree, a device, a FIFO or a socket.
std::vector<std::string> acceptedComponents(archive_entry* entry);

// Unpacks the tar archive (any compression libarchive reads) at `archive` into
// `destination`, an existing empty folder. Only regular files, folders and
// symbolic links whose target stays inside the destination are accepted; an
// absolute path, a ".." component, a hard link, a device, a FIFO or a socket
// refuses the whole archive, as do more entries or bytes than the limits.
// Set-user-ID, set-group-ID and sticky bits and write access for others are
// dropped. `progress` gets 0…1 as the archive is read. Throws Error; what was
// unpacked is left for the caller to remove. Safe to run off the main thread.
void extract(const std::filesystem::path& archive, const std::filesystem::path& destination,
             const Limits& limits, const std::function<void(double)>& progress);

} // namespace tb::updates::UpdateArchive
