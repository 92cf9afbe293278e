#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tb {

// Small integer ids for the few distinct texts of a column, so that the
// per-row work of a large read hashes a text once and keys its sums by
// integers.
class TextInterner {
public:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    // `null` is the id of an absent value.
    static constexpr int null = 0;

    TextInterner() { texts_.emplace_back(); }

    int id(std::optional<std::string_view> text) {
        if (!text) {
            return null;
        }
        // Rows come in runs of one session, provider and model.
        if (last_ != null && *text == texts_[static_cast<std::size_t>(last_)]) {
            return last_;
        }
        if (const auto found = ids_.find(*text); found != ids_.end()) {
            last_ = found->second;
            return last_;
        }
        last_ = static_cast<int>(texts_.size());
        texts_.emplace_back(*text);
        ids_.emplace(std::string(*text), last_);
        return last_;
    }

    std::optional<std::string_view> text(int id) const {
        if (id == null) {
            return std::nullopt;
        }
        return texts_[static_cast<std::size_t>(id)];
    }

    std::size_t size() const { return texts_.size(); }

private:
    std::unordered_map<std::string, int, Hash, std::equal_to<>> ids_;
    std::vector<std::string> texts_;
    int last_ = null;
};

} // namespace tb
