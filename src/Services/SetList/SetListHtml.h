#pragma once

#include "Services/SetList/SetListStore.h"

#include <string>
#include <vector>

/// The set list as one HTML page to share: per night its chart (time across,
/// each track a bar in its key's hue with its name as a tooltip, the tempo as
/// a line, gaps where nothing was on air), the key path and the list. Self-
/// contained: styles inline, no script, and a content security policy that
/// lets the page load nothing at all. Every text from outside is escaped.
namespace tunewright::SetListHtml {

std::string page(const std::vector<Night>& nights);

/// `s` with &, <, >, " and ' as entities, control characters as U+FFFD.
std::string escaped(std::string_view s);

} // namespace tunewright::SetListHtml
