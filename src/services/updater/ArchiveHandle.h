#pragma once

#include <archive.h>
#include <filesystem>
#include <memory>
#include <string>

namespace tb::updates::ArchiveHandle {

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using Writer = std::unique_ptr<archive, WriterDeleter>;

// libarchive's account of the last failure on `handle`.
inline std::string why(archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? text : "unknown error";
}

// A reader of the tar archive at `file`, in any compression libarchive reads;
// `opened` says whether it could be opened (why() tells why not).
inline Reader openTar(const std::filesystem::path& file, bool& opened) {
    Reader reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    opened = archive_read_open_filename(reader.get(), file.c_str(), 64 * 1024) == ARCHIVE_OK;
    return reader;
}

} // namespace tb::updates::ArchiveHandle
