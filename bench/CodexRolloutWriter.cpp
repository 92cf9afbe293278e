/*
 * Generates one synthetic rollout file as JSON lines from the file's seed. write() emits the
 * session header and environment message. For a sub-agent, it then replays the parent's history
 * through a second writer that stops before the sub-agent's start time. It then emits turns until
 * the byte target is reached. Each turn advances the clock, logs the turn context and prompt, and
 * runs model calls that update the running totals, context size and rate-limit usage that
 * token-count events report. The constructor and every later step draw from one generator, so the
 * call order fixes the output; appendTurn continues a rollout from supplied totals.
 */
#include "CodexRolloutWriter.h"

#include "FillerText.h"

#include <algorithm>
#include <string>

namespace tb::bench {

namespace {

// Chosen with skewed(), so the first names are the most common; writeTurn may switch the model
// with a 3% chance.
constexpr const char* codexModels[] = {"gpt-5.1-codex", "gpt-5.1-codex-mini", "gpt-5.2-codex", "gpt-5-codex",
                                       "gpt-5",         "gpt-5.1-codex-max",  "gpt-5.2"};
constexpr const char* cliVersions[] = {"0.58.0", "0.63.0", "0.71.0", "0.77.0"};
constexpr const char* planTypes[] = {"plus", "pro", "team", "business"};
constexpr const char* tiers[] = {"fast", "flex", "default", "priority"};
constexpr const char* nicknames[] = {"scout", "builder", "reviewer", "tester"};
constexpr const char* roles[] = {"explorer", "worker", "reviewer"};

// Window lengths in seconds, used to round reset times up; 18000 s matches the 300 window minutes
// written.
constexpr std::int64_t primaryWindowSeconds = 18000;
constexpr std::int64_t secondaryWindowSeconds = 604800;

} // namespace

CodexRolloutWriter::CodexRolloutWriter(const CorpusPlan& plan, const CorpusFile& file)
    : plan_(plan), file_(file), random_(file.seed), now_(file.startMs) {
    model_ = codexModels[random_.skewed(std::size(codexModels))];
    // A legacy session pins the older version and drops turn ids, start times, last usage and the
    // limit id from its lines.
    legacy_ = random_.chance(0.1);
    cliVersion_ = legacy_ ? "0.36.0" : cliVersions[random_.next() % std::size(cliVersions)];
    planType_ = planTypes[random_.skewed(std::size(planTypes))];
    context_ = random_.between(6000, 20000);
    // Rate-limit usage starts at 0.0–40.0% and 0.0–60.0% in tenths, and afterwards only rises,
    // capped at 100.
    primaryUsed_ = static_cast<double>(random_.between(0, 400)) / 10;
    secondaryUsed_ = static_cast<double>(random_.between(0, 600)) / 10;
}

std::string_view CodexRolloutWriter::filler(std::size_t length) {
    // In a lean corpus the length is cut to a twentieth, but the line structure is unchanged.
    return FillerText::shared().slice(random_, plan_.options.lean ? length / 20 : length);
}

// Opens a line with timestamp, type and the start of the payload. The caller writes the payload
// and its closing braces, then ends the line.
void CodexRolloutWriter::lineStart(CorpusOutput& out, const char* type) {
    out << R"({"timestamp":")";
    out.timestamp(now_);
    out << R"(","type":")" << type << R"(","payload":)";
}

void CodexRolloutWriter::write(CorpusOutput& out, std::uint64_t untilBytes) {
    untilBytes_ = untilBytes;
    writeSessionMeta(out);
    // replaying_ keeps the parent writer from replaying its own parent, so the copied history is
    // one level deep.
    if (file_.related >= 0 && !replaying_) {
        // The agent copies the parent's history into the sub-agent's log before
        // the sub-agent's own first turn.
        const CorpusFile& parentFile = plan_.files[static_cast<std::size_t>(file_.related)];
        CodexRolloutWriter parent(plan_, parentFile);
        parent.replaying_ = true;
        // The parent stops at the first turn that would begin within a second of the sub-agent's
        // start, or after a third of its target (at most 200000 bytes). Its own session header
        // comes first in the copy.
        parent.stopAtMs_ = file_.startMs - 1000;
        parent.write(out, out.bytes() + std::min<std::uint64_t>(parentFile.targetBytes / 3, 200000));
        // The sub-agent continues from the parent's totals, context and rate usage, so its token
        // counts stay cumulative over the copied history.
        totals_ = parent.totals_;
        context_ = parent.context_;
        primaryUsed_ = parent.primaryUsed_;
        secondaryUsed_ = parent.secondaryUsed_;
        // This writer's clock restarts 50–400 ms after its start, whatever time the replay ended
        // at.
        now_ = file_.startMs + random_.between(50, 400);
    }
    // 15% of sessions log a settings line: half nested under thread_settings, half flat.
    if (random_.chance(0.15)) {
        lineStart(out, "event_msg");
        const char* tier = tiers[random_.next() % std::size(tiers)];
        if (random_.chance(0.5)) {
            out << R"({"type":"thread_settings_applied","thread_settings":{"service_tier":")" << tier
                << "\"}}}";
        } else {
            out << R"({"type":"thread_settings_applied","service_tier":")" << tier << "\"}}";
        }
        out.endLine();
    }
    // Every session does some work of its own; a replayed history holds only
    // the turns the parent began before the sub-agent started.
    do {
        // A replay ends on bytes or on its stop time. For a normal writer stopAtMs_ is the
        // maximum, so only bytes count.
        writeTurn(out);
    } while (out.bytes() < untilBytes && now_ < stopAtMs_);
}

void CodexRolloutWriter::writeSessionMeta(CorpusOutput& out) {
    const CorpusProject& project = plan_.projects[file_.project];
    const bool subagent = file_.related >= 0;
    lineStart(out, "session_meta");
    out << R"({"id":")" << file_.sessionId << R"(","timestamp":")";
    out.timestamp(file_.startMs);
    out << R"(","cwd":")" << project.cwd << R"(","originator":"codex_cli_rs","cli_version":")" << cliVersion_
        << R"(","instructions":)";
    // 30% of headers carry instructions text; the rest carry null.
    if (random_.chance(0.3)) {
        out << '"' << filler(static_cast<std::size_t>(random_.logUniform(200, 6000))) << '"';
    } else {
        out << "null";
    }
    out << R"(,"source":)";
    // A sub-agent's source names the parent's session id; half the time its nickname and role are
    // repeated at payload level.
    if (subagent) {
        const CorpusFile& parent = plan_.files[static_cast<std::size_t>(file_.related)];
        const char* nickname = nicknames[random_.next() % std::size(nicknames)];
        const char* role = roles[random_.next() % std::size(roles)];
        out << R"({"subagent":{"thread_spawn":{"parent_thread_id":")" << parent.sessionId
            << R"(","depth":1,"agent_nickname":")" << nickname << R"(","agent_role":")" << role << "\"}}}";
        if (random_.chance(0.5)) {
            out << R"(,"agent_nickname":")" << nickname << R"(","agent_role":")" << role << '"';
        }
    } else {
        out << (random_.chance(0.7) ? R"("cli")" : R"("vscode")");
    }
    out << R"(,"model_provider":"openai","git":{"commit_hash":")";
    // Forty random hex digits form the commit hash.
    for (int i = 0; i < 40; ++i) {
        out << "0123456789abcdef"[random_.next() % 16];
    }
    out << R"(","branch":"main","repository_url":"git@example.com:dev/)" << project.name << ".git\"}}}";
    out.endLine();

    // The environment message follows the header after 5–50 ms.
    advance(5, 50);
    lineStart(out, "response_item");
    out << R"({"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>\n  <cwd>)"
        << project.cwd
        << R"(</cwd>\n  <approval_policy>on-request</approval_policy>\n</environment_context>"}]}})";
    out.endLine();
}

// total_tokens is input plus output; cached and reasoning are reported but not added, so 10000,
// 8000, 500, 200 gives 10500.
void CodexRolloutWriter::writeUsage(CorpusOutput& out, std::int64_t input, std::int64_t cached,
                                    std::int64_t output, std::int64_t reasoning) {
    out << R"({"input_tokens":)";
    out.integer(input);
    out << R"(,"cached_input_tokens":)";
    out.integer(cached);
    out << R"(,"output_tokens":)";
    out.integer(output);
    out << R"(,"reasoning_output_tokens":)";
    out.integer(reasoning);
    out << R"(,"total_tokens":)";
    out.integer(input + output);
    out << '}';
}

void CodexRolloutWriter::writeRateLimits(CorpusOutput& out) {
    // Resets fall on the next window boundary after now: at 20000 s the primary reset is 36000.
    // The secondary reset adds a fixed offset to its boundary.
    const std::int64_t seconds = now_ / 1000;
    const std::int64_t primaryReset = (seconds / primaryWindowSeconds + 1) * primaryWindowSeconds;
    const std::int64_t secondaryReset =
        (seconds / secondaryWindowSeconds + 1) * secondaryWindowSeconds + 259200;
    out << R"(,"rate_limits":{)";
    if (!legacy_) {
        out << R"("limit_id":"codex","limit_name":null,)";
    }
    out << R"("primary":{"used_percent":)";
    out.decimal(primaryUsed_);
    out << R"(,"window_minutes":300,"resets_at":)";
    out.integer(primaryReset);
    out << R"(},"secondary":{"used_percent":)";
    out.decimal(secondaryUsed_);
    out << R"(,"window_minutes":10080,"resets_at":)";
    out.integer(secondaryReset);
    out << R"(},"credits":null,"plan_type":")" << planType_ << "\"}";
}

// withInfo false writes a null info, as before a turn's first call. Otherwise it writes the
// cumulative totals and, unless legacy, the last call's usage.
void CodexRolloutWriter::writeTokenCount(CorpusOutput& out, bool withInfo) {
    lineStart(out, "event_msg");
    out << R"({"type":"token_count","info":)";
    if (withInfo) {
        out << R"({"total_token_usage":)";
        writeUsage(out, totals_.input, totals_.cached, totals_.output, totals_.reasoning);
        if (!legacy_) {
            out << R"(,"last_token_usage":)";
            writeUsage(out, last_.input, last_.cached, last_.output, last_.reasoning);
        }
        out << R"(,"model_context_window":272000)";
        if (random_.chance(0.05)) {
            out << R"(,"model":")" << model_ << '"';
        }
        out << '}';
    } else {
        out << "null";
    }
    writeRateLimits(out);
    out << "}}";
    out.endLine();
}

void CodexRolloutWriter::writeTurn(CorpusOutput& out) {
    // The clock moves 20 s–20 min, or up to 3 h one time in ten, before the check, so a replay
    // drops the first turn that would begin at or after its stop time.
    advance(20000, random_.chance(0.1) ? 3 * 3600000 : 1200000);
    if (now_ >= stopAtMs_) {
        return;
    }
    if (random_.chance(0.03)) {
        model_ = codexModels[random_.skewed(std::size(codexModels))];
    }
    // The turn id is ordered by the turn's start time and shared by the start, context and
    // completion lines.
    const std::string turnId = timeOrderedUuid(now_, random_.next());

    lineStart(out, "event_msg");
    out << R"({"type":"task_started",)";
    if (!legacy_) {
        out << R"("turn_id":")" << turnId << R"(","started_at":)";
        out.integer(now_ / 1000);
        out << ',';
    }
    out << R"("model_context_window":272000}})";
    out.endLine();

    advance(1, 20);
    lineStart(out, "turn_context");
    out << R"({"cwd":")" << plan_.projects[file_.project].cwd
        << R"(","approval_policy":"on-request","sandbox_policy":{"type":"workspace-write","network_access":false},"model":")"
        << model_ << R"(","effort":"medium","summary":"auto")";
    if (!legacy_) {
        out << R"(,"turn_id":")" << turnId << '"';
    }
    out << "}}";
    out.endLine();

    // The same prompt text goes into both the response item and the user_message event.
    const auto prompt = filler(static_cast<std::size_t>(random_.logUniform(30, 1500)));
    lineStart(out, "response_item");
    out << R"({"type":"message","role":"user","content":[{"type":"input_text","text":")" << prompt
        << "\"}]}}";
    out.endLine();
    lineStart(out, "event_msg");
    out << R"({"type":"user_message","message":")" << prompt << R"(","images":[]}})";
    out.endLine();
    // Half the turns report a token count with null info before any call.
    if (random_.chance(0.5)) {
        writeTokenCount(out, false);
    }

    // The turn ends early once the file has its size; it still completes.
    const auto calls = random_.between(1, 8);
    // The first call is always written; later ones only while the output is under the target.
    for (std::int64_t c = 0; c < calls && (c == 0 || out.bytes() < untilBytes_); ++c) {
        advance(2000, 40000);
        lineStart(out, "response_item");
        out << R"({"type":"reasoning","summary":[{"type":"summary_text","text":")"
            << filler(static_cast<std::size_t>(random_.logUniform(40, 600)))
            << R"("}],"content":null,"encrypted_content":"gAAAAB)"
            << filler(static_cast<std::size_t>(random_.logUniform(300, 6000))) << "\"}}";
        out.endLine();
        // The last planned call, or any call after which the size is reached, makes no function
        // call, so the turn goes straight to its answer.
        const bool finalCall = c + 1 == calls || out.bytes() >= untilBytes_;
        if (!finalCall) {
            // The id is call_ plus a number below 10^11; the output line reuses it so the call and
            // its output pair up.
            const std::string callId = "call_" + std::to_string(random_.next() % 100000000000ULL);
            lineStart(out, "response_item");
            out << R"({"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\")"
                << filler(static_cast<std::size_t>(random_.logUniform(10, 300))) << R"(\"],\"workdir\":\")"
                << plan_.projects[file_.project].cwd << R"(\"}","call_id":")" << callId << "\"}}";
            out.endLine();
            advance(100, 20000);
            const auto size =
                random_.chance(0.03) ? random_.logUniform(20000, 150000) : random_.logUniform(50, 15000);
            lineStart(out, "response_item");
            out << R"({"type":"function_call_output","call_id":")" << callId << R"(","output":")"
                << filler(static_cast<std::size_t>(size)) << "\"}}";
            out.endLine();
        }

        // One model call: the context it read, mostly from the cache, and what it wrote.
        last_.input = context_;
        // Cached is 60–97% of the context read: 10000 at 80 gives 8000. Reasoning, when present,
        // is at most the output.
        last_.cached = context_ * random_.between(60, 97) / 100;
        last_.output = random_.logUniform(20, 3000);
        last_.reasoning = random_.chance(0.6) ? random_.between(0, last_.output) : 0;
        totals_.input += last_.input;
        totals_.cached += last_.cached;
        totals_.output += last_.output;
        totals_.reasoning += last_.reasoning;
        // Context grows by the output plus 200–8000 more tokens; past 250000 it compacts to
        // 20000–60000.
        context_ += last_.output + random_.between(200, 8000);
        if (context_ > 250000) {
            context_ = random_.between(20000, 60000); // compacted
        }
        // Usage rises by 0–0.8 and 0–0.2 points per call, capped at 100.
        primaryUsed_ = std::min(100.0, primaryUsed_ + static_cast<double>(random_.between(0, 8)) / 10);
        secondaryUsed_ = std::min(100.0, secondaryUsed_ + static_cast<double>(random_.between(0, 2)) / 10);
        // Only this session's own calls count: replayed calls and the repeated token count below
        // do not.
        if (!replaying_) {
            ++increments_;
        }
        writeTokenCount(out, true);
        if (random_.chance(0.35)) {
            writeTokenCount(out, true); // the agent often reports the same snapshot twice
        }
        if (random_.chance(0.3)) {
            lineStart(out, "event_msg");
            out << R"({"type":"agent_reasoning","text":")"
                << filler(static_cast<std::size_t>(random_.logUniform(40, 800))) << "\"}}";
            out.endLine();
        }
    }

    // The answer is written twice, as a response item and an agent_message event, then the turn
    // completes 10–500 ms later.
    const auto answer = filler(static_cast<std::size_t>(random_.logUniform(40, 3000)));
    lineStart(out, "response_item");
    out << R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":")" << answer
        << "\"}]}}";
    out.endLine();
    lineStart(out, "event_msg");
    out << R"({"type":"agent_message","message":")" << answer << "\"}}";
    out.endLine();
    advance(10, 500);
    lineStart(out, "event_msg");
    out << R"({"type":"task_complete",)";
    if (!legacy_) {
        out << R"("turn_id":")" << turnId << R"(",)";
    }
    out << R"("last_agent_message":")" << filler(60) << "\"}}";
    out.endLine();
}

// Only the totals and clock are taken; context, rate usage and model keep this writer's values.
// untilBytes_ and stopAtMs_ stay at their maxima unless write ran, so every planned call is
// written.
void CodexRolloutWriter::appendTurn(CorpusOutput& out, const Totals& totals, std::int64_t atMs) {
    totals_ = totals;
    now_ = atMs;
    writeTurn(out);
}

} // namespace tb::bench
