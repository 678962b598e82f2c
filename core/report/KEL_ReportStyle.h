#pragma once
// The style sheet of the HTML reports: the page, its captions, the summary
// table and the listing table every report shares, then the rules a report
// adds for its own rows.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The rules that tell one report's page from another.
struct KEL_ReportStyle {
  const char* bodyFontSize = "0.75em";
  int cellFontRules = 1;         // td and th at 12px
  const char* listing = nullptr;  // the listing table's class; none: no rules for it
  int listingWidth = 800;         // its width in pixels
};

// Extras several reports add: the marked row of a selected entry, and the
// bar that shows a share.
inline constexpr const char* KEL_STYLE_SELECTED_ROW = "tr.selected { background: #ffffa0;}";
inline constexpr const char* KEL_STYLE_BAR =
    "div.bar { width: 10px; height: 12px; border: 1px solid #6080A0; background: #C0E0F0;}";

// The rules of `style` in their order, then `extras`.
std::vector<std::string> KEL_ReportStyleSheet(const KEL_ReportStyle& style,
                                              std::initializer_list<std::string_view> extras = {});
