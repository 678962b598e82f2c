/*
 * Builds the style sheet as a list of rule strings, with the cell font rules and the listing
 * table's rules present only when the style asks for them. The order matters: where two rules are
 * equally specific the later one wins, so an extra can override what stands before it.
 */
#include "core/report/KEL_ReportStyle.h"

std::vector<std::string> KEL_ReportStyleSheet(const KEL_ReportStyle& style,
                                              std::initializer_list<std::string_view> extras) {
  std::vector<std::string> rules;
  rules.push_back(std::string("body { margin: 0; padding: 0; background-color: #FFFFFF; "
                              "font-family: verdana, arial; font-size: ") +
                  style.bodyFontSize + "; }");
  if (style.cellFontRules) {
    rules.emplace_back("td { font-size: 12px; }");
    rules.emplace_back("th { font-size: 12px; }");
  }
  rules.emplace_back("a { color: #305070; font-weight: bold;}");
  rules.emplace_back(
      "div.caption { width: 800px; font-size: 1.1em; font-weight: bold; margin-top: 20px; "
      "margin-bottom: 20px;}");
  rules.emplace_back(
      "table.summary { width: 360px; border: 1px solid #c0c0c0; background: #f0f0f0; "
      "margin-bottom: 10px;}");
  rules.emplace_back("table.summary td { padding: 2px 20px; text-align: left;}");
  if (style.listing) {
    // The class name becomes part of three selectors: "files" with width 800 starts the first rule
    // as "table.files { width: 800px;". A null listing must skip this block, since it cannot be
    // joined to a string.
    const std::string table = std::string("table.") + style.listing;
    rules.push_back(table + " { width: " + std::to_string(style.listingWidth) +
                    "px; border: 1px solid #c0c0c0; background: #ffffff; margin-bottom: 10px;}");
    rules.push_back(table +
                    " th { padding: 10px 10px; color: #202020; background: #f0f0f0; "
                    "text-align: left;}");
    rules.push_back(table + " td { padding: 2px 10px; color: #202020; text-align: left; }");
  }
  for (std::string_view extra : extras) rules.emplace_back(extra);
  return rules;
}
