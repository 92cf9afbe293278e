/*
 * Unpacks a downloaded tar update into a folder under strict rules. extract reads each header and
 * passes it through acceptedComponents, which uses components and checkLinkTarget to refuse bad
 * names and kinds. It counts entries and bytes against the limits, rewrites each entry's path,
 * mode and owner, and streams the data to a libarchive disk writer. After the writer closes,
 * checkLinksOnDisk resolves every link on disk, and only then is progress 1 reported.
 */
#include "services/updater/UpdateArchive.h"

#include "services/updater/ArchiveHandle.h"

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tb::updates::UpdateArchive {

namespace fs = std::filesystem;

namespace {

using ArchiveHandle::why;

// An entry name as it may be shown: control characters replaced, kept short.
std::string shown(std::string_view name) {
    std::string text;
    // The cast to unsigned char lets bytes of 0x80 and up, such as UTF-8 sequences, pass
    // unchanged; only C0 controls and DEL become '?'.
    for (const char c : name.substr(0, 160)) {
        text.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    }
    if (name.size() > 160) {
        text += "…";
    }
    return "\"" + text + "\"";
}

// The entry's path split into components, "." dropped; throws on an
// absolute path or "..".
std::vector<std::string> components(std::string_view name) {
    if (name.empty()) {
        throw Error({"an entry has no name", "有条目没有名称"});
    }
    if (name.front() == '/') {
        throw Error({"the entry " + shown(name) + " has an absolute path", "条目 " + shown(name) + " 使用了绝对路径"});
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at each '/', including past the last one, so empty parts from "a//b" or a trailing
    // slash are skipped. Any ".." refuses the name even where it would cancel out.
    // "./bin/tallybrook" gives bin, tallybrook; "./" gives nothing.
    while (start <= name.size()) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, slash - start);
        if (part == "..") {
            throw Error({"the entry " + shown(name) + " leaves the update folder", "条目 " + shown(name) + " 指向更新文件夹之外"});
        }
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = slash + 1;
    }
    return parts;
}

// A link target, read from the link's own folder, must not climb out.
void checkLinkTarget(const std::vector<std::string>& linkPath, std::string_view target,
                     std::string_view name) {
    if (target.empty() || target.front() == '/') {
        throw Error({"the link " + shown(name) + " points outside the update", "链接 " + shown(name) + " 指向更新之外"});
    }
    // depth is how many folders below the top the link's own folder lies, moved by each target
    // part. A link a/l starts at 0, so "x" is kept while "../x" drops to -1 and is refused.
    // Because it is tracked part by part, a target that climbs out and back in is refused too.
    std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(linkPath.size()) - 1;
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t slash = std::min(target.find('/', start), target.size());
        const std::string_view part = target.substr(start, slash - start);
        if (part == "..") {
            if (--depth < 0) {
                throw Error({"the link " + shown(name) + " points outside the update", "链接 " + shown(name) + " 指向更新之外"});
            }
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
}

// After unpacking, each link must resolve inside the destination on disk too
// (a link through another link can climb where its text alone does not).
void checkLinksOnDisk(const fs::path& destination) {
    const fs::path root = fs::canonical(destination);
    // The root is made canonical so resolved paths compare in one spelling. The iterator does not
    // descend through folder links by default, so each link is examined where it lies.
    // weakly_canonical follows any chain of links, and a resolve error also refuses the archive.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_symlink()) {
            continue;
        }
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(it->path(), error);
        const auto relative = resolved.lexically_relative(root);
        if (error || relative.empty() || *relative.begin() == "..") {
            throw Error({"the link " + shown(it->path().lexically_relative(root).string()) + " points outside the update",
                         "链接 " + shown(it->path().lexically_relative(root).string()) + " 指向更新之外"});
        }
    }
}

} // namespace

std::vector<std::string> acceptedComponents(archive_entry* entry) {
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    // A missing pathname becomes empty and is refused here. The name is judged before the kind, so
    // a bad path is reported even for a hard link or device.
    auto parts = components(name);
    if (archive_entry_hardlink(entry) != nullptr) {
        throw Error({"the entry " + shown(name) + " is a hard link", "条目 " + shown(name) + " 是硬链接"});
    }
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        checkLinkTarget(parts, target ? target : "", name);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
        throw Error({"the entry " + shown(name) + " is a device, FIFO or socket", "条目 " + shown(name) + " 是设备、FIFO 或套接字"});
    }
    return parts;
}

void extract(const fs::path& archivePath, const fs::path& destination, const Limits& limits,
             const std::function<void(double)>& progress) {
    std::error_code error;
    const auto archiveBytes = fs::file_size(archivePath, error);
    if (error) {
        throw Error({"the downloaded file cannot be read", "无法读取下载的文件"});
    }
    bool opened = false;
    // The reader is kept even when opening fails, so why can report its message.
    const auto reader = ArchiveHandle::openTar(archivePath, opened);
    if (!opened) {
        throw Error({"the archive cannot be read (" + why(reader.get()) + ")", "无法读取归档（" + why(reader.get()) + "）"});
    }
    const ArchiveHandle::Writer writer(archive_write_disk_new());
    // On top of the checks here, libarchive refuses to write through an existing link or to any
    // path with "..". Mode and times come from the archive, but the mode is masked below.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    std::uint64_t entries = 0;
    std::uint64_t totalBytes = 0;
    double reported = 0;
    progress(0);
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            throw Error({"the archive is damaged (" + why(reader.get()) + ")", "归档已损坏（" + why(reader.get()) + "）"});
        }
        // The top-folder entry that is skipped below still counts toward the limit.
        if (++entries > limits.maximumEntries) {
            throw Error({"the update holds more than " + std::to_string(limits.maximumEntries) + " entries", "更新包含超过 " + std::to_string(limits.maximumEntries) + " 个条目"});
        }
        const auto parts = acceptedComponents(entry);
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        const auto type = archive_entry_filetype(entry);
        if (parts.empty()) {
            continue; // "./" itself: the destination exists already
        }
        if (type == AE_IFREG) {
            const auto declared = archive_entry_size(entry);
            // Checked before the entry's header is written. The subtraction cannot wrap because
            // totalBytes never exceeds the maximum at this point. With the 2 GiB default and 1.5
            // GiB already unpacked, a 600 MiB entry is refused.
            if (declared < 0 ||
                static_cast<std::uint64_t>(declared) > limits.maximumTotalBytes - totalBytes) {
                throw Error({"the update unpacks to more than " + std::to_string(limits.maximumTotalBytes) + " bytes",
                             "更新解压后超过 " + std::to_string(limits.maximumTotalBytes) + " 字节"});
            }
        }
        fs::path target = destination;
        for (const auto& part : parts) {
            target /= part;
        }
        // The writer gets the destination joined with the checked, dot-free components, never the
        // archive's own text.
        archive_entry_set_pathname(entry, target.c_str());
        // 0755 keeps read and execute for all and write for the owner. Set-user-ID, set-group-ID,
        // sticky and group or other write bits fall away, and the owner becomes this process's
        // user and group.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_uid(entry, ::getuid());
        archive_entry_set_gid(entry, ::getgid());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            throw Error({"the entry " + shown(name) + " cannot be written (" + why(writer.get()) + ")", "无法写入条目 " + shown(name) + "（" + why(writer.get()) + "）"});
        }
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while (true) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) {
                    break;
                }
                if (read != ARCHIVE_OK) {
                    throw Error({"the archive is damaged (" + why(reader.get()) + ")", "归档已损坏（" + why(reader.get()) + "）"});
                }
                // The bytes actually delivered are counted too, so data beyond the declared size
                // still cannot pass the limit.
                totalBytes += size;
                if (totalBytes > limits.maximumTotalBytes) {
                    throw Error({"the update unpacks to more than " + std::to_string(limits.maximumTotalBytes) + " bytes",
                                 "更新解压后超过 " + std::to_string(limits.maximumTotalBytes) + " 字节"});
                }
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    throw Error({"the entry " + shown(name) + " cannot be written (" + why(writer.get()) + ")",
                                 "无法写入条目 " + shown(name) + "（" + why(writer.get()) + "）"});
                }
                // The fraction is the compressed bytes libarchive has consumed from the file over
                // the file's size. It is reported only after a rise of at least 0.01, so about a
                // hundred calls at most. An empty file gives no steps.
                if (archiveBytes > 0) {
                    const double done =
                        std::min(1.0, static_cast<double>(archive_filter_bytes(reader.get(), -1)) /
                                          static_cast<double>(archiveBytes));
                    if (done - reported >= 0.01) {
                        reported = done;
                        progress(done);
                    }
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            throw Error({"the entry " + shown(name) + " cannot be written (" + why(writer.get()) + ")", "无法写入条目 " + shown(name) + "（" + why(writer.get()) + "）"});
        }
    }
    // Closing lets the writer apply what it postponed, such as folder modes and times, so the
    // on-disk link check waits until after it.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        throw Error({"the update cannot be written (" + why(writer.get()) + ")", "无法写入更新（" + why(writer.get()) + "）"});
    }
    checkLinksOnDisk(destination);
    progress(1);
}

} // namespace tb::updates::UpdateArchive
