#include "core/appserver/RateLimitsPayloadDecoder.h"

#include "core/appserver/AppServerTypes.h"
#include "core/appserver/JSONReading.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace tb {

namespace {

using JSONReading::Object;

template <class T, class Read>
std::optional<T> firstPresent(const Object& object, std::string_view first, std::string_view second,
                              Read read) {
    if (auto value = read(object, first)) {
        return value;
    }
    return read(object, second);
}

std::optional<std::string> textOf(const Object& object, std::string_view first, std::string_view second) {
    return firstPresent<std::string>(object, first, second,
                                     [](const Object& o, std::string_view key) { return o.text(key); });
}

std::optional<bool> booleanOf(const Object& object, std::string_view first, std::string_view second) {
    return firstPresent<bool>(object, first, second,
                              [](const Object& o, std::string_view key) { return o.boolean(key); });
}

std::optional<double> numberOf(const Object& object, std::string_view first, std::string_view second) {
    return firstPresent<double>(object, first, second,
                                [](const Object& o, std::string_view key) { return o.number(key); });
}

std::optional<Object> objectOf(const Object& object, std::string_view first, std::string_view second) {
    return firstPresent<Object>(object, first, second,
                                [](const Object& o, std::string_view key) { return o.object(key); });
}

RateLimitWindow readWindow(const Object& object) {
    RateLimitWindow window;
    window.usedPercent = numberOf(object, "usedPercent", "used_percent").value_or(0);
    if (auto minutes = object.wholeNumber("windowDurationMins")) {
        constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 60;
        if (*minutes > limit || *minutes < -limit) {
            throw JSONDecodingError(object.pathOf("windowDurationMins") + ": out of range");
        }
        window.limitWindowSeconds = *minutes * 60;
    } else {
        window.limitWindowSeconds = object.wholeNumber("limit_window_seconds").value_or(0);
    }
    window.resetAt = numberOf(object, "resetsAt", "reset_at").value_or(0);
    return window;
}

std::optional<RateLimitWindow> windowOf(const Object& object, std::string_view first,
                                        std::string_view second) {
    if (auto window = objectOf(object, first, second)) {
        return readWindow(*window);
    }
    return std::nullopt;
}

RateLimitGroup readGroup(const Object& object) {
    RateLimitGroup group;
    group.allowed = object.boolean("allowed");
    group.limitReached = booleanOf(object, "limitReached", "limit_reached");
    group.primaryWindow = windowOf(object, "primary", "primary_window");
    group.secondaryWindow = windowOf(object, "secondary", "secondary_window");
    group.inlinePlanType = object.text("planType");
    return group;
}

std::optional<std::int64_t> readSummaryCount(const Object& object) {
    std::optional<std::int64_t> count = object.wholeNumber("availableCount");
    if (!count) {
        count = object.wholeNumber("available_count");
    }
    if (count && *count < 0) {
        count = 0;
    }
    return count;
}

AdditionalRateLimitWire readWireEntry(const Object& object) {
    AdditionalRateLimitWire entry;
    entry.limitName = object.text("limitName");
    entry.meteredFeature = object.text("meteredFeature");
    if (auto primary = object.object("primary")) {
        entry.primary = readWindow(*primary);
    }
    if (auto secondary = object.object("secondary")) {
        entry.secondary = readWindow(*secondary);
    }
    entry.limitReached = object.boolean("limitReached");
    return entry;
}

std::vector<AdditionalRateLimit> readKeyedMap(const Object& map) {
    std::vector<std::pair<std::string, AdditionalRateLimitWire>> entries;
    for (auto field : map.raw()) {
        std::string key(field.key);
        entries.emplace_back(key, readWireEntry(Object(field.value, map.pathOf(key))));
    }
    // Byte order of UTF-8 keys is the order of their Unicode scalars.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AdditionalRateLimit> limits;
    for (const auto& [key, entry] : entries) {
        // The main limit, already read from "rateLimits".
        if (key == "codex") {
            continue;
        }
        limits.push_back(AdditionalRateLimit{entry.limitName ? entry.limitName : std::optional(key),
                                             entry.meteredFeature, entry.asGroup()});
    }
    return limits;
}

std::vector<AdditionalRateLimit> readList(const simdjson::dom::array& list, const std::string& path) {
    std::vector<AdditionalRateLimit> limits;
    std::size_t index = 0;
    for (simdjson::dom::element item : list) {
        Object entry(item, path + "[" + std::to_string(index++) + "]");
        AdditionalRateLimit limit;
        limit.limitName = entry.text("limit_name");
        limit.meteredFeature = entry.text("metered_feature");
        if (auto group = entry.object("rate_limit")) {
            limit.rateLimit = readGroup(*group);
        }
        limits.push_back(std::move(limit));
    }
    return limits;
}

} // namespace

RateLimitGroup AdditionalRateLimitWire::asGroup() const {
    auto inWholeMinutes = [](const RateLimitWindow& window) {
        return RateLimitWindow{window.usedPercent, window.limitWindowSeconds / 60 * 60, window.resetAt};
    };
    RateLimitGroup group;
    if (primary) {
        group.primaryWindow = inWholeMinutes(*primary);
    }
    if (secondary) {
        group.secondaryWindow = inWholeMinutes(*secondary);
    }
    group.limitReached = limitReached;
    return group;
}

namespace RateLimitsPayloadDecoder {

RateLimitsPayload decode(std::string_view json) {
    simdjson::dom::parser parser;
    Object root(JSONReading::parseDocument(parser, json), "result");
    RateLimitsPayload payload;

    payload.planType = textOf(root, "planType", "plan_type");

    if (auto group = root.object("rateLimits")) {
        payload.rateLimit = readGroup(*group);
        if (payload.rateLimit->inlinePlanType) {
            payload.planType = payload.rateLimit->inlinePlanType;
        }
    } else if (auto legacy = root.object("rate_limit")) {
        payload.rateLimit = readGroup(*legacy);
    }

    if (auto map = root.member("rateLimitsByLimitId")) {
        payload.additionalRateLimits = readKeyedMap(Object(*map, root.pathOf("rateLimitsByLimitId")));
    } else if (auto list = root.array("additional_rate_limits")) {
        payload.additionalRateLimits = readList(*list, root.pathOf("additional_rate_limits"));
    }

    std::optional<std::int64_t> camelCount;
    if (auto summary = root.object("rateLimitResetCredits")) {
        camelCount = readSummaryCount(*summary);
    }
    std::optional<std::int64_t> snakeCount;
    if (auto summary = root.object("rate_limit_reset_credits")) {
        snakeCount = readSummaryCount(*summary);
    }
    payload.resetCreditsAvailable = camelCount ? camelCount : snakeCount;
    return payload;
}

} // namespace RateLimitsPayloadDecoder
} // namespace tb
