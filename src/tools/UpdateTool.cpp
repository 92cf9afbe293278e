// tallybrook-update-tool: the maintainer's half of the signed updates.
//
//   tallybrook-update-tool keygen <secret key file>
//   tallybrook-update-tool public-key <secret key file>
//   tallybrook-update-tool sign --key <secret key file> --version <version> --channel <channel>
//       --notes-url <address> --site-url <address> --site <folder> <release folder or archive>

#include "services/updater/UpdateFeed.h"
#include "services/updater/UpdatePublisher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tb::updates;

// Runs the maintainer's side of signed updates from the command line. main turns argv into strings
// and hands them to run, which acts on the first word: keygen makes a new key pair, public-key
// prints the public key of an existing secret key, and sign publishes a release. sign parses
// flag/value pairs into a map, checks that every required flag and exactly one positional source
// are present, then fills an UpdatePublisher::Release and publishes it with the secret key read
// from --key. A bad command line prints the usage text and returns 2; errors thrown during the
// work are caught in main and give 1.
constexpr const char* usage =
    "usage: tallybrook-update-tool keygen <secret key file>\n"
    "       tallybrook-update-tool public-key <secret key file>\n"
    "       tallybrook-update-tool sign --key <secret key file> --version <version> --channel <channel>\n"
    "           --notes-url <address> --site-url <address> --site <folder> <release folder or archive>\n"
    "\n"
    "keygen writes a new Ed25519 key pair: the secret key to the file (mode 0600, never\n"
    "overwritten) and the public key, for -DTB_UPDATE_PUBLIC_KEY, to the standard output.\n"
    "sign writes <site>/releases/<channel>/Tallybrook-<version>-<architecture>.tar.gz and adds\n"
    "its entry to <site>/releases/<channel>/appcast-1.xml, the feed a build made with\n"
    "-DTB_FEED_URL=<site-url>/releases/<channel>/appcast-1.xml reads. Nothing is written when\n"
    "anything is wrong.\n";

// Puts the tool name before the message and the full usage text after a blank line, then returns
// 2, the exit code for a bad command line, so callers can return its result directly.
int usageError(const std::string& text) {
    std::cerr << "tallybrook-update-tool: " << text << "\n\n" << usage;
    return 2;
}

// Any argument that does not start with "--" is taken as a source. Each option takes the next
// argument as its value even when that value starts with "--". For example, "--version --channel"
// stores "--channel" as the version and later fails with "sign needs --channel". Options and the
// source may come in any order.
int sign(const std::vector<std::string>& arguments) {
    // These are the only options accepted, and all of them are mandatory; the check after the loop
    // walks the same list.
    static const std::vector<std::string> required = {"--key",       "--version",  "--channel",
                                                      "--notes-url", "--site-url", "--site"};
    std::map<std::string, std::string> options;
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // rfind from position 0 tests whether the argument begins with "--".
        if (argument.rfind("--", 0) != 0) {
            sources.push_back(argument);
            continue;
        }
        const bool known = std::find(required.begin(), required.end(), argument) != required.end();
        if (!known) {
            return usageError("unknown option " + argument);
        }
        if (i + 1 >= arguments.size()) {
            return usageError(argument + " needs a value");
        }
        // emplace leaves an existing entry untouched and returns false, so a repeated option is
        // refused instead of the later value winning.
        if (!options.emplace(argument, arguments[++i]).second) {
            return usageError(argument + " is given twice");
        }
    }
    for (const auto& option : required) {
        if (!options.count(option)) {
            return usageError("sign needs " + option);
        }
    }
    // Both zero sources and two or more are refused.
    if (sources.size() != 1) {
        return usageError("sign takes one release folder or archive");
    }
    // The secret key is read before publish is called, so an unreadable key file throws into main
    // and exits with 1.
    const auto secretKey = UpdatePublisher::readSecretKey(options["--key"]);
    UpdatePublisher::Release release;
    release.source = sources.front();
    release.version = options["--version"];
    release.channel = options["--channel"];
    release.notesURL = options["--notes-url"];
    release.siteURL = options["--site-url"];
    release.site = options["--site"];
    // The architecture is not a flag: it is taken from the build that runs this tool.
    release.architecture = UpdateFeed::buildArchitecture();
    const auto published = UpdatePublisher::publish(release, secretKey);
    std::cout << "archive: " << published.archive.string() << "\n"
              << "feed:    " << published.feed.string() << "\n"
              << "Upload both; the feed is read at " << published.feedURL << "\n";
    return 0;
}

// With no arguments, run prints the usage to standard output and returns 2; an explicit --help or
// -h prints the same text and returns 0. Only the first argument is a command, and the rest are
// passed on.
int run(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        std::cout << usage;
        return arguments.empty() ? 2 : 0;
    }
    const std::string& command = arguments[0];
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    // Both commands take exactly one path. keygen writes a fresh pair's secret key there and
    // prints the public key in base64; public-key reads an existing secret key and prints the
    // base64 of the public key derived from it.
    if (command == "keygen" || command == "public-key") {
        if (rest.size() != 1) {
            return usageError(command + " takes one secret key file");
        }
        if (command == "keygen") {
            const auto pair = UpdatePublisher::generateKeyPair();
            UpdatePublisher::writeSecretKey(rest[0], pair.secretKey);
            std::cout << UpdatePublisher::publicKeyBase64(pair.publicKey) << "\n";
        } else {
            std::cout << UpdatePublisher::publicKeyBase64(
                             UpdatePublisher::publicKeyOf(UpdatePublisher::readSecretKey(rest[0])))
                      << "\n";
        }
        return 0;
    }
    if (command == "sign") {
        return sign(rest);
    }
    return usageError("unknown command " + command);
}

} // namespace

// Publisher errors and any other std::exception are reported on one line, without the usage text,
// and give exit code 1; normal returns pass run's code through unchanged.
int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UpdatePublisher::Error& error) {
        std::cerr << "tallybrook-update-tool: " << error.what() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "tallybrook-update-tool: " << error.what() << "\n";
    }
    return 1;
}
