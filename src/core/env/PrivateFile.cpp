/*
 * Creates owner-only folders and files. Missing folders are made 0700, outermost first. A file's
 * new contents go to a 0600 temporary file beside it, which is synced and then renamed over the
 * target. checkPrivateFolder inspects a folder without following a final link, and writeAtomically
 * calls createPrivateDirectories and siblingTemporaryPattern, in that order, before mkstemp.
 */
#include "core/env/PrivateFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tb::PrivateFile {

namespace fs = std::filesystem;

void createPrivateDirectories(const fs::path& folder, std::error_code& error) {
    error.clear();
    std::vector<fs::path> missing;
    // Walks up from `folder`, collecting each path that does not exist and stopping at the first
    // that does; for /a/b/c with only /a present, missing holds /a/b/c then /a/b. The root test
    // ends a path that is its own parent.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        if (fs::exists(at, error)) {
            break;
        }
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    // An error from exists is not reported: that path counts as missing and the mkdir below
    // decides.
    error.clear();
    // Made in reverse, outermost first, so each parent exists before its child; EEXIST is accepted
    // for a folder that appears meanwhile.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return;
        }
    }
    // A path that already existed may be a file; it is reported as not a folder, unless
    // is_directory itself failed and set `error`.
    if (!fs::is_directory(folder, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
}

void checkPrivateFolder(const fs::path& folder, std::error_code& error) {
    error.clear();
    struct stat info {};
    // lstat rather than stat, so a link at `folder` is seen as a link and refused with ELOOP
    // instead of being followed.
    if (::lstat(folder.c_str(), &info) != 0) {
        error = std::error_code(errno, std::generic_category());
    } else if (!S_ISDIR(info.st_mode)) {
        error = std::make_error_code(S_ISLNK(info.st_mode) ? std::errc::too_many_symbolic_link_levels
                                                           : std::errc::not_a_directory);
    } else if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Owned by another user, or writable by group or others, both give permission denied.
        error = std::make_error_code(std::errc::permission_denied);
    }
}

std::string siblingTemporaryPattern(const fs::path& file) {
    // Appended piece by piece: g++ 12 at -O3 takes the inlined insert of
    // "." + name for a copy of an impossible length (-Wstringop-overflow).
    std::string name = ".";
    name += file.filename().string();
    name += ".XXXXXX";
    return (file.parent_path() / name).string();
}

void writeAtomically(const fs::path& file, std::string_view bytes, std::error_code& error) {
    error.clear();
    const fs::path folder = file.parent_path();
    createPrivateDirectories(folder, error);
    if (error) {
        return;
    }
    std::string pattern = siblingTemporaryPattern(file);
    // mkstemp creates the file 0600 (less under a strict umask).
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return;
    }
    // From here every failure closes the descriptor and removes the temporary file, so `file` is
    // untouched.
    const auto fail = [&](int code) {
        error = std::error_code(code, std::generic_category());
        ::close(fd);
        ::unlink(pattern.c_str());
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(errno);
    }
    // Only the permission bits are compared; after fchmod the mode is read again, and anything
    // still other than 0600 gives EPERM.
    if ((info.st_mode & 07777) != 0600) {
        // Still empty: a mode fixed here is fixed before any token is in it.
        if (::fchmod(fd, 0600) != 0) {
            return fail(errno);
        }
        if (::fstat(fd, &info) != 0) {
            return fail(errno);
        }
        if ((info.st_mode & 07777) != 0600) {
            return fail(EPERM);
        }
    }
    // write may take fewer bytes than asked; the loop resumes after the last byte written and
    // retries on EINTR.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        return fail(errno);
    }
    if (::close(fd) != 0) {
        error = std::error_code(errno, std::generic_category());
        ::unlink(pattern.c_str());
        return;
    }
    // Renaming within the same folder replaces `file` in one step; on failure the temporary file
    // is removed and the old `file` stays.
    if (::rename(pattern.c_str(), file.c_str()) != 0) {
        error = std::error_code(errno, std::generic_category());
        ::unlink(pattern.c_str());
    }
}

} // namespace tb::PrivateFile
