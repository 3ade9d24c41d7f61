#pragma once

#include "Bridge/EventSink.h"
#include "Services/EventBus.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tunewright {

/// An event as the page, `watch`'s standard output and the stream feed get
/// it: its name and its payload as compact JSON (none stands for null).
struct PageEvent {
  std::string_view name;
  std::optional<std::string> payloadJson;
};

/// What the page is told of `event`: track-changed and track-updated with
/// the track as the page shows it, track-stopped (not when the watcher ended
/// it), suggestions-ready, analysis-error with its message, settings-changed
/// without payload (only for a change from outside), a notice as it is
/// named, cover-changed with the cover's path on the local server. A payload that cannot be encoded is sent as null.
std::optional<PageEvent> pageEvent(const AppEvent& event);

/// Sends what the page is told of every event to `sink`, held weakly: once
/// it is gone events are dropped.
[[nodiscard]] EventBus::Subscription sendToPage(EventBus& bus, std::weak_ptr<EventSink> sink);

} // namespace tunewright
