/*
 * Builds the built-in price catalogue. base() holds the hand-written rows. fastVariants() and
 * flexVariants() derive tier rows by copying a base row and scaling its four prices by the
 * multiplier from CodexFastMode or CodexFlexMode. entries() joins all three. Each table is built
 * once on its first call and never freed, and the variant tables call base(), so the base rows
 * always exist before any variant is derived.
 */
#include "core/pricing/PricingSeed.h"

#include "core/pricing/CodexFastMode.h"
#include "core/pricing/CodexFlexMode.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

namespace tb::PricingSeed {
namespace {

constexpr std::string_view legacyFallbackNote = "Used for sessions that lack turn_context model metadata.";
constexpr std::string_view sparkNote = "No public Spark API price was found. Using GPT-5.3 Codex pricing.";
constexpr std::string_view listPriceNote =
    "Seeded from public list price; refresh from LiteLLM for authoritative values.";

const std::string openAIPricing = "https://openai.com/api/pricing/";
const std::string openAIDocsPricing = "https://developers.openai.com/api/docs/pricing";
const std::string openAIFlexPricing = "https://developers.openai.com/api/docs/pricing?latest-pricing=flex";
const std::string anthropicPricing = "https://www.anthropic.com/pricing";
const std::string glmPricing = "https://docs.z.ai/guides/overview/pricing";

// Appends the model name to the models documentation path.
std::string openAIDocsModel(std::string_view name) {
    return "https://developers.openai.com/api/docs/models/" + std::string(name);
}

std::string openAIPlatformModel(std::string_view name) {
    return "https://platform.openai.com/docs/models/" + std::string(name);
}

// A base row; its effective model is itself unless it borrows another's prices.
PricingEntry row(std::string modelId, std::string displayName, double input, double cached, double output,
                 double cacheCreation, bool official, std::optional<std::string_view> note,
                 std::string source, std::optional<std::string> borrowedFrom = std::nullopt) {
    PricingEntry entry;
    // Must run before the next line moves modelId away; otherwise value_or would copy a moved-from
    // string.
    entry.effectiveModelId = borrowedFrom.value_or(modelId);
    entry.modelId = std::move(modelId);
    entry.displayName = std::move(displayName);
    entry.inputPricePerMillion = input;
    entry.cachedInputPricePerMillion = cached;
    entry.outputPricePerMillion = output;
    entry.cacheCreationPricePerMillion = cacheCreation;
    entry.isOfficial = official;
    // Rows given no note keep an absent note rather than an empty string.
    if (note) {
        entry.note = std::string(*note);
    }
    entry.sourceUrl = std::move(source);
    return entry;
}

// Rows keep this order in entries(). Each multiplier's model id must appear here, or that tier row
// is silently not made. As listed, all 5 fast and 7 flex models are present, giving 26 base rows
// and 38 rows in all.
std::vector<PricingEntry> buildBase() {
    const auto none = std::nullopt;
    return {
        row("gpt-5", "GPT-5 (legacy fallback)", 1.25, 0.125, 10, 0, true, legacyFallbackNote, openAIPricing),
        row("gpt-5.6-sol", "GPT-5.6 Sol", 5, 0.5, 30, 0, true, none, openAIDocsPricing),
        row("gpt-5.6-terra", "GPT-5.6 Terra", 2.5, 0.25, 15, 0, true, none, openAIDocsPricing),
        row("gpt-5.6-luna", "GPT-5.6 Luna", 1, 0.1, 6, 0, true, none, openAIDocsPricing),
        row("gpt-5.5", "GPT-5.5", 5, 0.5, 30, 0, true, none, openAIPricing),
        row("gpt-5.4", "GPT-5.4", 2.5, 0.25, 15, 0, true, none, openAIDocsModel("gpt-5.4")),
        row("gpt-5.4-mini", "GPT-5.4 Mini", 0.75, 0.075, 4.5, 0, true, none, openAIDocsModel("gpt-5.4-mini")),
        row("gpt-5.4-nano", "GPT-5.4 Nano", 0.2, 0.02, 1.25, 0, true, none, openAIPricing),
        row("gpt-5.3-codex", "GPT-5.3 Codex", 1.75, 0.175, 14, 0, true, none,
            openAIDocsModel("gpt-5.3-codex")),
        row("gpt-5.3-codex-spark", "GPT-5.3 Codex Spark", 1.75, 0.175, 14, 0, false, sparkNote,
            openAIDocsModel("gpt-5.3-codex"), "gpt-5.3-codex"),
        row("gpt-5.2", "GPT-5.2", 1.75, 0.175, 14, 0, true, none, openAIPlatformModel("gpt-5.2-codex")),
        row("gpt-5.2-codex", "GPT-5.2 Codex", 1.75, 0.175, 14, 0, true, none,
            openAIPlatformModel("gpt-5.2-codex")),
        row("gpt-5-codex", "GPT-5 Codex", 1.25, 0.125, 10, 0, true, none, openAIPlatformModel("gpt-5-codex")),
        row("gpt-5.1-codex-max", "GPT-5.1 Codex Max", 1.25, 0.125, 10, 0, true, none,
            openAIPlatformModel("gpt-5.1-codex-max")),
        row("gpt-5.1-codex", "GPT-5.1 Codex", 1.25, 0.125, 10, 0, true, none,
            openAIPlatformModel("gpt-5.1-codex")),
        row("gpt-5.1-codex-mini", "GPT-5.1 Codex Mini", 0.25, 0.025, 2, 0, true, none,
            openAIPlatformModel("gpt-5.1-codex-mini")),
        row("claude-fable-5", "Claude Fable 5", 10, 1, 50, 12.5, false, listPriceNote, anthropicPricing),
        row("claude-opus-4-8", "Claude Opus 4.8", 5, 0.5, 25, 6.25, false, listPriceNote, anthropicPricing),
        row("claude-opus-4-7", "Claude Opus 4.7", 5, 0.5, 25, 6.25, false, listPriceNote, anthropicPricing),
        row("claude-opus-4-6", "Claude Opus 4.6", 5, 0.5, 25, 6.25, false, listPriceNote, anthropicPricing),
        row("claude-opus-4-5-20251101", "Claude Opus 4.5", 5, 0.5, 25, 6.25, false, listPriceNote,
            anthropicPricing),
        row("claude-sonnet-4-6", "Claude Sonnet 4.6", 3, 0.3, 15, 3.75, false, listPriceNote,
            anthropicPricing),
        row("claude-sonnet-4-5-20250929", "Claude Sonnet 4.5", 3, 0.3, 15, 3.75, false, listPriceNote,
            anthropicPricing),
        row("claude-haiku-4-5-20251001", "Claude Haiku 4.5", 1, 0.1, 5, 1.25, false, listPriceNote,
            anthropicPricing),
        row("glm-5.1", "GLM-5.1", 1.4, 0.26, 4.4, 0, true, none, glmPricing),
        row("glm-4.7", "GLM-4.7", 0.6, 0.11, 2.2, 0, true, none, glmPricing),
    };
}

// The note of a variant is notePrefix, then the multiplier as multiplierText prints it, then
// noteSuffix.
struct TierShape {
    std::string idSuffix;
    std::string nameSuffix;
    std::string notePrefix;
    std::string noteSuffix;
    std::optional<std::string> sourceUrl; // absent: the base row's
};

std::vector<PricingEntry> buildVariants(const std::map<std::string, double>& multipliers,
                                        const TierShape& shape) {
    std::vector<PricingEntry> variants;
    for (const auto& [modelId, multiplier] : multipliers) {
        // A linear search of the base table is made for each multiplier.
        const auto& rows = base();
        auto found = std::find_if(rows.begin(), rows.end(),
                                  [&](const PricingEntry& e) { return e.modelId == modelId; });
        if (found == rows.end()) {
            continue;
        }
        // The copy keeps the base row's effectiveModelId, so a row such as gpt-5.4-fast still
        // names gpt-5.4. It also keeps the base source URL unless the shape gives one.
        PricingEntry variant = *found;
        variant.modelId = found->modelId + shape.idSuffix;
        variant.displayName = found->displayName + shape.nameSuffix;
        // Example: gpt-5.5 under the fast multiplier 2.5 gives input 5 × 2.5 = 12.5, cached 1.25,
        // output 75 and cache creation 0.
        variant.inputPricePerMillion = found->inputPricePerMillion * multiplier;
        variant.cachedInputPricePerMillion = found->cachedInputPricePerMillion * multiplier;
        variant.outputPricePerMillion = found->outputPricePerMillion * multiplier;
        variant.cacheCreationPricePerMillion = found->cacheCreationPricePerMillion * multiplier;
        // Derived rows are never marked official, whatever the base row says.
        variant.isOfficial = false;
        // Example: a multiplier of 2.0 prints as "2.0", so the note reads "Codex Fast-Mode tier (=
        // 2.0× standard). …".
        variant.note = shape.notePrefix + multiplierText(multiplier) + shape.noteSuffix;
        if (shape.sourceUrl) {
            variant.sourceUrl = *shape.sourceUrl;
        }
        variants.push_back(std::move(variant));
    }
    // Sorting by the final id fixes each tier's order, independent of the map's iteration order.
    std::sort(variants.begin(), variants.end(),
              [](const PricingEntry& a, const PricingEntry& b) { return a.modelId < b.modelId; });
    return variants;
}

} // namespace

std::string multiplierText(double multiplier) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, multiplier);
    if (error != std::errc{}) {
        return "0.0";
    }
    std::string text(buffer, end);
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// The tables are never destroyed: an import may still price a turn while
// the process ends.
const std::vector<PricingEntry>& base() {
    // Built on the first call; the pointer is never deleted, so the table outlives static
    // destruction.
    static const auto* const rows = new std::vector<PricingEntry>(buildBase());
    return *rows;
}

const std::vector<PricingEntry>& fastVariants() {
    // No source override is given, so fast rows keep their base row's source URL.
    static const auto* const rows = new std::vector<PricingEntry>(buildVariants(
        CodexFastMode::multipliers(), {"-fast", " (Fast)", "Codex Fast-Mode tier (= ",
                                       "\u00d7 standard). Synthetic row used for turns recorded as "
                                       "Priority.",
                                       std::nullopt}));
    return *rows;
}

const std::vector<PricingEntry>& flexVariants() {
    // Flex rows take the flex pricing page as their source instead of the base row's.
    static const auto* const rows = new std::vector<PricingEntry>(buildVariants(
        CodexFlexMode::multipliers(),
        {"-flex", " (Flex)", "Codex Flex tier (= ",
         "\u00d7 standard). Synthetic row selected by recorded flex preference.", openAIFlexPricing}));
    return *rows;
}

const std::vector<PricingEntry>& entries() {
    // The rows run in this order: all base rows, then the fast rows sorted by id, then the flex
    // rows sorted by id.
    static const auto* const rows = [] {
        auto* all = new std::vector<PricingEntry>(base());
        all->insert(all->end(), fastVariants().begin(), fastVariants().end());
        all->insert(all->end(), flexVariants().begin(), flexVariants().end());
        return all;
    }();
    return *rows;
}

} // namespace tb::PricingSeed
