#include "services/updater/UpdatePublisher.h"

#include "services/updater/UpdateArchive.h"
#include "services/updater/UpdateFeed.h"
#include "services/updater/UpdaterTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tb::updates {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TarEntry;

// A key, a release folder and a site folder of one test.
struct Publishing {
    test::TempDir temp;
    fs::path keyFile = temp / "update.key";
    fs::path folder = temp / "release";
    fs::path site = temp / "site";
    UpdatePublisher::KeyPair key = UpdatePublisher::generateKeyPair();

    Publishing() {
        UpdatePublisher::writeSecretKey(keyFile, key.secretKey);
        test::writeFile(folder / "bin/tallybrook", "#!/bin/sh\nexit 0\n", 0755);
        test::writeFile(folder / "share/notes.txt", "the notes");
        fs::create_symlink("notes.txt", folder / "share/latest.txt");
    }

    UpdatePublisher::Release release(const std::string& version, fs::path source = {}) const {
        return {source.empty() ? folder : source,
                version,
                "stable",
                "https://example.com/notes/" + version + ".html",
                "https://example.com/updates/",
                site,
                "x86_64"};
    }

    // Reads the key from its file, as the command does, then publishes.
    UpdatePublisher::Published publish(const UpdatePublisher::Release& release) const {
        return UpdatePublisher::publish(release, UpdatePublisher::readSecretKey(keyFile));
    }

    fs::path feedFile() const { return site / "releases/stable/appcast-1.xml"; }

    UpdateFeed::Reading readFeed() const {
        return UpdateFeed::read(test::readFile(feedFile()), key.publicKey);
    }

    std::map<std::string, std::string> siteTree() const {
        return fs::exists(site) ? test::snapshotTree(site) : std::map<std::string, std::string>{};
    }
};

class UpdatePublisherTest : public ::testing::Test, public Publishing {};

TEST_F(UpdatePublisherTest, PublishesAFolderTheInstallerAcceptsAndExtendsTheFeed) {
    const auto first = publish(release("0.4.0"));
    EXPECT_EQ(first.archive, site / "releases/stable/Tallybrook-0.4.0-x86_64.tar.gz");
    EXPECT_EQ(first.feed, feedFile());
    EXPECT_EQ(first.feedURL, "https://example.com/updates/releases/stable/appcast-1.xml");

    auto reading = readFeed();
    ASSERT_FALSE(reading.error) << reading.error->english;
    ASSERT_EQ(reading.items.size(), 1u);
    const UpdateItem item = reading.items[0];
    const std::string archive = test::readFile(first.archive);
    EXPECT_EQ(item.version, "0.4.0");
    EXPECT_EQ(item.architecture, "x86_64");
    EXPECT_EQ(item.releaseNotesURL, "https://example.com/notes/0.4.0.html");
    EXPECT_EQ(item.enclosureURL,
              "https://example.com/updates/releases/stable/Tallybrook-0.4.0-x86_64.tar.gz");
    EXPECT_EQ(item.enclosureLength, archive.size());
    EXPECT_EQ(item.enclosureSHA256, test::sha256Hex(archive));
    EXPECT_TRUE(UpdateSignature::verify(archive, item.enclosureSignature, key.publicKey));

    // The installer's own unpacking takes it, with the Info.json it needs.
    const fs::path unpacked = temp / "unpacked";
    fs::create_directory(unpacked);
    UpdateArchive::extract(first.archive, unpacked, {}, [](double) {});
    auto tree = test::snapshotTree(unpacked);
    EXPECT_EQ(tree["bin/tallybrook"], "file 493 #!/bin/sh\nexit 0\n");
    EXPECT_EQ(tree["share/latest.txt"], "link notes.txt");
    EXPECT_EQ(
        json::parse(test::readFile(unpacked / "Info.json")),
        json({{"CFBundleIdentifier", "io.tallybrook.Tallybrook"}, {"CFBundleShortVersionString", "0.4.0"}}));

    // The next release joins the feed; the first entry stays as it was.
    const std::string firstEntry =
        json::parse(UpdateFeed::split(test::readFile(feedFile()))->document)["items"][0].dump();
    publish(release("0.5.0"));
    reading = readFeed();
    ASSERT_FALSE(reading.error) << reading.error->english;
    ASSERT_EQ(reading.items.size(), 2u);
    EXPECT_EQ(json::parse(UpdateFeed::split(test::readFile(feedFile()))->document)["items"][0].dump(),
              firstEntry);
    EXPECT_EQ(UpdateFeed::newestUpdate(reading.items, "x86_64", "0.4.0")->version, "0.5.0");
    EXPECT_TRUE(fs::exists(site / "releases/stable/Tallybrook-0.4.0-x86_64.tar.gz"));
}

TEST_F(UpdatePublisherTest, PublishesAGivenArchiveAsItIs) {
    const std::string given = test::makeTarGz(
        {{"bin/tallybrook", TarEntry::file, "#!/bin/sh\n", "", 0755},
         {"Info.json", TarEntry::file, json({{"CFBundleShortVersionString", "0.4.0"}}).dump()}});
    test::writeFile(temp / "given.tar.gz", given);
    const auto published = publish(release("0.4.0", temp / "given.tar.gz"));
    EXPECT_EQ(test::readFile(published.archive), given);
    ASSERT_EQ(readFeed().items.size(), 1u);
}

TEST_F(UpdatePublisherTest, KeysAreMadePrivateAndNeverOverwritten) {
    struct stat status {};
    ASSERT_EQ(::stat(keyFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(UpdatePublisher::readSecretKey(keyFile), key.secretKey);
    EXPECT_EQ(UpdatePublisher::publicKeyOf(key.secretKey), key.publicKey);
    const std::string before = test::readFile(keyFile);
    EXPECT_THROW(UpdatePublisher::writeSecretKey(keyFile, UpdatePublisher::generateKeyPair().secretKey),
                 UpdatePublisher::Error);
    EXPECT_EQ(test::readFile(keyFile), before);
}

TEST_F(UpdatePublisherTest, BadInputIsRefusedWithNothingWritten) {
    const auto otherKey = UpdatePublisher::generateKeyPair();
    auto archiveOf = [](Publishing& t, std::vector<TarEntry> extra) {
        std::vector<TarEntry> entries = {
            {"bin/tallybrook", TarEntry::file, "#!/bin/sh\n", "", 0755},
            {"Info.json", TarEntry::file, json({{"CFBundleShortVersionString", "0.4.0"}}).dump()}};
        entries.insert(entries.end(), extra.begin(), extra.end());
        test::writeFile(t.temp / "given.tar.gz", test::makeTarGz(entries));
        return t.temp / "given.tar.gz";
    };
    struct Case {
        const char* name;
        // Prepares the case and returns the release to publish.
        std::function<UpdatePublisher::Release(Publishing&)> arrange;
        std::string error; // a part of the reported text
    };
    const std::vector<Case> cases = {
        {"secret key missing",
         [](Publishing& t) {
             fs::remove(t.keyFile);
             return t.release("0.4.0");
         },
         "cannot be opened: No such file or directory"},
        {"secret key readable by others",
         [](Publishing& t) {
             ::chmod(t.keyFile.c_str(), 0644);
             return t.release("0.4.0");
         },
         "is open to other users (mode 0644)"},
        // Looked at before it is opened: neither waits for a writer or reads a device.
        {"secret key a FIFO nobody writes",
         [](Publishing& t) {
             fs::remove(t.keyFile);
             ::mkfifo(t.keyFile.c_str(), 0600);
             return t.release("0.4.0");
         },
         "is not a regular file"},
        {"secret key a link to /dev/zero",
         [](Publishing& t) {
             fs::remove(t.keyFile);
             fs::create_symlink("/dev/zero", t.keyFile);
             return t.release("0.4.0");
         },
         "is not a regular file"},
        {"secret key not a key",
         [](Publishing& t) {
             fs::remove(t.keyFile);
             test::writeFile(t.keyFile, "not a key\n", 0600);
             return t.release("0.4.0");
         },
         "is not a secret key"},
        {"version equal to the feed's newest",
         [](Publishing& t) {
             t.publish(t.release("0.4.0"));
             return t.release("0.4");
         },
         "The version 0.4 is not above the feed's newest for x86_64, 0.4.0."},
        {"version below the feed's newest",
         [](Publishing& t) {
             t.publish(t.release("0.4.0"));
             return t.release("0.3.9");
         },
         "not above the feed's newest"},
        {"version not a version", [](Publishing& t) { return t.release("0.4.0-beta"); },
         "is not one to eight dot-separated numbers"},
        {"archive entry with an absolute path",
         [&](Publishing& t) {
             return t.release("0.4.0", archiveOf(t, {{"/etc/cron.d/job", TarEntry::file, "x"}}));
         },
         "has an absolute path"},
        {"archive entry climbing out",
         [&](Publishing& t) {
             return t.release("0.4.0", archiveOf(t, {{"share/../../escape", TarEntry::file, "x"}}));
         },
         "leaves the update folder"},
        {"archive link out of the tree",
         [&](Publishing& t) {
             return t.release("0.4.0",
                              archiveOf(t, {{"share/passwd", TarEntry::symlink, "", "../../etc/passwd"}}));
         },
         "points outside the update"},
        {"archive device file",
         [&](Publishing& t) {
             return t.release("0.4.0", archiveOf(t, {{"share/null", TarEntry::device}}));
         },
         "is a device, FIFO or socket"},
        {"folder link out of the tree",
         [](Publishing& t) {
             fs::create_symlink("/etc/passwd", t.folder / "share/passwd");
             return t.release("0.4.0");
         },
         "\"share/passwd\" points outside the update"},
        {"folder FIFO",
         [](Publishing& t) {
             ::mkfifo((t.folder / "share/pipe").c_str(), 0644);
             return t.release("0.4.0");
         },
         "\"share/pipe\" is a device, FIFO or socket"},
        {"folder without the program",
         [](Publishing& t) {
             fs::remove(t.folder / "bin/tallybrook");
             return t.release("0.4.0");
         },
         "no program at bin/tallybrook"},
        {"folder naming another version",
         [](Publishing& t) {
             test::writeFile(t.folder / "Info.json", json({{"CFBundleShortVersionString", "0.3.0"}}).dump());
             return t.release("0.4.0");
         },
         "Info.json names version 0.3.0, not 0.4.0"},
        {"feed that does not parse",
         [](Publishing& t) {
             test::writeFile(t.feedFile(), "<rss>not our feed</rss>");
             return t.release("0.4.0");
         },
         "cannot be extended: The update feed is not signed."},
        {"feed signed as JSON it cannot read",
         [&](Publishing& t) {
             test::writeFile(t.feedFile(), UpdatePublisher::signedFeed(json({{"entries", json::array()}}),
                                                                       t.key.secretKey));
             return t.release("0.4.0");
         },
         "has no list of \"items\""},
        {"feed signed with another key",
         [&](Publishing& t) {
             test::writeFile(t.feedFile(),
                             UpdatePublisher::signedFeed({{"items", json::array()}}, otherKey.secretKey));
             return t.release("0.4.0");
         },
         "signature is not valid. (Is it signed with another key?)"},
        {"feed holding an item the application leaves out",
         [&](Publishing& t) {
             test::writeFile(t.feedFile(), UpdatePublisher::signedFeed({{"items", {{{"version", "0.2.0"}}}}},
                                                                       t.key.secretKey));
             return t.release("0.4.0");
         },
         "leaves out its item 0.2.0: no \"architecture\""},
        {"notes address over plain http",
         [](Publishing& t) {
             auto release = t.release("0.4.0");
             release.notesURL = "http://example.com/notes.html";
             return release;
         },
         "release notes address \"http://example.com/notes.html\" is not an https address"},
        {"channel that is a path",
         [](Publishing& t) {
             auto release = t.release("0.4.0");
             release.channel = "../stable";
             return release;
         },
         "is not a plain name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publishing t;
        const auto release = c.arrange(t);
        const auto siteBefore = t.siteTree();
        const auto sourceBefore = test::snapshotTree(t.temp.path());
        try {
            t.publish(release);
            ADD_FAILURE() << "published";
        } catch (const UpdatePublisher::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        EXPECT_EQ(t.siteTree(), siteBefore);
        EXPECT_EQ(test::snapshotTree(t.temp.path()), sourceBefore);
    }
}

} // namespace
} // namespace tb::updates
