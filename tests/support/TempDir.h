/*
 * Creates a uniquely named folder under the system temporary folder for one test and deletes it
 * with everything in it when the object is destroyed; operator/ builds paths inside it.
 */
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tb::test {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
public:
    TempDir() {
        std::random_device device;
        // A random number plus the attempt index names each candidate. create_directory fails on a
        // name that already exists, so up to 100 names are tried.
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() /
                             ("tallybrook-test-" + std::to_string(device()) + std::to_string(attempt));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TempDir() {
        std::error_code error;
        // Gives the owner full rights on the folder before removal. Errors go to a code, not an
        // exception, so the destructor never throws.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(path_, error);
    }
    // Copying is forbidden, so two objects never remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace tb::test
