#include "services/updater/InstallLocation.h"

#include "services/updater/UpdaterTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tb::updates {
namespace {

namespace fs = std::filesystem;

// A per-user install of 0.3.0 in a temporary home.
struct Install {
    test::TempDir home;
    fs::path root = home.path() / ".local/opt/Tallybrook";
    fs::path program = root / "versions/0.3.0/bin/tallybrook";

    Install() {
        test::writeFile(program, "#!/bin/sh\n", 0755);
        fs::create_symlink("versions/0.3.0", root / "current");
        for (const fs::path& folder :
             {home.path() / ".local", home.path() / ".local/opt", root, root / "versions",
              root / "versions/0.3.0", root / "versions/0.3.0/bin"}) {
            ::chmod(folder.c_str(), 0755);
        }
    }
};

TEST(InstallLocationTest, AcceptsTheUsersOwnCurrentVersion) {
    Install install;
    const auto check =
        InstallLocation::check(install.root / "current/bin/tallybrook", install.root, ::getuid());
    ASSERT_TRUE(check.location) << check.notUpdatableReason;
    EXPECT_EQ(check.location->root, install.root);
    EXPECT_EQ(InstallLocation::perUserRoot({{"HOME", install.home.path().string()}}), install.root);
}

TEST(InstallLocationTest, RefusesCopiesThatAreNotTheUsersOwnInstall) {
    struct Case {
        const char* name;
        std::function<fs::path(Install&)> arrange; // the running program
        std::string reasonPart;
    };
    const Case cases[] = {
        {"a package under /usr", [](Install&) { return fs::path("/usr/bin/tallybrook"); },
         "belongs to a package"},
        {"a build tree",
         [](Install& install) {
             test::writeFile(install.home.path() / "src/build/CMakeCache.txt", "");
             test::writeFile(install.home.path() / "src/build/src/tallybrook", "", 0755);
             return install.home.path() / "src/build/src/tallybrook";
         },
         "is a build tree"},
        {"an older version beside the current one",
         [](Install& install) {
             test::writeFile(install.root / "versions/0.2.0/bin/tallybrook", "", 0755);
             return install.root / "versions/0.2.0/bin/tallybrook";
         },
         "is not the per-user install"},
        {"no current link",
         [](Install& install) {
             fs::remove(install.root / "current");
             return install.program;
         },
         "is not the per-user install"},
        {"current pointing outside versions",
         [](Install& install) {
             fs::remove(install.root / "current");
             fs::create_symlink(install.root / "versions/0.3.0/bin", install.root / "current");
             return install.program;
         },
         "does not name a folder of"},
        {"program writable by others",
         [](Install& install) {
             ::chmod(install.program.c_str(), 0757);
             return install.program;
         },
         "is writable by other users"},
        {"version folder writable by the group",
         [](Install& install) {
             ::chmod((install.root / "versions/0.3.0").c_str(), 0775);
             return install.program;
         },
         "is writable by other users"},
        {"root folder writable by others",
         [](Install& install) {
             ::chmod(install.root.c_str(), 0777);
             return install.program;
         },
         "is writable by other users"},
    };
    for (const auto& c : cases) {
        Install install;
        const fs::path program = c.arrange(install);
        const auto check = InstallLocation::check(program, install.root, ::getuid());
        EXPECT_FALSE(check.location) << c.name;
        EXPECT_NE(check.notUpdatableReason.find(c.reasonPart), std::string::npos)
            << c.name << ": " << check.notUpdatableReason;
    }
    // Files of another user.
    Install install;
    const auto foreign = InstallLocation::check(install.program, install.root, ::getuid() + 4242);
    EXPECT_FALSE(foreign.location);
    EXPECT_NE(foreign.notUpdatableReason.find("belongs to another user"), std::string::npos);
}

} // namespace
} // namespace tb::updates
