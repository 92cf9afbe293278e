/*
 * Generates one synthetic session log as JSON lines from the file's seed, so the same plan yields
 * the same bytes each time. The constructor draws the session-wide traits: model, version, key
 * order, cache breakdown style, snapshot growth and starting context. write() then emits turns
 * until the output reaches a byte target. A resumed main session first replays an earlier file's
 * start through a second writer. Each turn is a user prompt followed by assistant messages, each
 * logged block by block, and possibly a tool result. lineStart and lineEnd must bracket every
 * conversation line: lineStart opens the object and counts lines, and lineEnd adds the uuid and
 * timestamp and ends the line.
 */
#include "ClaudeLogWriter.h"

#include "FillerText.h"

#include <algorithm>

namespace tb::bench {

namespace {

// Picked with skewed(), so the first entries dominate; the entry at index 2 is also the occasional
// per-message override in writeAssistantMessage.
constexpr const char* claudeModels[] = {
    "claude-sonnet-4-5-20250929", "claude-opus-4-5-20251101", "claude-haiku-4-5-20251001",
    "claude-opus-4-1-20250805",   "claude-sonnet-4-20250514",
};
constexpr const char* claudeVersions[] = {"1.0.128", "2.0.14", "2.0.37", "2.0.61"};
constexpr const char* toolNames[] = {"Bash", "Read", "Edit", "Grep", "Glob", "Write", "Task", "TodoWrite"};

// Sixty-two symbols plus the terminating NUL; indexing with next() % 62 never reaches the NUL.
constexpr char base62[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Writes `length` random base62 characters through a 32-byte buffer, so length must stay at or
// below 32; the callers pass 22 and 30.
void randomWord(CorpusOutput& out, BenchRandom& random, int length) {
    char text[32];
    for (int i = 0; i < length; ++i) {
        text[i] = base62[random.next() % 62];
    }
    out << std::string_view(text, static_cast<std::size_t>(length));
}

} // namespace

ClaudeLogWriter::ClaudeLogWriter(const CorpusPlan& plan, const CorpusFile& file)
    : plan_(plan), file_(file), random_(file.seed), sessionId_(file.sessionId), now_(file.startMs) {
    // Every draw advances random_, so the order of these draws is part of the output: reordering
    // or adding one changes every later byte for the same seed.
    model_ = claudeModels[random_.skewed(std::size(claudeModels))];
    version_ = claudeVersions[random_.next() % std::size(claudeVersions)];
    typeBeforeMessage_ = random_.chance(0.5);
    const auto breakdown = random_.next() % 10;
    // Maps a digit 0–9 to a style with weights 6:2:1:1. For example, 7 gives 1 (one-hour only) and
    // 9 gives 3 (partial).
    cacheBreakdown_ = breakdown < 6 ? 0 : breakdown < 8 ? 1 : breakdown < 9 ? 2 : 3;
    growingSnapshots_ = random_.chance(0.8);
    context_ = random_.between(8000, 30000);
}

// In a lean corpus the length is cut to a twentieth (1500 becomes 75), while the number of lines
// and usage records stays the same.
std::string_view ClaudeLogWriter::filler(std::size_t length) {
    return FillerText::shared().slice(random_, plan_.options.lean ? length / 20 : length);
}

void ClaudeLogWriter::write(CorpusOutput& out, std::uint64_t untilBytes) {
    // A main file that names a related earlier file resumes it: a fresh writer seeded from that
    // file reproduces its opening lines byte for byte, relabelled with this session's id.
    if (file_.kind == CorpusFileKind::claudeMain && file_.related >= 0) {
        const CorpusFile& earlier = plan_.files[static_cast<std::size_t>(file_.related)];
        ClaudeLogWriter replay(plan_, earlier);
        replay.sessionId_ = sessionId_;
        // The replay stops once it has added half of the smaller target. Targets of 400000 and
        // 100000 give 50000 bytes; its do-while still writes at least one turn.
        const std::uint64_t replayBytes =
            std::min<std::uint64_t>(earlier.targetBytes / 2, file_.targetBytes / 2);
        replay.write(out, out.bytes() + replayBytes);
        // Carries the replay's message count and context forward, and starts this session at least
        // a minute after the replay's last line, so timestamps stay ordered.
        messages_ += replay.messages_;
        now_ = std::max(now_, replay.now_ + 60000);
        context_ = replay.context_;
    }
    // The optional summary line comes before any conversation line and does not touch lines_, so
    // the first conversation line still gets a null parent.
    if (random_.chance(0.3)) {
        out << R"({"type":"summary","summary":")" << filler(60) << R"(","leafUuid":")";
        uuid(out);
        out << "\"}";
        out.endLine();
    }
    // Stored for writeTurn, which cuts a turn short once this size is reached. The loop below
    // still writes at least one turn, even when the output is already past the target.
    untilBytes_ = untilBytes;
    do {
        writeTurn(out);
    } while (out.bytes() < untilBytes);
}

// Setting lines_ to 1 makes the appended turn's first line carry a random parent uuid rather than
// null, so it reads as a continuation rather than a session start.
void ClaudeLogWriter::appendTurn(CorpusOutput& out, std::int64_t atMs) {
    now_ = atMs;
    lines_ = 1;
    writeTurn(out);
}

// A lean session packs its many more turns into about the same time.
void ClaudeLogWriter::advance(std::int64_t lowMs, std::int64_t highMs) {
    // Lean divides the step by 20, and the +1 keeps time strictly increasing; a lean draw of 10000
    // ms moves the clock by 501 ms.
    now_ += random_.between(lowMs, highMs) / (plan_.options.lean ? 20 : 1) + 1;
}

// Two draws make one uuid text.
void ClaudeLogWriter::uuid(CorpusOutput& out) {
    out << randomUuid(random_.next(), random_.next());
}

// Members every conversation line starts with.
void ClaudeLogWriter::lineStart(CorpusOutput& out) {
    out << R"({"parentUuid":)";
    // Only a writer's very first conversation line has a null parent; every later one gets a fresh
    // random uuid.
    if (lines_ == 0) {
        out << "null";
    } else {
        out << '"';
        uuid(out);
        out << '"';
    }
    // Subagent files are marked as sidechain and also carry their agent id.
    const bool sidechain = file_.kind == CorpusFileKind::claudeSubagent;
    out << R"(,"isSidechain":)" << (sidechain ? "true" : "false") << R"(,"userType":"external","cwd":")"
        << plan_.projects[file_.project].cwd << R"(","sessionId":")" << sessionId_ << R"(","version":")"
        << version_ << R"(","gitBranch":"main")";
    if (sidechain) {
        out << R"(,"agentId":")" << file_.agentId << '"';
    }
    // Counting here is what makes later lines non-root; side lines written without lineStart do
    // not count.
    ++lines_;
}

// Closes the object that lineStart opened, so a line's content members must be written between the
// two calls.
void ClaudeLogWriter::lineEnd(CorpusOutput& out) {
    out << R"(,"uuid":")";
    uuid(out);
    out << R"(","timestamp":")";
    out.timestamp(now_);
    out << "\"}";
    out.endLine();
}

// 5% of turns get a file-history snapshot line, which has no parent and is not counted, and 2% get
// a compaction-boundary system line.
void ClaudeLogWriter::writeSideLines(CorpusOutput& out) {
    if (random_.chance(0.05)) {
        out << R"({"type":"file-history-snapshot","messageId":")";
        uuid(out);
        out << R"(","snapshot":{"trackedFileBackups":{},"timestamp":")";
        out.timestamp(now_);
        out << R"("},"isSnapshotUpdate":false})";
        out.endLine();
    }
    if (random_.chance(0.02)) {
        lineStart(out);
        out << R"(,"type":"system","subtype":"compact_boundary","content":"Conversation compacted","level":"info")";
        lineEnd(out);
    }
}

void ClaudeLogWriter::writeTurn(CorpusOutput& out) {
    // The gap before the prompt is 30 s to 30 min, or up to 4 h one time in ten.
    advance(30000, random_.chance(0.1) ? 4 * 3600000 : 1800000);
    writeSideLines(out);
    lineStart(out);
    out << R"(,"type":"user","message":{"role":"user","content":")"
        << filler(static_cast<std::size_t>(random_.logUniform(40, 1500))) << "\"}";
    lineEnd(out);

    // A turn cut short when the file has its size, as when the user stops the agent.
    const auto messages = random_.between(1, 6);
    // The first message is always written; later ones only while the output is under the target. A
    // cut-short turn's final written message is not flagged last, so it may still end in a tool
    // call.
    for (std::int64_t m = 0; m < messages && (m == 0 || out.bytes() < untilBytes_); ++m) {
        writeAssistantMessage(out, m + 1 == messages);
        // The title line appears at most once per writer, with a 70% chance after each message
        // until it does.
        if (!titled_ && random_.chance(0.7)) {
            titled_ = true;
            out << R"({"type":"ai-title","aiTitle":")" << filler(30) << R"(","sessionId":")" << sessionId_
                << "\"}";
            out.endLine();
        }
    }
}

// All blocks of one message share its ids and usage; only output_tokens may differ from block to
// block.
void ClaudeLogWriter::writeAssistantMessage(CorpusOutput& out, bool last) {
    advance(1000, 20000);
    const bool synthetic = random_.chance(0.01);
    // 1% of messages are synthetic, with zero usage and one block; of the others, 10% use the
    // third listed model instead of the session's.
    const char* model = synthetic ? "<synthetic>" : random_.chance(0.1) ? claudeModels[2] : model_.c_str();
    // Ids are a fixed prefix plus random base62 text: 22 characters after msg_01 and 20 after
    // req_011C.
    std::string messageId = "msg_01";
    for (int i = 0; i < 22; ++i) {
        messageId += base62[random_.next() % 62];
    }
    std::string requestId = "req_011C";
    for (int i = 0; i < 20; ++i) {
        requestId += base62[random_.next() % 62];
    }

    // Input is usually 1–12 tokens; 5% of messages carry 500–6000.
    const std::int64_t input = synthetic              ? 0
                               : random_.chance(0.05) ? random_.between(500, 6000)
                                                      : random_.between(1, 12);
    // Cache read equals the context accumulated before this message.
    const std::int64_t cacheRead = synthetic ? 0 : context_;
    const std::int64_t cacheCreation = synthetic || random_.chance(0.1) ? 0 : random_.logUniform(100, 25000);
    const std::int64_t finalOutput = synthetic ? 0 : random_.logUniform(5, 4000);
    std::int64_t oneHour = 0;
    std::int64_t fiveMinutes = 0;
    // Style 0 puts all creation tokens in one bucket, one-hour 30% of the time. Style 1 puts them
    // all in one-hour. Style 2 leaves both at zero. Style 3 reports a third as five-minute, so 900
    // gives 300 and 0.
    if (cacheBreakdown_ == 0) {
        oneHour = random_.chance(0.3) ? cacheCreation : 0;
        fiveMinutes = cacheCreation - oneHour;
    } else if (cacheBreakdown_ == 1) {
        oneHour = cacheCreation;
    } else if (cacheBreakdown_ == 3) {
        fiveMinutes = cacheCreation / 3;
    }

    const auto blocks = synthetic ? 1 : random_.between(1, 4);
    bool usedTool = false;
    for (std::int64_t b = 0; b < blocks; ++b) {
        if (b > 0) {
            // Rarely a message is still growing when the day changes.
            advance(200, 4000);
            // On the final block of a multi-block message, one time in 250, the clock jumps 6–12
            // h, so a message can span a day change.
            if (b + 1 == blocks && random_.chance(0.004)) {
                advance(6 * 3600000, 12 * 3600000);
            }
        }
        // With growing snapshots, each block reports its share so far, never below 1: a final 1000
        // over 3 blocks gives 333, 666, 1000. Otherwise every block reports the final count.
        const std::int64_t output =
            growingSnapshots_ ? std::max<std::int64_t>(1, finalOutput * (b + 1) / blocks) : finalOutput;
        lineStart(out);
        if (typeBeforeMessage_) {
            out << R"(,"type":"assistant")";
        }
        out << R"(,"message":{"id":")" << messageId << R"(","type":"message","role":"assistant","model":")"
            << model << R"(","content":[)";
        // A tool call can only close a non-synthetic message that is not the turn's last, on its
        // final block, 80% of the time.
        const bool toolBlock = !synthetic && b + 1 == blocks && !last && random_.chance(0.8);
        if (toolBlock) {
            usedTool = true;
            out << R"({"type":"tool_use","id":"toolu_01)";
            randomWord(out, random_, 22);
            out << R"(","name":")" << toolNames[random_.next() % std::size(toolNames)]
                << R"(","input":{"command":")"
                << filler(static_cast<std::size_t>(random_.logUniform(20, 800))) << R"(","description":")"
                << filler(40) << "\"}}";
        } else if (b == 0 && blocks > 1 && random_.chance(0.6)) {
            // Reached only for the first block of a message with more than one block, 60% of the
            // time.
            out << R"({"type":"thinking","thinking":")"
                << filler(static_cast<std::size_t>(random_.logUniform(100, 4000))) << R"(","signature":")";
            randomWord(out, random_, 30);
            out << "\"}";
        } else {
            out << R"({"type":"text","text":")"
                << filler(static_cast<std::size_t>(random_.logUniform(20, 2500))) << "\"}";
        }
        out << R"(],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":)";
        out.integer(input);
        out << R"(,"cache_creation_input_tokens":)";
        out.integer(cacheCreation);
        out << R"(,"cache_read_input_tokens":)";
        out.integer(cacheRead);
        // Style 2 omits the cache_creation object, and style 1 omits its five-minute key.
        if (cacheBreakdown_ != 2) {
            out << R"(,"cache_creation":{)";
            if (cacheBreakdown_ != 1) {
                out << R"("ephemeral_5m_input_tokens":)";
                out.integer(fiveMinutes);
                out << ',';
            }
            out << R"("ephemeral_1h_input_tokens":)";
            out.integer(oneHour);
            out << '}';
        }
        out << R"(,"output_tokens":)";
        out.integer(output);
        out << R"(,"service_tier":"standard"}})";
        out << R"(,"requestId":")" << requestId << '"';
        // The type key goes before or after the message, fixed per session by typeBeforeMessage_.
        if (!typeBeforeMessage_) {
            out << R"(,"type":"assistant")";
        }
        lineEnd(out);
    }
    // Synthetic messages neither count nor grow the context.
    if (!synthetic) {
        ++messages_;
        context_ += input + cacheCreation + finalOutput;
        // Past 180000 the context resets to 15000–40000; for example, 170000 + 5 + 12000 + 1000 =
        // 183005 triggers it.
        if (context_ > 180000) {
            context_ = random_.between(15000, 40000); // compacted
        }
    }
    // A tool call is answered by a user line holding the tool result. 3% of results are
    // 20000–120000 characters and the rest 100–12000, before lean scaling; 5% are flagged as
    // errors.
    if (usedTool) {
        advance(100, 30000);
        lineStart(out);
        out << R"(,"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_01)";
        randomWord(out, random_, 22);
        const auto size =
            random_.chance(0.03) ? random_.logUniform(20000, 120000) : random_.logUniform(100, 12000);
        out << R"(","type":"tool_result","content":")" << filler(static_cast<std::size_t>(size))
            << R"(","is_error":)" << (random_.chance(0.05) ? "true" : "false") << "}]}";
        lineEnd(out);
    }
}

} // namespace tb::bench
