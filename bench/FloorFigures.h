#pragma once

#include "CorpusFiles.h"

#include <cstdint>
#include <string>

namespace tb::bench {

// The floors an importer is measured against: what it costs only to read the
// same files, and to read them plus one full simdjson pass over every line.
struct FloorRun {
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t invalidLines = 0;
};

FloorRun measureReadFloor(const CorpusFileList& files, unsigned threads);
FloorRun measureSimdjsonFloor(const CorpusFileList& files, unsigned threads);

// Prints the figures of one floor ("read" or "simdjson") on `threads` threads.
// Names: floor_read_* and floor_simdjson_* on one thread, floor_*_parallel_* on more.
void printFloorFigures(const std::string& home, const std::string& kind, unsigned threads);

} // namespace tb::bench
