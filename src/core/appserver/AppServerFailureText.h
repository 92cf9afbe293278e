#pragma once

#include <string>
#include <string_view>

namespace tb {

// What the user reads when a live Codex reading failed. The known failures of
// the app server (not signed in, not installed, too old to know the call, no
// answer in time, ended before its answer, a reply that cannot be read)
// become a sentence in the active language that says what to do; any other
// failure keeps its own description. The description itself stays in the
// developer log.
namespace AppServerFailureText {

std::string forUser(std::string_view description);

} // namespace AppServerFailureText
} // namespace tb
