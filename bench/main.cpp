// tb_bench: the corpus generator and the benchmark figures. It prints one
// line per figure ("name value unit") and never passes or fails on a figure.

#include "CorpusGenerator.h"
#include "CorpusOutput.h"
#include "EngineFigures.h"
#include "Figures.h"
#include "FloorFigures.h"

#include <charconv>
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

constexpr const char* usage =
    "usage: tb_bench COMMAND [--option value ...]\n"
    "  corpus   --out DIR --size-mb N --seed S [--threads T] [--end-day YYYY-MM-DD]\n"
    "  append   --home DIR --seed S [--files N]        one turn more in N Claude logs and N rollouts\n"
    "  floor    --home DIR [--kind read|simdjson] [--threads T]\n"
    "  import   --home DIR --db FILE [--prefix NAME] [--bytes N]\n"
    "  backfill --db FILE\n"
    "  queries  --db FILE [--now-day YYYY-MM-DD] [--repeats N]\n"
    "  all      --home DIR --work DIR [--seed S] [--threads T]   every figure on a generated home\n";

struct Options {
    std::map<std::string, std::string> values;

    std::optional<std::string> text(const std::string& key) const {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::string required(const std::string& key) const {
        if (auto value = text(key)) {
            return *value;
        }
        std::fprintf(stderr, "tb_bench: --%s is required\n%s", key.c_str(), usage);
        std::exit(2);
    }
    std::uint64_t number(const std::string& key, std::uint64_t fallback) const {
        const auto value = text(key);
        if (!value) {
            return fallback;
        }
        std::uint64_t result = 0;
        const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), result);
        if (error != std::errc() || end != value->data() + value->size()) {
            std::fprintf(stderr, "tb_bench: --%s needs a whole number, not \"%s\"\n", key.c_str(), value->c_str());
            std::exit(2);
        }
        return result;
    }
};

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
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3 || month < 1 ||
        month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

std::int64_t dayOption(const Options& options, const std::string& key, std::int64_t fallback) {
    const auto text = options.text(key);
    if (!text) {
        return fallback;
    }
    const auto day = parseDay(*text);
    if (!day) {
        std::fprintf(stderr, "tb_bench: --%s needs a day as YYYY-MM-DD, not \"%s\"\n", key.c_str(), text->c_str());
        std::exit(2);
    }
    return *day;
}

unsigned threadsOption(const Options& options) {
    const auto hardware = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(options.number("threads", hardware));
}

int commandCorpus(const Options& options) {
    CorpusOptions corpus;
    corpus.out = options.required("out");
    corpus.sizeMB = options.number("size-mb", corpus.sizeMB);
    corpus.seed = options.number("seed", corpus.seed);
    corpus.threads = threadsOption(options);
    corpus.endDay = dayOption(options, "end-day", corpus.endDay);
    const Stopwatch stopwatch;
    const CorpusSummary summary = generateCorpus(corpus);
    const double seconds = stopwatch.seconds();
    if (!summary.error.empty()) {
        std::fprintf(stderr, "tb_bench corpus: %s\n", summary.error.c_str());
        return 1;
    }
    const std::uint64_t bytes = summary.claudeBytes + summary.codexBytes;
    printThroughput("corpus", seconds, bytes);
    printFigure("corpus_mb", static_cast<double>(bytes) / 1e6, "MB");
    printFigure("corpus_claude_mb", static_cast<double>(summary.claudeBytes) / 1e6, "MB");
    printFigure("corpus_codex_mb", static_cast<double>(summary.codexBytes) / 1e6, "MB");
    printCount("corpus_claude_files", summary.claudeFiles, "files");
    printCount("corpus_codex_files", summary.codexFiles, "files");
    printCount("corpus_lines", summary.lines, "lines");
    printCount("corpus_claude_messages", summary.claudeMessages, "messages");
    printCount("corpus_codex_increments", summary.codexIncrements, "increments");
    return 0;
}

int commandAppend(const Options& options) {
    const AppendSummary summary = appendToCorpus(options.required("home"), options.number("seed", 1),
                                                 options.number("files", 10));
    if (!summary.error.empty()) {
        std::fprintf(stderr, "tb_bench append: %s\n", summary.error.c_str());
        return 1;
    }
    printCount("append_claude_files", summary.claudeFiles, "files");
    printCount("append_codex_files", summary.codexFiles, "files");
    printCount("append_bytes", summary.bytes, "bytes");
    return 0;
}

int commandFloor(const Options& options) {
    const std::string home = options.required("home");
    const auto kind = options.text("kind");
    const unsigned threads = threadsOption(options);
    for (const char* each : {"read", "simdjson"}) {
        if (!kind || *kind == each) {
            printFloorFigures(home, each, threads);
        }
    }
    return 0;
}

int commandImport(const Options& options) {
    printImportFigures(options.required("home"), options.required("db"), options.text("prefix").value_or("cold_import"),
                       options.number("bytes", 0));
    return 0;
}

int commandBackfill(const Options& options) {
    printBackfillFigures(options.required("db"));
    return 0;
}

// The end day a generated home records, as the queries' "now" (its last midday).
std::int64_t corpusNowMs(const std::string& home) {
    std::ifstream manifest(home + "/" + corpusManifestName);
    std::string key;
    std::string value;
    while (manifest >> key >> value) {
        if (key == "end_day") {
            if (const auto day = parseDay(value)) {
                return *day * 86400000 + 43200000;
            }
        }
    }
    return CorpusOptions().endDay * 86400000 + 43200000;
}

int commandQueries(const Options& options) {
    const std::int64_t day = dayOption(options, "now-day", CorpusOptions().endDay);
    printQueryFigures(options.required("db"), day * 86400000 + 43200000,
                      static_cast<int>(options.number("repeats", 5)));
    return 0;
}

void printRatio(const std::vector<Figure>& figures, const char* name, const char* numerator,
                const char* denominator) {
    const Figure* top = findFigure(figures, numerator);
    const Figure* bottom = findFigure(figures, denominator);
    if (top != nullptr && bottom != nullptr && bottom->value > 0) {
        printFigure(name, top->value / bottom->value, "x");
    }
}

// Every figure of the issue on one generated home, each in its own process,
// measured in the same run as its floor.
int commandAll(const Options& options) {
    const std::string home = options.required("home");
    const std::string work = options.required("work");
    const std::string seed = std::to_string(options.number("seed", 1));
    const std::string threads = std::to_string(threadsOption(options));
    const std::string db = work + "/tb-bench.sqlite";
    std::filesystem::remove(db);
    std::vector<Figure> figures;
    const auto run = [&figures](const std::vector<std::string>& arguments) {
        const std::vector<Figure> got = runFigureProcess(arguments);
        figures.insert(figures.end(), got.begin(), got.end());
    };

    printCount("bench_threads", threadsOption(options), "threads");
    run({"floor", "--home", home, "--kind", "read", "--threads", "1"});
    run({"floor", "--home", home, "--kind", "simdjson", "--threads", "1"});
    run({"floor", "--home", home, "--kind", "read", "--threads", threads});
    run({"floor", "--home", home, "--kind", "simdjson", "--threads", threads});

    run({"import", "--home", home, "--db", db, "--prefix", "cold_import"});
    printRatio(figures, "cold_import_to_read_floor_ratio", "cold_import_mb_per_s", "floor_read_mb_per_s");
    printRatio(figures, "cold_import_to_simdjson_floor_ratio", "cold_import_mb_per_s", "floor_simdjson_mb_per_s");

    run({"import", "--home", home, "--db", db, "--prefix", "rescan_unchanged"});

    run({"append", "--home", home, "--seed", seed, "--files", "10"});
    const Figure* appended = findFigure(figures, "append_bytes");
    run({"import", "--home", home, "--db", db, "--prefix", "rescan_after_append", "--bytes",
         std::to_string(appended != nullptr ? static_cast<std::uint64_t>(appended->value) : 0)});

    run({"backfill", "--db", db});

    const std::int64_t nowMs = corpusNowMs(home);
    char nowDay[24];
    formatTimestamp(nowMs, nowDay);
    run({"queries", "--db", db, "--now-day", std::string(nowDay, 10)});
    return 0;
}

} // namespace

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
