#include "services/updater/UpdateFeed.h"

#include "services/updater/UpdaterTestSupport.h"

#include <gtest/gtest.h>

namespace tb::updates {
namespace {

using nlohmann::json;

json enclosure() {
    return {{"url", "https://updates.example/Tallybrook-0.4.0.tar.gz"},
            {"length", 1234},
            {"sha256", std::string(64, 'a')},
            {"signature", test::SigningKey().sign("archive")}};
}

json item(const std::string& version, const std::string& architecture = "x86_64") {
    return {{"version", version}, {"architecture", architecture}, {"enclosure", enclosure()}};
}

TEST(UpdateFeedTest, ReadsTheItemsOfAFeedSignedWithTheKey) {
    const test::SigningKey key;
    json full = item("0.4.0");
    full["displayVersion"] = "0.4";
    full["critical"] = true;
    full["notes"] = "<p>New</p>";
    full["notesURL"] = "https://updates.example/notes/0.4.0.html";
    const auto reading = UpdateFeed::read(key.signFeed({{"items", {full, item("0.5.0")}}}), key.publicKey);
    ASSERT_FALSE(reading.error) << reading.error->english;
    ASSERT_EQ(reading.items.size(), 2u);
    const UpdateItem& first = reading.items[0];
    EXPECT_EQ(first.version, "0.4.0");
    EXPECT_EQ(first.displayVersion, "0.4");
    EXPECT_TRUE(first.isCritical);
    EXPECT_EQ(first.descriptionText, "<p>New</p>");
    EXPECT_EQ(first.releaseNotesURL, "https://updates.example/notes/0.4.0.html");
    EXPECT_EQ(first.enclosureLength, 1234u);
    EXPECT_EQ(first.enclosureSHA256, std::string(64, 'a'));
    // Defaults: the display version is the version, not critical, no notes.
    EXPECT_EQ(reading.items[1].displayVersion, "0.5.0");
    EXPECT_FALSE(reading.items[1].isCritical);
    EXPECT_FALSE(reading.items[1].releaseNotesURL);
}

TEST(UpdateFeedTest, RefusesAFeedWhoseSignatureDoesNotHold) {
    const test::SigningKey key;
    const test::SigningKey other;
    const std::string good = key.signFeed({{"items", {item("0.4.0")}}});
    std::string tampered = good;
    tampered.replace(tampered.find("0.4.0"), 5, "0.9.0");
    const std::string body = json({{"items", json::array()}}).dump(2) + "\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"body changed after signing", tampered, "The update feed's signature is not valid."},
        {"another key", other.signFeed({{"items", {item("0.4.0")}}}),
         "The update feed's signature is not valid."},
        {"no signature line", body, "The update feed's signature is not valid."},
        {"one line only", "{}", "The update feed is not signed."},
        {"signature not base64", body + "not base64!\n", "The update feed's signature is not valid."},
        {"signed, not JSON", "nonsense\n" + key.sign("nonsense\n"), "The update feed is not a JSON object."},
        {"signed, no items", "{}\n" + key.sign("{}\n"), "The update feed has no list of \"items\"."},
        {"over 1 MiB", std::string(UpdateFeed::maximumBytes + 1, ' '),
         "The update feed is larger than 1 MiB."},
    };
    for (const auto& c : cases) {
        const auto reading = UpdateFeed::read(c.bytes, key.publicKey);
        EXPECT_EQ(reading.error ? reading.error->english : "accepted", c.error) << c.name;
        EXPECT_TRUE(reading.items.empty()) << c.name;
    }
}

TEST(UpdateFeedTest, LeavesOutItemsWithMissingOrWrongFields) {
    const test::SigningKey key;
    auto without = [](json entry, const char* field) {
        entry.erase(field);
        return entry;
    };
    auto withEnclosure = [](const char* field, json value) {
        json entry = item("0.4.0");
        if (value.is_null()) {
            entry["enclosure"].erase(field);
        } else {
            entry["enclosure"][field] = value;
        }
        return entry;
    };
    auto with = [](const char* field, json value) {
        json entry = item("0.4.0");
        entry[field] = value;
        return entry;
    };
    const json bad[] = {
        without(item("0.4.0"), "version"),
        with("version", "0.4.0/../../x"),
        without(item("0.4.0"), "architecture"),
        without(item("0.4.0"), "enclosure"),
        with("critical", "yes"),
        with("notes", 5),
        with("notesURL", "http://updates.example/notes"), // plain http off this computer
        withEnclosure("url", nullptr),
        withEnclosure("url", "ftp://updates.example/a.tar.gz"),
        withEnclosure("length", nullptr),
        withEnclosure("length", -1),
        withEnclosure("length", 0),
        withEnclosure("length", UpdateFeed::maximumArchiveBytes + 1),
        withEnclosure("sha256", "ABC"),
        withEnclosure("sha256", std::string(64, 'A')),
        withEnclosure("signature", "c2hvcnQ="),
        json("not an object"),
    };
    json items = json::array();
    for (const auto& entry : bad) {
        items.push_back(entry);
    }
    items.push_back(item("0.4.1"));
    const auto reading = UpdateFeed::read(key.signFeed({{"items", items}}), key.publicKey);
    ASSERT_FALSE(reading.error);
    ASSERT_EQ(reading.items.size(), 1u);
    EXPECT_EQ(reading.items[0].version, "0.4.1");
    EXPECT_EQ(reading.skippedItems.size(), std::size(bad));
}

TEST(UpdateFeedTest, PicksTheNewestItemForThisArchitectureAboveTheRunningVersion) {
    auto items = [](std::vector<std::pair<std::string, std::string>> entries) {
        std::vector<UpdateItem> list;
        for (auto& [version, architecture] : entries) {
            UpdateItem entry;
            entry.version = version;
            entry.architecture = architecture;
            list.push_back(entry);
        }
        return list;
    };
    struct Case {
        const char* name;
        std::vector<UpdateItem> items;
        std::optional<std::string> picked;
    };
    const Case cases[] = {
        {"newest wins", items({{"0.4.0", "x86_64"}, {"0.10.0", "x86_64"}, {"0.9.0", "x86_64"}}), "0.10.0"},
        {"other architecture passed over", items({{"0.5.0", "aarch64"}, {"0.4.0", "x86_64"}}), "0.4.0"},
        {"only other architectures", items({{"0.5.0", "aarch64"}}), std::nullopt},
        {"equal is no update", items({{"0.3.0", "x86_64"}, {"0.3", "x86_64"}}), std::nullopt},
        {"older is no update (a replayed feed)", items({{"0.2.9", "x86_64"}, {"0.1.0", "x86_64"}}),
         std::nullopt},
        {"empty feed", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto picked = UpdateFeed::newestUpdate(c.items, "x86_64", "0.3.0");
        EXPECT_EQ(picked ? std::optional(picked->version) : std::nullopt, c.picked) << c.name;
    }
}

TEST(UpdateFeedTest, AllowsHttpsAndHttpToThisComputerOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://updates.example/feed.json", true},
        {"http://127.0.0.1:8080/feed.json", true},
        {"http://[::1]/feed.json", true},
        {"http://localhost/feed.json", true},
        {"http://updates.example/feed.json", false},
        {"http://10.0.0.1/feed.json", false},
        {"file:///etc/passwd", false},
        {"https://user:secret@updates.example/feed.json", false},
        {"https:///feed.json", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(UpdateFeed::isAllowedURL(QUrl(url, QUrl::StrictMode)), allowed) << url;
    }
}

} // namespace
} // namespace tb::updates
