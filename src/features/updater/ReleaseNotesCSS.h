#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tb {

// Turns a release-notes fragment into the complete page the update window
// shows: head, a light or dark theme, the fixed style sheet and the fixed
// script of the staggered reveal and the details toggle. Pure.
namespace ReleaseNotesCSS {

// `html` and `locale` are inserted unchanged.
std::string wrapHTML(std::string_view html, bool isDark, std::string_view locale);
// A page made by wrapHTML with the colours of the given appearance instead of
// the ones it was made with; any other page comes back unchanged.
std::string restyle(std::string_view page, bool isDark);

} // namespace ReleaseNotesCSS

// What the notes view may load: only the page it loads itself.
namespace ReleaseNotesNavigationPolicy {

enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

bool shouldAllow(NavigationType type, const std::optional<std::string>& url);

} // namespace ReleaseNotesNavigationPolicy

} // namespace tb
