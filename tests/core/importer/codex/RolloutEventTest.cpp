/*
 * Tests how RolloutEvent::decode sorts one rollout JSONL line into a case of its variant, using
 * the top-level type and, for event_msg, the payload's own type. A payload that fails strict
 * decoding drops the line to the Other case rather than losing it. A line without a readable
 * string type yields no event at all. Further tests cover the optional timestamp, the typed
 * token-count fields and the range of their counters, the fallback order for sub-agent links,
 * start times read from version 7 turn ids, and decoding a line in place with bytes after it.
 */
#include "core/importer/codex/RolloutEvent.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tb {
namespace {

// The event's case as text, the Other case with its type, or "none".
std::string caseOf(const std::optional<RolloutEvent>& event) {
    if (!event) {
        return "none";
    }
    // The names must stay in the order of the variant's alternatives, since index() picks the
    // entry; a new alternative needs a name here too.
    static const char* names[] = {"sessionMeta", "turnContext",  "threadSettingsApplied",
                                  "taskStarted", "taskComplete", "tokenCount",
                                  "other"};
    std::string name = names[event->value.index()];
    // Other keeps the outer type, so "other:event_msg" tells an unlisted event message apart from
    // another unknown record kind.
    if (const auto* other = std::get_if<RolloutEvent::Other>(&event->value)) {
        name += ":" + other->type;
    }
    return name;
}

TEST(RolloutEventTest, ClassifiesLinesByTheirEnvelope) {
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    };
    // Member order in the object does not matter, and a payload whose shape or field types are
    // wrong still gives Other with the outer type; only the last five cases, with no string type
    // or with broken JSON before it, give no event.
    const std::vector<Case> cases = {
        {"session meta", R"({"timestamp":"t","type":"session_meta","payload":{"id":"a"}})", "sessionMeta"},
        {"payload before type", R"({"payload":{"id":"a"},"type":"session_meta"})", "sessionMeta"},
        {"turn context", R"({"type":"turn_context","payload":{"model":"m"}})", "turnContext"},
        {"token count", R"({"type":"event_msg","payload":{"type":"token_count","info":null}})", "tokenCount"},
        {"task started", R"({"type":"event_msg","payload":{"type":"task_started","turn_id":"t"}})",
         "taskStarted"},
        {"task complete", R"({"type":"event_msg","payload":{"type":"task_complete"}})", "taskComplete"},
        {"thread settings", R"({"type":"event_msg","payload":{"type":"thread_settings_applied"}})",
         "threadSettingsApplied"},
        {"unlisted event message", R"({"type":"event_msg","payload":{"type":"agent_message","x":1}})",
         "other:event_msg"},
        {"unlisted record kind", R"({"type":"response_item","payload":{"type":"message"}})",
         "other:response_item"},
        {"kind names are case-sensitive", R"({"type":"Session_Meta","payload":{}})", "other:Session_Meta"},
        {"session meta with an array payload", R"({"type":"session_meta","payload":[1]})",
         "other:session_meta"},
        {"session meta with a string payload", R"({"type":"session_meta","payload":"x"})",
         "other:session_meta"},
        {"no payload", R"({"type":"turn_context"})", "other:turn_context"},
        {"type only inside the nested info",
         R"({"type":"event_msg","payload":{"info":{"type":"token_count"}}})", "other:event_msg"},
        {"a window without used_percent",
         R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"window_minutes":300}}}})",
         "other:event_msg"},
        {"resets_at as text",
         R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":1,"resets_at":"soon"}}}})",
         "other:event_msg"},
        {"started_at as text", R"({"type":"event_msg","payload":{"type":"task_started","started_at":"10"}})",
         "other:event_msg"},
        {"a usage lacking a counter",
         R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":1,"cached_input_tokens":0,"output_tokens":0,"total_tokens":1}}}})",
         "other:event_msg"},
        {"a counter that is no integer",
         R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":1.5,"cached_input_tokens":0,"output_tokens":0,"reasoning_output_tokens":0,"total_tokens":1}}}})",
         "other:event_msg"},
        {"an id of the wrong kind", R"({"type":"session_meta","payload":{"id":7}})", "other:session_meta"},
        {"malformed JSON inside the payload", R"({"type":"session_meta","payload":{"id":"a",}})",
         "other:session_meta"},
        {"type is a number", R"({"type":3,"payload":{}})", "none"},
        {"no type", R"({"payload":{"type":"token_count"}})", "none"},
        {"empty line", "", "none"},
        {"blank line", "   ", "none"},
        {"invalid escape in the type", R"({"type":"a\x"})", "none"},
        {"a malformed member before the type", R"({"a":"x,"type":"session_meta"})", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caseOf(RolloutEvent::decode(c.line)), c.expected) << c.name;
    }
}

TEST(RolloutEventTest, CarriesTheLineTimestampWhenItIsAString) {
    const auto withText = RolloutEvent::decode(R"({"timestamp":"2025-01-02T03:04:05.006Z","type":"x"})");
    ASSERT_TRUE(withText);
    EXPECT_EQ(withText->timestamp(), "2025-01-02T03:04:05.006Z");
    // A number, a missing member and a malformed value all leave the timestamp empty, yet each
    // line still decodes because its type can be read.
    for (const std::string line :
         {R"({"timestamp":17,"type":"x"})", R"({"type":"x"})", R"({"timestamp":,"type":"x"})"}) {
        const auto event = RolloutEvent::decode(line);
        ASSERT_TRUE(event) << line;
        EXPECT_FALSE(event->timestamp()) << line;
    }
}

TEST(RolloutEventTest, DecodesTokenCountPayloadsStrictly) {
    // One payload fills every typed field at once; the metadata object, with mixed array contents,
    // is kept as a JSON value reached through member().
    const auto event = RolloutEvent::decode(
        R"({"type":"event_msg","payload":{"type":"token_count","model":"m","info":{"total_token_usage":)"
        R"({"input_tokens":100,"cached_input_tokens":20,"output_tokens":10,"reasoning_output_tokens":0,"total_tokens":110},)"
        R"("last_token_usage":null,"model_context_window":272000,"metadata":{"model":"x","n":[1,true,null]}},)"
        R"("rate_limits":{"primary":{"used_percent":12.5,"window_minutes":300,"resets_at":1760000000},)"
        R"("secondary":null,"plan_type":"plus","limit_name":"codex"}}})");
    ASSERT_TRUE(event);
    const auto* tokenCount = std::get_if<RolloutEvent::TokenCount>(&event->value);
    ASSERT_NE(tokenCount, nullptr);
    const TokenCountPayload& p = tokenCount->payload;
    ASSERT_TRUE(p.info);
    EXPECT_EQ(p.info->totalTokenUsage, (TokenUsageWire{100, 20, 10, 0, 110}));
    // A null last_token_usage reads as absent rather than breaking the payload.
    EXPECT_FALSE(p.info->lastTokenUsage);
    EXPECT_EQ(p.info->modelContextWindow, 272000);
    ASSERT_TRUE(p.info->metadata);
    EXPECT_EQ(*p.info->metadata->member("model")->stringValue(), "x");
    EXPECT_EQ(p.model, "m");
    ASSERT_TRUE(p.rateLimits && p.rateLimits->primary);
    EXPECT_EQ(p.rateLimits->primary->usedPercent, 12.5);
    EXPECT_EQ(p.rateLimits->primary->windowMinutes, 300);
    EXPECT_EQ(p.rateLimits->primary->resetsAt, 1760000000.0);
    EXPECT_FALSE(p.rateLimits->secondary);
    EXPECT_EQ(p.rateLimits->planType, "plus");
    EXPECT_EQ(p.rateLimits->limitName, "codex");

    // A null info is accepted as well, giving a token count without info.
    const auto nullInfo =
        RolloutEvent::decode(R"({"type":"event_msg","payload":{"type":"token_count","info":null}})");
    ASSERT_TRUE(nullInfo);
    EXPECT_FALSE(std::get<RolloutEvent::TokenCount>(nullInfo->value).payload.info);
}

TEST(RolloutEventTest, ATokenCountOutOfRangeMakesTheLineBroken) {
    const auto line = [](const std::string& input) {
        return R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
               input +
               R"(,"cached_input_tokens":0,"output_tokens":1,"reasoning_output_tokens":0,"total_tokens":1}}}})";
    };
    // Counters accept integers from 0 up to 1000000000000; a negative value, anything larger, the
    // int64 limits, an exponent or a fraction each makes the payload fail.
    const struct {
        const char* input;
        bool decodes;
    } cases[] = {
        {"5", true},
        {"1000000000000", true},
        {"-5", false},
        {"1000000000001", false},
        {"-9223372036854775808", false},
        {"9223372036854775807", false},
        {"1e19", false},
        {"2.5", false},
    };
    for (const auto& c : cases) {
        // A payload that does not decode is passed over like any unknown event.
        EXPECT_EQ(caseOf(RolloutEvent::decode(line(c.input))), c.decodes ? "tokenCount" : "other:event_msg")
            << c.input;
    }
}

TEST(RolloutEventTest, ResolvesSubAgentLinks) {
    struct Case {
        const char* name;
        std::string payload;
        std::optional<std::string> parent, nickname, role;
    };
    // The parent id comes from parent_session_id, then forked_from_id, then parent_thread_id, then
    // source.subagent.thread_spawn.parent_thread_id, passing over empty strings. Nickname and role
    // likewise prefer the direct members over thread_spawn, so an empty direct role falls through
    // to "r". A source that is a plain string gives nothing.
    const std::vector<Case> cases = {
        {"no links", R"({"id":"a"})", std::nullopt, std::nullopt, std::nullopt},
        {"empty parent falls to forked_from_id", R"({"parent_session_id":"","forked_from_id":"f"})", "f",
         std::nullopt, std::nullopt},
        {"parent_thread_id third", R"({"parent_thread_id":"p"})", "p", std::nullopt, std::nullopt},
        {"the thread_spawn object last",
         R"({"source":{"subagent":{"thread_spawn":{"parent_thread_id":"s","agent_nickname":"n","agent_role":"r"}}}})",
         "s", "n", "r"},
        {"direct members before thread_spawn",
         R"({"agent_nickname":"N","agent_role":"","source":{"subagent":{"thread_spawn":{"agent_nickname":"n","agent_role":"r"}}}})",
         std::nullopt, "N", "r"},
        {"a plain string source", R"({"source":"cli"})", std::nullopt, std::nullopt, std::nullopt},
        {"an empty nested parent", R"({"source":{"subagent":{"thread_spawn":{"parent_thread_id":""}}}})",
         std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto event = RolloutEvent::decode(R"({"type":"session_meta","payload":)" + c.payload + "}");
        ASSERT_TRUE(event) << c.name;
        const auto* meta = std::get_if<RolloutEvent::SessionMeta>(&event->value);
        ASSERT_NE(meta, nullptr) << c.name;
        EXPECT_EQ(meta->payload.resolvedParentSessionId(), c.parent) << c.name;
        EXPECT_EQ(meta->payload.resolvedAgentNickname(), c.nickname) << c.name;
        EXPECT_EQ(meta->payload.resolvedAgentRole(), c.role) << c.name;
    }
}

TEST(RolloutEventTest, ReadsTheStartOfVersionSevenTurnIds) {
    struct Case {
        std::optional<std::string> turnId;
        std::optional<double> expected;
    };
    // Only an id of five dash-separated hex groups, whose first group has eight digits and whose
    // third starts with 7, gives a time. Its first 48 bits, here 0x0192f1a23b4c, are Unix
    // milliseconds, divided by 1000 to give seconds.
    const std::vector<Case> cases = {
        {"0192f1a2-3b4c-7d5e-8f60-123456789abc", static_cast<double>(0x0192f1a23b4cULL) / 1000.0},
        {"0192f1a2-3b4c-4d5e-8f60-123456789abc", std::nullopt}, // version 4
        {"0192f1a2-3b4c-7d5e-8f60", std::nullopt},              // four parts
        {"0192f1a2-3b4c-7d5e-8f60-1234-5", std::nullopt},       // six parts
        {"0192f1a-3b4c-7d5e-8f60-123456789abc", std::nullopt},  // seven digits
        {"0192f1zz-3b4c-7d5e-8f60-123456789abc", std::nullopt}, // no hexadecimal number
        {"0192f1a2-3b4c--8f60-123456789abc", std::nullopt},     // empty third part
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Only the turn id matters here, so the second member is left empty.
        EXPECT_EQ((TaskLifecyclePayload{c.turnId, std::nullopt}.uuidV7StartedAt()), c.expected)
            << c.turnId.value_or("(none)");
    }
}

TEST(RolloutEventTest, ParsesInPlaceWhenPaddingFollowsTheLine) {
    // The payload is followed by padding bytes that are no JSON: a parser that
    // read past the payload's end would fail.
    std::string buffer = R"({"type":"turn_context","payload":{"model":"gpt-5-codex"}})";
    const std::size_t lineLength = buffer.size();
    buffer.append(64, '}');
    RolloutEventDecoder decoder;
    // The view covers only the line, and the second argument gives the number of padding bytes
    // that follow it in the buffer.
    const auto event = decoder.decode(std::string_view(buffer.data(), lineLength), 64);
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<RolloutEvent::TurnContext>(event->value).payload.model, "gpt-5-codex");
}

} // namespace
} // namespace tb
