#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tb::bench {

// One measured number: printed as "name value unit", one line each.
struct Figure {
    std::string name;
    double value = 0;
    std::string unit;
};

void printFigure(std::string_view name, double value, std::string_view unit, int decimals = 1);
// A count: printed as a whole number.
void printCount(std::string_view name, std::uint64_t value, std::string_view unit);
// For a figure whose engine is not part of this build.
void printUnavailable(std::string_view name);
// For a figure whose run threw: the figure is missing, the reason is shown.
void printFailed(std::string_view name, std::string_view reason);

// The standard set of a timed run: wall time, MB/s over `bytes` (when not 0),
// events/s (when the run produced events) and peak RSS.
void printThroughput(std::string_view prefix, double seconds, std::uint64_t bytes, std::uint64_t events = 0);

// Peak resident set of this process so far, in MB (10^6 bytes).
double peakResidentMB();

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    void restart() { start_ = std::chrono::steady_clock::now(); }
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// Runs this executable again with `arguments` in a child process, so that a
// figure's peak RSS is its own, echoes the child's lines and returns the
// figures among them. The child's failure is reported as a line, not raised.
std::vector<Figure> runFigureProcess(const std::vector<std::string>& arguments);

// The latest figure of that name, or nothing.
const Figure* findFigure(const std::vector<Figure>& figures, std::string_view name);

} // namespace tb::bench
