// tb_bench_micro: per-line costs behind the floors, measured with Google
// Benchmark and printed as the other figures are ("name value unit").

#include "../ClaudeLogWriter.h"
#include "../CodexRolloutWriter.h"
#include "../CorpusOutput.h"
#include "../CorpusPlan.h"
#include "core/appserver/LineSplitter.h"
#include "core/importer/LineReader.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <simdjson.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tb::bench;

// A few MB of corpus in an anonymous in-memory file, so no disk is involved.
struct Sample {
    // Descriptor of the in-memory file; the line-reader benchmark reads through it.
    int fd = -1;
    // The whole sample read back; its size is the byte count lineReader reports.
    std::string bytes;
    // Lines sorted by kind. Each keeps extra capacity for simdjson (see the padding step below).
    std::vector<std::string> claudeAssistantLines;
    std::vector<std::string> codexTokenCountLines;
    std::vector<std::string> codexToolOutputLines;
};

// Built once, on the first call from any benchmark; a function-local static is initialised only
// once, even across threads.
const Sample& sample() {
    static const Sample made = [] {
        Sample sample;
        CorpusOptions options;
        options.sizeMB = 40;
        // The 40 MB plan gives files enough, while writing stops after about 4 MB per provider.
        const CorpusPlan plan = CorpusPlan::make(options);
        sample.fd = memfd_create("tb-bench-micro", 0);
        {
            // About 4 MB of each provider (the plan lists Claude Code's files first).
            CorpusOutput out(sample.fd);
            std::uint64_t claudeBytes = 0;
            std::uint64_t codexBytes = 0;
            for (const CorpusFile& file : plan.files) {
                const std::uint64_t before = out.bytes();
                // The limit is checked before each file, so a provider can pass 4,000,000 bytes by
                // up to one file. Files seen after their provider's limit are skipped.
                if (file.kind == CorpusFileKind::codexRollout && codexBytes < 4000000) {
                    // The writer is given an end offset: the current size plus the file's target
                    // size.
                    CodexRolloutWriter(plan, file).write(out, before + file.targetBytes);
                    codexBytes += out.bytes() - before;
                } else if (file.kind != CorpusFileKind::codexRollout && claudeBytes < 4000000) {
                    ClaudeLogWriter(plan, file).write(out, before + file.targetBytes);
                    claudeBytes += out.bytes() - before;
                }
            }
        }
        // The inner block has already ended the output's lifetime when the size is taken from the
        // end of the file.
        const off_t size = lseek(sample.fd, 0, SEEK_END);
        sample.bytes.resize(static_cast<std::size_t>(size));
        // A short read leaves the sample empty, so the parse benchmarks find no lines and skip
        // with an error.
        if (pread(sample.fd, sample.bytes.data(), sample.bytes.size(), 0) != size) {
            sample.bytes.clear();
        }
        std::size_t start = 0;
        while (start < sample.bytes.size()) {
            std::size_t end = sample.bytes.find('\n', start);
            if (end == std::string::npos) {
                end = sample.bytes.size();
            }
            const std::string_view line(sample.bytes.data() + start, end - start);
            // Patterns are tried in this order, so a line lands in at most one list. Token-count
            // lines count only when their info is an object; a last line without a newline is
            // still taken.
            if (line.find(R"("type":"assistant")") != std::string_view::npos) {
                sample.claudeAssistantLines.emplace_back(line);
            } else if (line.find(R"({"type":"token_count","info":{)") != std::string_view::npos) {
                sample.codexTokenCountLines.emplace_back(line);
            } else if (line.find(R"("type":"function_call_output")") != std::string_view::npos) {
                sample.codexToolOutputLines.emplace_back(line);
            }
            start = end + 1;
        }
        for (auto* lines :
             {&sample.claudeAssistantLines, &sample.codexTokenCountLines, &sample.codexToolOutputLines}) {
            for (std::string& line : *lines) {
                // Parsing without a copy reads each string's own buffer, which simdjson needs
                // readable for SIMDJSON_PADDING bytes past the end. Reserving that capacity
                // provides this without changing the line.
                line.reserve(line.size() + simdjson::SIMDJSON_PADDING);
            }
        }
        return sample;
    }();
    return made;
}

void lineReader(benchmark::State& state) {
    const Sample& corpus = sample();
    for (auto _ : state) {
        // Every iteration shares the descriptor, so it is rewound before each pass over the whole
        // sample.
        lseek(corpus.fd, 0, SEEK_SET);
        tb::LineReader reader(corpus.fd);
        std::size_t lines = 0;
        while (reader.next()) {
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(corpus.bytes.size()));
}

// One line of 50 MB arriving in the reader's usual chunks: the time grows
// with the line's length only, not with its square.
void lineReaderLongLine(benchmark::State& state) {
    // Written once: 50u<<20 = 52,428,800 'x' bytes and one newline. A failed create or write
    // leaves -1, and the benchmark skips with an error.
    static const int fd = [] {
        const int file = ::memfd_create("tb-long-line", 0);
        const std::string line(50u << 20, 'x');
        if (file < 0 || ::write(file, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            ::write(file, "\n", 1) != 1) {
            return -1;
        }
        return file;
    }();
    if (fd < 0) {
        state.SkipWithError("no in-memory file");
        return;
    }
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        tb::LineReader reader(fd);
        std::size_t length = 0;
        while (const auto line = reader.next()) {
            length += line->size();
        }
        benchmark::DoNotOptimize(length);
    }
    // Counts the 52,428,800 bytes of the line only, not its newline.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (50 << 20));
}

// Parses the lines round-robin, one per iteration (with three lines: 0, 1, 2, 0, ...). It sums
// their real lengths, since lines differ in size.
void parseLines(benchmark::State& state, const std::vector<std::string>& lines) {
    if (lines.empty()) {
        state.SkipWithError("no such line in the sample");
        return;
    }
    simdjson::dom::parser parser;
    std::size_t next = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::string& line = lines[next];
        next = next + 1 == lines.size() ? 0 : next + 1;
        simdjson::dom::element document;
        // false tells simdjson not to copy into a padded buffer, which relies on the reserved
        // capacity.
        benchmark::DoNotOptimize(parser.parse(line.data(), line.size(), false).get(document));
        bytes += static_cast<std::int64_t>(line.size());
    }
    state.SetBytesProcessed(bytes);
}

void simdjsonClaudeAssistantLine(benchmark::State& state) {
    parseLines(state, sample().claudeAssistantLines);
}
void simdjsonCodexTokenCountLine(benchmark::State& state) {
    parseLines(state, sample().codexTokenCountLines);
}
void simdjsonCodexToolOutputLine(benchmark::State& state) {
    parseLines(state, sample().codexToolOutputLines);
}

// The app server's line splitter on one long line (in MiB) arriving in
// pipe-sized chunks; past 16 MiB the line is dropped as it comes.
void appServerLineSplitter(benchmark::State& state) {
    // range(0) is the line length in MiB: 16 gives 16,777,216 bytes, sent as 256 chunks of 64 KiB.
    // A fresh splitter per iteration keeps one line from carrying into the next.
    const auto lineBytes = static_cast<std::int64_t>(state.range(0)) << 20;
    const std::string chunk(64 * 1024, 'x');
    for (auto _ : state) {
        tb::LineSplitter splitter;
        for (std::int64_t sent = 0; sent < lineBytes; sent += static_cast<std::int64_t>(chunk.size())) {
            benchmark::DoNotOptimize(splitter.append(chunk));
        }
        benchmark::DoNotOptimize(splitter.append("\n"));
    }
    state.SetBytesProcessed(state.iterations() * lineBytes);
}

// These names are what FigureReporter prints. Reader and splitter times are in milliseconds; the
// parses use the library's default unit.
BENCHMARK(lineReader)->Name("micro_line_reader")->Unit(benchmark::kMillisecond);
BENCHMARK(lineReaderLongLine)->Name("micro_line_reader_50mb_line")->Unit(benchmark::kMillisecond);
// Runs once per argument, reported as micro_appserver_line_splitter_mib/16 and /100.
BENCHMARK(appServerLineSplitter)
    ->Name("micro_appserver_line_splitter_mib")
    ->Arg(16)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(simdjsonClaudeAssistantLine)->Name("micro_simdjson_claude_assistant_line");
BENCHMARK(simdjsonCodexTokenCountLine)->Name("micro_simdjson_codex_token_count_line");
BENCHMARK(simdjsonCodexToolOutputLine)->Name("micro_simdjson_codex_tool_output_line");

// Prints each run as the figures of tb_bench: time per iteration and MB/s.
class FigureReporter : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the runs go ahead; no context is printed.
    bool ReportContext(const Context&) override { return true; }
    // A run with an error prints a "not available" line. Otherwise it prints a time line such as
    // "micro_line_reader_ms 12.3 ms", plus MB/s from the bytes_per_second counter that
    // SetBytesProcessed feeds, divided by 1e6.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            if (run.error_occurred) {
                std::printf("%s not available: %s\n", name.c_str(), run.error_message.c_str());
                continue;
            }
            const char* unit = benchmark::GetTimeUnitString(run.time_unit);
            // GetAdjustedRealTime is the wall time per iteration, in the run's unit.
            std::printf("%s_%s %.1f %s\n", name.c_str(), unit, run.GetAdjustedRealTime(), unit);
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end()) {
                std::printf("%s_mb_per_s %.1f MB/s\n", name.c_str(),
                            static_cast<double>(bytes->second) / 1e6);
            }
        }
        std::fflush(stdout);
    }
};

} // namespace

// Initialize takes the library's own --benchmark_* flags out of argv. The exit status is 0
// whatever the runs did.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
