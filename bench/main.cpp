// tb_bench: the corpus generator and the benchmark figures. It prints one
// line per figure ("name value unit") and never passes or fails on a figure.

#include "CorpusFiles.h"
#include "CorpusGenerator.h"
#include "CorpusOutput.h"
#include "EngineFigures.h"
#include "Figures.h"
#include "FloorFigures.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tb::bench;

// Printed to stderr after every usage error, and alone when no command is given.
constexpr const char* usage =
    "usage: tb_bench COMMAND [--option value ...]\n"
    "  corpus   --out DIR --size-mb N --seed S [--threads T] [--end-day YYYY-MM-DD]\n"
    "           [--lean 1] [--prefix NAME]\n"
    "  append   --home DIR --seed S [--files N]        one turn more in N Claude logs and N rollouts\n"
    "  floor    --home DIR [--kind read|lines|simdjson|list] [--threads T]\n"
    "  import   --home DIR --db FILE [--engines claude|codex|both] [--prefix NAME] [--bytes N]\n"
    "           [--running 1]\n"
    "           MB/s over N bytes (0: none; default: the logs the engines read); --running 1:\n"
    "           timed as a running application rescans, after its first scan priced every event\n"
    "  backfill --db FILE\n"
    "  queries  --db FILE [--now 2026-11-30T12:00:00.000Z] [--repeats N]\n"
    "  all      --home DIR --work DIR [--seed S] [--threads T] [--million-mb N]\n"
    "           every figure on a generated home, each in its own process\n";

// Options keyed by name without the leading dashes, as parseOptions stores them; a key given twice
// keeps its last value.
struct Options {
    std::map<std::string, std::string> values;

    // Present or absent only: an option given with an empty value counts as present.
    std::optional<std::string> text(const std::string& key) const {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // An absent key prints the message and usage and ends the process with status 2, so callers
    // never receive an empty fallback.
    std::string required(const std::string& key) const {
        if (auto value = text(key)) {
            return *value;
        }
        std::fprintf(stderr, "tb_bench: --%s is required\n%s", key.c_str(), usage);
        std::exit(2);
    }
    // Parses the whole value as an unsigned decimal; an absent option gives the fallback. Anything
    // else, such as "-1", "12MB", an empty value or a number above 2^64-1, ends the process with
    // status 2.
    std::uint64_t number(const std::string& key, std::uint64_t fallback) const {
        const auto value = text(key);
        if (!value) {
            return fallback;
        }
        std::uint64_t result = 0;
        const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), result);
        // from_chars stops at the first non-digit without reporting an error, so it is the
        // end-pointer check that refuses trailing text such as "10x".
        if (error != std::errc() || end != value->data() + value->size()) {
            std::fprintf(stderr, "tb_bench: --%s needs a whole number, not \"%s\"\n", key.c_str(),
                         value->c_str());
            std::exit(2);
        }
        return result;
    }
};

// Reads argv from the third entry on as strict "--key value" pairs. A token without the dashes, or
// a last key with no value after it, ends the process with status 2.
Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 2; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::fprintf(stderr, "tb_bench: unexpected argument \"%s\"\n%s", argv[i], usage);
            std::exit(2);
        }
        options.values[key.substr(2)] = argv[i + 1];
    }
    return options;
}

// Days since 1970 of "YYYY-MM-DD".
std::optional<std::int64_t> parseDay(const std::string& text) {
    int year = 0;
    int month = 0;
    int day = 0;
    // Only the length and the month and day ranges are checked here; the arithmetic below does the
    // rest.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3 ||
        month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    // Counts years from March, so February, and with it any leap day, closes the year: January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Splits the year into 400-year eras of 146097 days; subtracting 399 first makes the division
    // round down for negative years.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    // Day of the March-based year, March being 0: (153*m+2)/5 gives the days before month m, e.g.
    // April (m=1) starts at day 31.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The offset makes 1970-01-01 day 0: the year becomes 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4*146097 + 135080 - 719468 = 0.
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// An absent option gives the fallback; one that is present but not a valid day ends the process
// with status 2.
std::int64_t dayOption(const Options& options, const std::string& key, std::int64_t fallback) {
    const auto text = options.text(key);
    if (!text) {
        return fallback;
    }
    const auto day = parseDay(*text);
    if (!day) {
        std::fprintf(stderr, "tb_bench: --%s needs a day as YYYY-MM-DD, not \"%s\"\n", key.c_str(),
                     text->c_str());
        std::exit(2);
    }
    return *day;
}

unsigned threadsOption(const Options& options) {
    // hardware_concurrency may report 0 when it cannot tell, so the default is at least one
    // thread.
    const auto hardware = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(options.number("threads", hardware));
}

// Times only the generation, then prints throughput and sizes under --prefix (default "corpus"). A
// generator error goes to stderr with status 1 and no figures.
int commandCorpus(const Options& options) {
    CorpusOptions corpus;
    corpus.out = options.required("out");
    corpus.sizeMB = options.number("size-mb", corpus.sizeMB);
    corpus.seed = options.number("seed", corpus.seed);
    corpus.threads = threadsOption(options);
    corpus.endDay = dayOption(options, "end-day", corpus.endDay);
    // Any nonzero --lean turns the lean corpus on.
    corpus.lean = options.number("lean", 0) != 0;
    const Stopwatch stopwatch;
    const CorpusSummary summary = generateCorpus(corpus);
    const double seconds = stopwatch.seconds();
    if (!summary.error.empty()) {
        std::fprintf(stderr, "tb_bench corpus: %s\n", summary.error.c_str());
        return 1;
    }
    const std::uint64_t bytes = summary.claudeBytes + summary.codexBytes;
    const std::string p = options.text("prefix").value_or("corpus");
    printThroughput(p, seconds, bytes);
    // MB are 10^6 bytes here, e.g. 2,450,000,000 bytes print as 2450 MB.
    printFigure(p + "_mb", static_cast<double>(bytes) / 1e6, "MB");
    printFigure(p + "_claude_mb", static_cast<double>(summary.claudeBytes) / 1e6, "MB");
    printFigure(p + "_codex_mb", static_cast<double>(summary.codexBytes) / 1e6, "MB");
    printCount(p + "_claude_files", summary.claudeFiles, "files");
    printCount(p + "_codex_files", summary.codexFiles, "files");
    printCount(p + "_lines", summary.lines, "lines");
    printCount(p + "_claude_messages", summary.claudeMessages, "messages");
    printCount(p + "_codex_increments", summary.codexIncrements, "increments");
    return 0;
}

// Appends to an existing home with seed 1 and 10 files unless told otherwise, and prints the files
// and bytes added. commandAll reads the byte figures back to size its rescan after the append.
int commandAppend(const Options& options) {
    const AppendSummary summary =
        appendToCorpus(options.required("home"), options.number("seed", 1), options.number("files", 10));
    if (!summary.error.empty()) {
        std::fprintf(stderr, "tb_bench append: %s\n", summary.error.c_str());
        return 1;
    }
    printCount("append_claude_files", summary.claudeFiles, "files");
    printCount("append_codex_files", summary.codexFiles, "files");
    printCount("append_claude_bytes", summary.claudeBytes, "bytes");
    printCount("append_codex_bytes", summary.codexBytes, "bytes");
    return 0;
}

// With no --kind it runs the read, lines and simdjson floors and then the listing floor. A kind
// matching none of them prints nothing and still returns 0.
int commandFloor(const Options& options) {
    const std::string home = options.required("home");
    const auto kind = options.text("kind");
    const unsigned threads = threadsOption(options);
    for (const char* each : {"read", "lines", "simdjson"}) {
        if (!kind || *kind == each) {
            printFloorFigures(home, each, threads);
        }
    }
    if (!kind || *kind == "list") {
        printListingFloorFigures(home);
    }
    return 0;
}

// The bytes of the logs an import scope reads.
std::uint64_t scopeBytes(const CorpusFileList& files, ImportScope scope) {
    std::uint64_t bytes = 0;
    for (const CorpusFileEntry& entry : files.entries) {
        // Both counts every file; otherwise a file counts only when its codex flag matches the
        // scope, so claude takes the non-codex files.
        if (scope == ImportScope::both || entry.codex == (scope == ImportScope::codex)) {
            bytes += entry.size;
        }
    }
    return bytes;
}

int commandImport(const Options& options) {
    const std::string home = options.required("home");
    const std::string engines = options.text("engines").value_or("both");
    const auto scope = importScopeNamed(engines);
    // An unknown engine name returns 2 before any file is listed or read.
    if (!scope) {
        std::fprintf(stderr, "tb_bench: --engines is claude, codex or both, not \"%s\"\n", engines.c_str());
        return 2;
    }
    // An explicit --bytes wins, even 0; otherwise the home is listed and the sizes of the logs in
    // scope are summed, so MB/s covers what the engines read.
    const auto bytes =
        options.text("bytes") ? options.number("bytes", 0) : scopeBytes(listCorpusFiles(home), *scope);
    // Figures of an import that failed in part measure less than it was
    // asked to do: whoever runs it must hear so.
    const bool imported = printImportFigures(home, options.required("db"), *scope,
                                             options.text("prefix").value_or("cold_import"), bytes,
                                             options.number("running", 0) != 0);
    return imported ? 0 : 1;
}

int commandBackfill(const Options& options) {
    printBackfillFigures(options.required("db"));
    return 0;
}

// The latest line of a generated home, as the queries' "now"; nothing for another home.
std::optional<std::int64_t> corpusNowMs(const std::string& home) {
    // Reads the manifest as whitespace-separated key and value pairs. A home without a manifest
    // reads as empty and gives nothing.
    std::ifstream manifest(home + "/" + corpusManifestName);
    std::string key;
    std::string value;
    while (manifest >> key >> value) {
        if (key == "last_timestamp" && parseTimestamp(value) > 0) {
            // One minute (60000 ms) past the last line, so that line falls before "now".
            return parseTimestamp(value) + 60000;
        }
    }
    return std::nullopt;
}

// "now" defaults to the wall clock in milliseconds since 1970. --now replaces it, and a time that
// parses to zero or less is refused with status 2; repeats default to 5.
int commandQueries(const Options& options) {
    std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    if (const auto text = options.text("now")) {
        nowMs = parseTimestamp(*text);
        if (nowMs <= 0) {
            std::fprintf(stderr, "tb_bench: --now needs a time as 2026-11-30T12:00:00.000Z, not \"%s\"\n",
                         text->c_str());
            return 2;
        }
    }
    printQueryFigures(options.required("db"), nowMs, static_cast<int>(options.number("repeats", 5)));
    return 0;
}

// A database file of an earlier run, with its write-ahead log and index.
void removeDatabase(const std::string& path) {
    // The error_code overload reports instead of throwing, so files that are not there are passed
    // over.
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix, ignored);
    }
}

// Prints numerator/denominator under `name` only when both figures were collected and the
// denominator is positive; otherwise it prints nothing at all, not even an unavailable line.
void printRatio(const std::vector<Figure>& figures, const char* name, const char* numerator,
                const char* denominator) {
    const Figure* top = findFigure(figures, numerator);
    const Figure* bottom = findFigure(figures, denominator);
    if (top != nullptr && bottom != nullptr && bottom->value > 0) {
        printFigure(name, top->value / bottom->value, "x", 3);
    }
}

// Every figure on one generated home, each in its own process, measured in
// the same run as its floors. The import figures come for each engine alone
// (suffix _claude, _codex) and for both side by side (no suffix).
int commandAll(const Options& options) {
    const std::string home = options.required("home");
    const std::string work = options.required("work");
    const std::string seed = std::to_string(options.number("seed", 1));
    const std::string threads = std::to_string(threadsOption(options));
    std::vector<Figure> figures;
    // Appends each child command's figures in order, so later ratios and availability checks can
    // find them by name.
    const auto run = [&figures](const std::vector<std::string>& arguments) {
        const std::vector<Figure> got = runFigureProcess(arguments);
        figures.insert(figures.end(), got.begin(), got.end());
    };
    struct Scope {
        const char* engines;
        std::string suffix;
        std::string db;
    };
    // Runs go in this order: claude, codex, both. The database paths are filled in just below.
    std::vector<Scope> scopes{{"claude", "_claude", ""}, {"codex", "_codex", ""}, {"both", "", ""}};
    for (Scope& scope : scopes) {
        // E.g. work/tb-bench-codex.sqlite. Removing it and its side files makes each import below
        // a cold one into an empty database.
        scope.db = work + "/tb-bench-" + scope.engines + ".sqlite";
        removeDatabase(scope.db);
    }
    // A scope counts as available once its cold import printed a wall time. Its rescans, and the
    // choice of database for the backfill and queries, depend on this.
    const auto available = [&figures](const Scope& scope) {
        return findFigure(figures, "cold_import" + scope.suffix + "_wall_ms") != nullptr;
    };

    printCount("bench_threads", threadsOption(options), "threads");
    // Each floor is measured on one thread and again on the --threads count. The import ratios
    // below divide by the one-thread names (floor_read_mb_per_s, floor_simdjson_*).
    for (const std::string& floorThreads : {std::string("1"), threads}) {
        for (const char* kind : {"read", "lines", "simdjson"}) {
            run({"floor", "--home", home, "--kind", kind, "--threads", floorThreads});
        }
    }

    for (const Scope& scope : scopes) {
        const std::string prefix = "cold_import" + scope.suffix;
        run({"import", "--home", home, "--db", scope.db, "--engines", scope.engines, "--prefix", prefix});
        // E.g. an import at 300 MB/s over a read floor of 1200 MB/s prints a ratio of 0.25.
        printRatio(figures, (prefix + "_to_read_floor_ratio").c_str(), (prefix + "_mb_per_s").c_str(),
                   "floor_read_mb_per_s");
        printRatio(figures, (prefix + "_to_simdjson_floor_ratio").c_str(), (prefix + "_mb_per_s").c_str(),
                   "floor_simdjson_mb_per_s");
        // How many one-thread parse passes over the same files the import takes.
        printRatio(figures, (prefix + "_to_parse_floor_time_ratio").c_str(), (prefix + "_wall_ms").c_str(),
                   "floor_simdjson_wall_ms");
        if (available(scope)) {
            // The listing floor is measured right before each scope's rescan, which the ratio
            // below divides by.
            run({"floor", "--home", home, "--kind", "list"});
            // --bytes 0 prints no MB/s, and --running 1 times the rescan as a running application
            // makes it after its first scan.
            run({"import", "--home", home, "--db", scope.db, "--engines", scope.engines, "--prefix",
                 "rescan_unchanged" + scope.suffix, "--bytes", "0", "--running", "1"});
            printRatio(figures, ("rescan_unchanged" + scope.suffix + "_to_list_floor_ratio").c_str(),
                       ("rescan_unchanged" + scope.suffix + "_wall_ms").c_str(), "floor_list_wall_ms");
        } else {
            printUnavailable("rescan_unchanged" + scope.suffix);
        }
    }

    // One append, made with the run's seed, serves the rescans of all three scopes.
    run({"append", "--home", home, "--seed", seed, "--files", "10"});
    for (const Scope& scope : scopes) {
        const std::string prefix = "rescan_after_append" + scope.suffix;
        if (!available(scope)) {
            printUnavailable(prefix);
            continue;
        }
        const auto appendedBytes = [&figures](const char* name) {
            const Figure* figure = findFigure(figures, name);
            return figure != nullptr ? static_cast<std::uint64_t>(figure->value) : 0;
        };
        const std::string engines = scope.engines;
        // Bytes appended to the logs this scope reads: claude takes the Claude bytes, codex the
        // Codex bytes, and both their sum. An append figure that was not printed counts as 0.
        const std::uint64_t appended = (engines != "codex" ? appendedBytes("append_claude_bytes") : 0) +
                                       (engines != "claude" ? appendedBytes("append_codex_bytes") : 0);
        run({"import", "--home", home, "--db", scope.db, "--engines", scope.engines, "--prefix", prefix,
             "--bytes", std::to_string(appended), "--running", "1"});
    }

    // The backfill and the queries are measured on about a million events: a
    // lean corpus of the same seed holds them in a fraction of the bytes. It is
    // imported with both engines, or with the one there is. With --million-mb 0
    // they run on the cold import's database instead.
    const Scope* widest = nullptr;
    // Scopes go claude, codex, both, so the last available one is kept: both when its cold import
    // worked, else codex, else claude. widest points into scopes, which is not resized from here
    // on.
    for (const Scope& scope : scopes) {
        if (available(scope)) {
            widest = &scope;
        }
    }
    const std::uint64_t millionMB = options.number("million-mb", 2450);
    std::string queryDb = work + "/tb-bench-million.sqlite";
    // Taken from the home's manifest first; it is replaced by the million home's manifest when
    // that corpus is generated.
    std::optional<std::int64_t> nowMs = corpusNowMs(home);
    removeDatabase(queryDb);
    // Three outcomes: a generated million corpus with its own import, the widest cold-import
    // database when --million-mb is 0, or no import database when no cold import succeeded.
    if (widest != nullptr && millionMB > 0) {
        const std::string queryHome = work + "/home-million";
        std::error_code ignored;
        std::filesystem::remove_all(queryHome, ignored); // left by an interrupted run
        run({"corpus", "--out", queryHome, "--size-mb", std::to_string(millionMB), "--seed", seed,
             "--threads", threads, "--lean", "1", "--prefix", "million_corpus"});
        nowMs = corpusNowMs(queryHome);
        run({"import", "--home", queryHome, "--db", queryDb, "--engines", widest->engines, "--prefix",
             "million_import" + widest->suffix});
        std::filesystem::remove_all(queryHome, ignored); // gigabytes no later step reads
    } else if (widest != nullptr) {
        queryDb = widest->db;
    }
    if (widest != nullptr) {
        run({"backfill", "--db", queryDb});
    } else {
        printUnavailable("backfill");
    }
    // Without a known "now", the queries command falls back to the current time.
    std::vector<std::string> queries{"queries", "--db", queryDb};
    if (nowMs) {
        // 25 chars hold a timestamp such as "2026-11-30T12:00:00.000Z" (24 characters) and its
        // terminating zero.
        char now[25] = {};
        formatTimestamp(*nowMs, now);
        queries.insert(queries.end(), {"--now", now});
    }
    run(queries);
    return 0;
}

} // namespace

// Fewer than two arguments prints only the usage. Options are parsed before the command is
// matched, so a malformed option fails even under an unknown command; each command's return value
// becomes the exit status.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    const Options options = parseOptions(argc, argv);
    if (command == "corpus") {
        return commandCorpus(options);
    }
    if (command == "append") {
        return commandAppend(options);
    }
    if (command == "floor") {
        return commandFloor(options);
    }
    if (command == "import") {
        return commandImport(options);
    }
    if (command == "backfill") {
        return commandBackfill(options);
    }
    if (command == "queries") {
        return commandQueries(options);
    }
    if (command == "all") {
        return commandAll(options);
    }
    std::fprintf(stderr, "tb_bench: unknown command \"%s\"\n%s", command.c_str(), usage);
    return 2;
}
