/*
 * Looks up a key in a JSON object value, giving nullptr both for a non-object and for a missing
 * key.
 */
#include "core/importer/codex/JSONValue.h"

namespace tb {

const JSONValue* JSONValue::member(std::string_view key) const {
    const auto* object = objectValue();
    if (object == nullptr) {
        return nullptr;
    }
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

} // namespace tb
