/*
 * Prints figures as "name value unit" lines on stdout and reads them back. Each print flushes at
 * once, so when this process runs as the child of runFigureProcess its lines reach the parent
 * through the pipe as they are made. runFigureProcess re-executes the running binary with one
 * command, echoes its output and keeps the lines that parseFigure accepts. "not available yet" and
 * "failed" lines do not parse and are only echoed. findFigure then looks figures up by name,
 * newest first.
 */
#include "Figures.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tb::bench {

void printFigure(std::string_view name, double value, std::string_view unit, int decimals) {
    // %.*s prints a string_view, which need not end in a null byte; decimals sets the places, so
    // 12.345 with the default of 1 prints as 12.3.
    std::printf("%.*s %.*f %.*s\n", static_cast<int>(name.size()), name.data(), decimals, value,
                static_cast<int>(unit.size()), unit.data());
    std::fflush(stdout);
}

void printCount(std::string_view name, std::uint64_t value, std::string_view unit) {
    std::printf("%.*s %llu %.*s\n", static_cast<int>(name.size()), name.data(),
                static_cast<unsigned long long>(value), static_cast<int>(unit.size()), unit.data());
    std::fflush(stdout);
}

void printUnavailable(std::string_view name) {
    std::printf("%.*s not available yet\n", static_cast<int>(name.size()), name.data());
    std::fflush(stdout);
}

void printThroughput(std::string_view prefix, double seconds, std::uint64_t bytes, std::uint64_t events) {
    const std::string p(prefix);
    // Only the rates use the guarded time; the wall time prints the raw value.
    const double safeSeconds = seconds > 0 ? seconds : 1e-9;
    printFigure(p + "_wall_ms", seconds * 1000, "ms");
    if (bytes > 0) {
        // For example, 50,000,000 bytes in 0.5 s gives 100.0 MB/s, with 10^6 bytes to the MB.
        printFigure(p + "_mb_per_s", static_cast<double>(bytes) / 1e6 / safeSeconds, "MB/s");
    }
    if (events > 0) {
        printFigure(p + "_events_per_s", static_cast<double>(events) / safeSeconds, "events/s");
    }
    printFigure(p + "_peak_rss_mb", peakResidentMB(), "MB");
}

void printFailed(std::string_view name, std::string_view reason) {
    std::printf("%.*s failed: %.*s\n", static_cast<int>(name.size()), name.data(),
                static_cast<int>(reason.size()), reason.data());
    std::fflush(stdout);
}

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // For example, 204800 KiB gives 204800 * 1024 / 1e6 = 209.7 MB.
    return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6; // ru_maxrss is in KiB
}

const Figure* findFigure(const std::vector<Figure>& figures, std::string_view name) {
    // The latest: a floor measured again just before its figure.
    for (auto it = figures.rbegin(); it != figures.rend(); ++it) {
        if (it->name == name) {
            return &*it;
        }
    }
    return nullptr;
}

namespace {

// Accepts "name value unit": the line needs at least two spaces and a second token that is wholly
// a number, while the unit is the rest of the line and may hold spaces.
bool parseFigure(const std::string& line, Figure& figure) {
    const auto first = line.find(' ');
    if (first == std::string::npos) {
        return false;
    }
    const auto second = line.find(' ', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    const std::string number = line.substr(first + 1, second - first - 1);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // Rejects an empty token and one with trailing text, such as "12ms".
    if (end == number.c_str() || *end != '\0') {
        return false;
    }
    figure.name = line.substr(0, first);
    figure.value = value;
    figure.unit = line.substr(second + 1);
    return true;
}

} // namespace

std::vector<Figure> runFigureProcess(const std::vector<std::string>& arguments) {
    std::vector<Figure> figures;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        std::printf("bench_error pipe: %s\n", std::strerror(errno));
        return figures;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end, and both original descriptors are closed,
    // so only the dup refers to the pipe there.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);

    // argv[0] is fixed; `all` is not changed after this, so the pointers into its strings stay
    // valid through the spawn.
    std::vector<std::string> all{"tb_bench"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // /proc/self/exe names the running executable on Linux, so the child is this same binary.
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    // The parent then closes its own write end, so getline sees end of file once the child exits
    // instead of waiting on a writer that is still open.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        std::printf("bench_error spawn: %s\n", std::strerror(spawned));
        return figures;
    }

    FILE* output = ::fdopen(pipeEnds[0], "r");
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    // Each line is echoed as read, before parsing, so the child's progress and its non-figure
    // lines still show.
    while ((length = ::getline(&line, &capacity, output)) > 0) {
        std::fwrite(line, 1, static_cast<size_t>(length), stdout);
        std::fflush(stdout);
        std::string text(line, static_cast<size_t>(length));
        // Strips the line end, including a CR, before parsing so the unit carries none.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        Figure figure;
        if (parseFigure(text, figure)) {
            figures.push_back(std::move(figure));
        }
    }
    std::free(line);
    std::fclose(output);

    int status = 0;
    // Retried when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A nonzero exit or a signalled end prints a bench_error line with the raw wait status; the
    // figures read so far are still returned.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("bench_error %s ended with status %d\n", arguments.empty() ? "" : arguments[0].c_str(),
                    status);
        std::fflush(stdout);
    }
    return figures;
}

} // namespace tb::bench
