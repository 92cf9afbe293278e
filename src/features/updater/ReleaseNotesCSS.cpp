/*
 * Builds the release-notes page as a single string. The head carries the locale as the page
 * language, then a style block that opens with the light or dark variable block and continues with
 * the shared style sheet. The fragment goes in the body, and the reveal script comes last. restyle
 * swaps only the variable block in place, finding it by the exact text wrapHTML wrote after
 * "<style>\n". The navigation policy refuses every load except an "other" load with no URL or
 * about:blank.
 */
#include "features/updater/ReleaseNotesCSS.h"

namespace tb {

namespace {

// restyle tells which theme a page carries by matching these blocks' full text, so an edit to
// either block changes which pages it recognises.
constexpr std::string_view lightTheme = R"(:root {
  --tb-text: #1d1d1f;
  --tb-secondary: #6e6e73;
  --tb-accent: #007AFF;
  --tb-border: #d2d2d7;
  --tb-code-bg: #f5f5f7;
})";

constexpr std::string_view darkTheme = R"(:root {
  --tb-text: #f5f5f7;
  --tb-secondary: #98989d;
  --tb-accent: #0A84FF;
  --tb-border: #38383a;
  --tb-code-bg: #2c2c2e;
})";

// List items and headings start transparent and offset; the script reveals them by adding
// "visible". Under reduced motion they show at once with no transition.
constexpr std::string_view styleSheet = R"(* { margin: 0; padding: 0; box-sizing: border-box; }
body {
  font-family: -apple-system, BlinkMacSystemFont, "SF Pro Text", "Helvetica Neue", sans-serif;
  font-size: 13px;
  line-height: 1.55;
  color: var(--tb-text);
  background: transparent;
  -webkit-font-smoothing: antialiased;
}
.release-summary ul { list-style: none; padding: 0; }
.release-summary li {
  padding: 6px 0 6px 20px;
  position: relative;
  opacity: 0;
  transform: translateY(10px);
  transition: opacity 0.35s ease-out, transform 0.35s ease-out;
}
.release-summary li.visible { opacity: 1; transform: translateY(0); }
.release-summary li::before {
  content: "";
  position: absolute;
  left: 2px;
  top: 12px;
  width: 6px;
  height: 6px;
  border-radius: 50%;
  background: var(--tb-accent);
}
.details-toggle {
  display: inline-block;
  margin-top: 10px;
  padding: 4px 0;
  border: none;
  background: none;
  color: var(--tb-accent);
  font-size: 12px;
  font-family: inherit;
  cursor: pointer;
  -webkit-appearance: none;
}
.details-toggle:hover { text-decoration: underline; }
.details-toggle .arrow { display: inline-block; transition: transform 0.2s ease; }
.details-toggle.expanded .arrow { transform: rotate(180deg); }
.release-details {
  display: none;
  margin-top: 10px;
  padding-top: 10px;
  border-top: 1px solid var(--tb-border);
}
.release-details.visible-section { display: block; }
.release-details h3 {
  font-size: 12px;
  font-weight: 600;
  color: var(--tb-secondary);
  text-transform: uppercase;
  letter-spacing: 0.3px;
  margin-top: 12px;
  margin-bottom: 4px;
  opacity: 0;
  transform: translateX(-6px);
  transition: opacity 0.3s ease-out, transform 0.3s ease-out;
}
.release-details h3.visible { opacity: 1; transform: translateX(0); }
.release-details ul { list-style: none; padding: 0; }
.release-details li {
  padding: 3px 0 3px 16px;
  position: relative;
  font-size: 12px;
  color: var(--tb-secondary);
  opacity: 0;
  transform: translateY(8px);
  transition: opacity 0.3s ease-out, transform 0.3s ease-out;
}
.release-details li.visible { opacity: 1; transform: translateY(0); }
.release-details li::before {
  content: "";
  position: absolute;
  left: 2px;
  top: 9px;
  width: 4px;
  height: 4px;
  border-radius: 50%;
  background: var(--tb-border);
}
b { font-weight: 600; }
code {
  font-family: "SF Mono", "Menlo", "Monaco", monospace;
  font-size: 11.5px;
  background: var(--tb-code-bg);
  padding: 1px 4px;
  border-radius: 3px;
}
@media (prefers-reduced-motion: reduce) {
  .release-summary li, .release-details li, .release-details h3 {
    opacity: 1;
    transform: none;
    transition: none;
  }
})";

// Summary items get a delay of 70 ms per index and are revealed after 30 ms; for example, the
// third item waits 140 ms. Detail items and headings are revealed once each, when 10% of one
// scrolls into view. The toggle shows or hides the details and swaps its label between the
// data-show and data-hide attributes.
constexpr std::string_view script = R"((function () {
  var STEP = 70;
  var summary = document.querySelectorAll('.release-summary li');
  summary.forEach(function (item, i) {
    item.style.transitionDelay = (i * STEP) + 'ms';
    setTimeout(function () { item.classList.add('visible'); }, 30);
  });
  var observer = new IntersectionObserver(function (entries) {
    entries.forEach(function (entry) {
      if (!entry.isIntersecting) { return; }
      var el = entry.target;
      var index = Array.prototype.indexOf.call(el.parentNode.children, el);
      el.style.transitionDelay = (index * STEP) + 'ms';
      el.classList.add('visible');
      observer.unobserve(el);
    });
  }, { threshold: 0.1 });
  document.querySelectorAll('.release-details li, .release-details h3').forEach(function (el) {
    observer.observe(el);
  });
  var toggle = document.querySelector('.details-toggle');
  var details = document.querySelector('.release-details');
  if (!toggle || !details) { return; }
  var showLabel = toggle.getAttribute('data-show');
  var hideLabel = toggle.getAttribute('data-hide');
  toggle.addEventListener('click', function () {
    if (details.classList.contains('visible-section')) {
      details.classList.remove('visible-section');
      toggle.classList.remove('expanded');
      toggle.innerHTML = showLabel + ' <span class="arrow">&#x25BE;</span>';
      return;
    }
    details.classList.add('visible-section');
    toggle.classList.add('expanded');
    toggle.innerHTML = hideLabel + ' <span class="arrow">&#x25BE;</span>';
    details.querySelectorAll('li, h3').forEach(function (el, i) {
      el.style.transitionDelay = (i * STEP) + 'ms';
      setTimeout(function () { el.classList.add('visible'); }, 30);
    });
  });
})();)";

} // namespace

namespace ReleaseNotesCSS {

std::string wrapHTML(std::string_view html, bool isDark, std::string_view locale) {
    std::string page;
    // The extra 512 bytes are headroom for the fixed markup and the theme block; the string simply
    // grows if that is too little.
    page.reserve(html.size() + styleSheet.size() + script.size() + 512);
    page += "<!DOCTYPE html>\n";
    page += "<html lang=\"";
    // The locale is inserted unescaped into the attribute.
    page += locale;
    page += "\">\n";
    page += "<head>\n";
    page += "<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<style>\n";
    page += isDark ? darkTheme : lightTheme;
    page += "\n\n";
    page += styleSheet;
    page += "\n</style>\n</head>\n<body>\n";
    page += html;
    page += "\n<script>\n";
    page += script;
    page += "\n</script>\n</body>\n</html>";
    return page;
}

std::string restyle(std::string_view page, bool isDark) {
    const std::string_view from = isDark ? lightTheme : darkTheme;
    std::string restyled(page);
    // The search looks for the opposite theme, so a page that already carries the wanted theme, or
    // any other text, finds no match and is returned as a copy.
    const std::size_t at = restyled.find(std::string("<style>\n") + std::string(from));
    if (at != std::string::npos) {
        // "<style>\n" is 8 characters, so at + 8 is where the theme block starts. Example: a light
        // page restyled dark has exactly lightTheme's length replaced by darkTheme.
        restyled.replace(at + 8, from.size(), isDark ? darkTheme : lightTheme);
    }
    return restyled;
}

} // namespace ReleaseNotesCSS

namespace ReleaseNotesNavigationPolicy {

bool shouldAllow(NavigationType type, const std::optional<std::string>& url) {
    // Link clicks, form submissions, back/forward moves and reloads are refused whatever their
    // URL.
    return type == NavigationType::other && (!url || *url == "about:blank");
}

} // namespace ReleaseNotesNavigationPolicy

} // namespace tb
