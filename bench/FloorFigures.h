#pragma once

#include "CorpusFiles.h"

#include <cstdint>
#include <string>

namespace tb::bench {

// The floors an importer is measured against: what it costs only to read the
// same files, to split them into lines as the importers do (LineReader), and
// to do that plus one full simdjson pass over every line.
struct FloorRun {
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t invalidLines = 0;
};

FloorRun measureReadFloor(const CorpusFileList& files, unsigned threads);
FloorRun measureLineFloor(const CorpusFileList& files, unsigned threads);
FloorRun measureSimdjsonFloor(const CorpusFileList& files, unsigned threads);

// The floor of a rescan that finds nothing changed: one thread walks the
// home and reads every file's size and modification time. Milliseconds and
// the number of files.
struct ListingRun {
    double seconds = 0;
    std::uint64_t files = 0;
};
ListingRun measureListingFloor(const std::string& home);
void printListingFloorFigures(const std::string& home);

// Prints the figures of one floor ("read", "lines" or "simdjson") on `threads`
// threads: floor_<kind>_* on one thread, floor_<kind>_parallel_* on more.
void printFloorFigures(const std::string& home, const std::string& kind, unsigned threads);

} // namespace tb::bench
