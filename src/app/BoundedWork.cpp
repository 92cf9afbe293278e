/*
 * Builds the message once: "scan" and 15 give "scan timed out after 15s".
 */
#include "app/BoundedWork.h"

namespace tb {

BoundedWorkTimeoutError::BoundedWorkTimeoutError(std::string context, std::int64_t seconds)
    : context_(std::move(context)), seconds_(seconds) {
    description_ = context_;
    description_ += " timed out after ";
    description_ += std::to_string(seconds_);
    description_ += "s";
}

} // namespace tb
