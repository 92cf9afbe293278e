/*
 * Builds, once per process, a pool of space-separated words drawn from a fixed seed and hands out
 * slices of it as filler text for generated log lines. Most words come from the plain list by a
 * skewed pick, and about 4% come from the escape and UTF-8 list. slice picks a random start, moves
 * it to just after a space and extends the end to the next space, so each slice begins and ends on
 * whole words.
 */
#include "FillerText.h"

#include <cstring>

namespace tb::bench {

namespace {

// 4 << 20 = 4,194,304 bytes.
constexpr std::size_t poolSize = 4u << 20;

constexpr std::string_view words[] = {
    "the",         "file",
    "function",    "return",
    "const",       "value",
    "test",        "build",
    "error",       "line",
    "import",      "session",
    "model",       "token",
    "cache",       "query",
    "index",       "struct",
    "class",       "namespace",
    "vector",      "string",
    "check",       "failed",
    "passed",      "src/core/importer/LineReader.cpp",
    "main",        "branch",
    "commit",      "merge",
    "config",      "update",
    "remove",      "a",
    "an",          "of",
    "to",          "in",
    "is",          "and",
    "we",          "should",
    "will",        "because",
    "then",        "first",
    "next",        "last",
    "offset",      "buffer",
    "parse",       "read",
    "write",       "database",
    "transaction", "42",
    "1024",        "3.14",
    "0x7fff",      "-1",
    "TODO",        "ok",
    "done",
};

// Content that stresses a JSON scanner; each is one space-free word.
constexpr std::string_view hardWords[] = {
    "\\\"quoted\\\"",
    "line\\nbreak",
    "C:\\\\Users\\\\dev",
    "\\tindented",
    "caf\\u00e9",
    "naïve",
    "数据库",
    "日本語",
    "🙂",
    "{\\\"type\\\":\\\"token_count\\\"}",
    "[1,2,3]",
    "{}",
    "\\\\n",
    "a\\/b",
    "<tag>",
    "\\r\\n",
    "\\ud83d\\ude00",
};

} // namespace

const FillerText& FillerText::shared() {
    // A function-local static, built on the first call; C++ runs that initialisation once even
    // with concurrent callers.
    static const FillerText text;
    return text;
}

FillerText::FillerText() {
    BenchRandom random(0x7a11b700c0ffeeULL);
    // The extra 64 bytes cover the last word and space, which carry the pool past poolSize.
    pool_.reserve(poolSize + 64);
    while (pool_.size() < poolSize) {
        if (random.chance(0.04)) {
            pool_.append(hardWords[random.next() % std::size(hardWords)]);
        } else {
            pool_.append(words[random.skewed(std::size(words))]);
        }
        // Every word, the last one included, is followed by a space, so the searches in slice find
        // one before the end.
        pool_.push_back(' ');
    }
}

std::string_view FillerText::slice(BenchRandom& random, std::size_t length) const {
    if (length == 0) {
        return {};
    }
    // Capped at half the pool, so a range of start positions remains.
    if (length > pool_.size() / 2) {
        length = pool_.size() / 2;
    }
    // Room for the two searches for a space below; no word is longer than 64 bytes.
    const std::size_t limit = pool_.size() - length - 128;
    // start falls in [0, limit), and the next space then moves it to the first byte of a word.
    std::size_t start = static_cast<std::size_t>(random.next() % limit);
    const char* data = pool_.data();
    start = static_cast<std::size_t>(
                static_cast<const char*>(std::memchr(data + start, ' ', pool_.size() - start)) - data) +
            1;
    std::size_t end = start + length;
    const void* space = std::memchr(data + end, ' ', pool_.size() - end);
    // The end moves forward to the next space, which is left out of the slice; asking for 100
    // bytes gives those 100 plus the rest of the word cut at byte 100.
    end = static_cast<std::size_t>(static_cast<const char*>(space) - data);
    return std::string_view(data + start, end - start);
}

} // namespace tb::bench
