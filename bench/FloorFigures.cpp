/*
 * Measures lower bounds for an import over the same corpus files: raw reads, line splitting with
 * LineReader, and line splitting plus a simdjson parse of each line. A recursive listing of home
 * is measured on its own. The three file floors share overFiles, which hands out files through an
 * atomic index to a set of threads. Each thread has its own reader state and running totals, and
 * these are merged under a mutex when it finishes. printFloorFigures picks the floor by kind and
 * prints its throughput, line rate and invalid-line count through the Figures helpers.
 */
#include "FloorFigures.h"

#include "core/importer/LineReader.h"
#include "Figures.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <simdjson.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tb::bench {

namespace {

// Lines from LineReader carry at least simdjson's padding past their end, so parse reads them in
// place without a copy, which is why its third argument is false.
static_assert(LineReader::padding >= simdjson::SIMDJSON_PADDING, "lines are parsed in place");

// Runs `perFile` over every file on `threads` threads, each thread with its own state.
template <typename State, typename PerFile>
FloorRun overFiles(const CorpusFileList& files, unsigned threads, PerFile perFile) {
    FloorRun run;
    // Each thread claims the next unclaimed index, so a large file on one thread does not hold
    // back the files that remain.
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    const Stopwatch stopwatch;
    const auto work = [&] {
        State state;
        FloorRun local;
        for (std::size_t i = next++; i < files.entries.size(); i = next++) {
            const int fd = ::open(files.entries[i].path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                // A file that cannot be opened is skipped without notice and adds nothing to the
                // totals.
                continue;
            }
            perFile(state, fd, local);
            ::close(fd);
        }
        // Totals merge once per thread, so the lock is taken only at the end.
        std::lock_guard lock(mutex);
        run.bytes += local.bytes;
        run.lines += local.lines;
        run.invalidLines += local.invalidLines;
    };
    std::vector<std::thread> pool;
    // Starts threads - 1 extra threads, and the calling thread is the last worker, so a count of 0
    // or 1 runs everything on the caller.
    for (unsigned t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& thread : pool) {
        thread.join();
    }
    // The wall time includes starting and joining the threads.
    run.seconds = stopwatch.seconds();
    return run;
}

struct ReadState {
    // Reads in LineReader's chunk size, so the read floor does I/O in the same sizes as the line
    // floors.
    std::vector<char> buffer = std::vector<char>(LineReader::defaultChunkSize);
};

struct ParseState {
    simdjson::dom::parser parser;
};

} // namespace

FloorRun measureReadFloor(const CorpusFileList& files, unsigned threads) {
    return overFiles<ReadState>(files, threads, [](ReadState& state, int fd, FloorRun& run) {
        for (;;) {
            const ssize_t count = ::read(fd, state.buffer.data(), state.buffer.size());
            // Stops on end of file or on a read error.
            if (count <= 0) {
                break;
            }
            run.bytes += static_cast<std::uint64_t>(count);
        }
    });
}

FloorRun measureLineFloor(const CorpusFileList& files, unsigned threads) {
    struct NoState {};
    return overFiles<NoState>(files, threads, [](NoState&, int fd, FloorRun& run) {
        LineReader reader(fd);
        while (const auto line = reader.next()) {
            // Adds back the newline that ended the line, so bytes counts the file as the read
            // floor does.
            run.bytes += line->size() + (reader.lastLineEndedWithNewline() ? 1 : 0);
            // Blank lines count toward bytes but not as lines.
            run.lines += line->empty() ? 0 : 1;
        }
    });
}

FloorRun measureSimdjsonFloor(const CorpusFileList& files, unsigned threads) {
    return overFiles<ParseState>(files, threads, [](ParseState& state, int fd, FloorRun& run) {
        LineReader reader(fd);
        while (const auto line = reader.next()) {
            run.bytes += line->size() + (reader.lastLineEndedWithNewline() ? 1 : 0);
            if (line->empty()) {
                continue;
            }
            ++run.lines;
            simdjson::dom::element document;
            // One parser per thread is reused across lines; a line is invalid when it fails to
            // parse or is not a JSON object.
            if (state.parser.parse(line->data(), line->size(), false).get(document) != simdjson::SUCCESS ||
                !document.is_object()) {
                ++run.invalidLines;
            }
        }
    });
}

ListingRun measureListingFloor(const std::string& home) {
    ListingRun run;
    const Stopwatch stopwatch;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(home, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        struct stat info {};
        // lstat does not follow links, so a symlink to a file is not counted.
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            ++run.files;
        }
    }
    run.seconds = stopwatch.seconds();
    return run;
}

void printListingFloorFigures(const std::string& home) {
    const ListingRun run = measureListingFloor(home);
    printFigure("floor_list_wall_ms", run.seconds * 1000, "ms");
    printCount("floor_list_files", run.files, "files");
}

void printFloorFigures(const std::string& home, const std::string& kind, unsigned threads) {
    const CorpusFileList files = listCorpusFiles(home);
    // For example, kind "lines" on 4 threads prints its figures as floor_lines_parallel_*.
    const std::string name = "floor_" + kind + (threads > 1 ? "_parallel" : "");
    // Any kind other than "read" or "lines" runs the simdjson floor.
    const FloorRun run = kind == "read"    ? measureReadFloor(files, threads)
                         : kind == "lines" ? measureLineFloor(files, threads)
                                           : measureSimdjsonFloor(files, threads);
    printThroughput(name, run.seconds, run.bytes);
    // The read floor counts no lines, so it gets no line rate.
    if (kind != "read") {
        printFigure(name + "_lines_per_s",
                    static_cast<double>(run.lines) / (run.seconds > 0 ? run.seconds : 1e-9), "lines/s");
        if (run.invalidLines > 0) {
            printCount(name + "_invalid_lines", run.invalidLines, "lines");
        }
    }
}

} // namespace tb::bench
