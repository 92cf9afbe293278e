#pragma once

#include "BenchRandom.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tb::bench {

// Text for the parts of log lines that no importer reads (prompts, tool
// output, reasoning): already JSON-escaped, mixing plain words with escaped
// quotes, braces, line breaks, \u escapes and multi-byte UTF-8, so scanners
// meet what real logs hold. Slices are cut at spaces, never inside an escape
// or a character.
class FillerText {
public:
    static const FillerText& shared();

    // About `length` bytes (at most 64 more) of JSON string content.
    std::string_view slice(BenchRandom& random, std::size_t length) const;

private:
    FillerText();
    std::string pool_;
};

} // namespace tb::bench
