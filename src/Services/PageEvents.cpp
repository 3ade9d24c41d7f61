/*
 * Turns application events into the name and JSON payload a page receives, and forwards them from
 * the bus to a sink. The bus calls the handler made by sendToPage(), which asks pageEvent() for
 * the translation and emits it. An event that translates to nothing is not emitted, which differs
 * from one emitted without a payload.
 */
#include "Services/PageEvents.h"

#include "Models/TunewrightError.h"
#include "Services/Stream/StreamFeed.h"

#include <utility>

namespace tunewright {
namespace {

// Merges the lambdas' call operators into one overload set, so std::visit picks the lambda by the
// event's type. An event type that no lambda accepts does not compile, so a new one has to be
// dealt with here.
template <class... Cases> struct Visitor : Cases... { using Cases::operator()...; };
template <class... Cases> Visitor(Cases...) -> Visitor<Cases...>;

std::optional<std::string> encoded(const json::Value& payload) {
  try {
    return json::write(payload);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

} // namespace

std::optional<PageEvent> pageEvent(const AppEvent& event) {
  // The lambdas spell out their return type because std::visit needs the same one from each, and
  // some return only nullopt.
  return std::visit(
      Visitor{
          [](const TrackChanged& e) -> std::optional<PageEvent> {
            return PageEvent{AppEvents::trackChanged, encoded(json::toJson(e.metadata))};
          },
          [](const TrackUpdated& e) -> std::optional<PageEvent> {
            return PageEvent{AppEvents::trackUpdated, encoded(json::toJson(e.metadata))};
          },
          [](const TrackStopped& e) -> std::optional<PageEvent> {
            if (e.watcherEnded) return std::nullopt;
            return PageEvent{AppEvents::trackStopped, std::nullopt};
          },
          [](const SuggestionsReady& e) -> std::optional<PageEvent> {
            return PageEvent{AppEvents::suggestionsReady, encoded(json::toJson(e.result))};
          },
          [](const AnalysisError& e) -> std::optional<PageEvent> {
            return PageEvent{AppEvents::analysisError, encoded(json::Value(e.message))};
          },
          [](const SettingsChanged& e) -> std::optional<PageEvent> {
            if (!e.fromOutside) return std::nullopt;
            return PageEvent{AppEvents::settingsChanged, std::nullopt};
          },
          [](const PageNotice& e) -> std::optional<PageEvent> {
            return PageEvent{e.name, e.payload ? encoded(*e.payload) : std::nullopt};
          },
          [](const CoverFound& e) -> std::optional<PageEvent> {
            // `e.cover` is dereferenced unchecked, so a CoverFound event must carry a cover. The
            // payload holds its path, not the picture.
            return PageEvent{AppEvents::coverChanged, encoded({{"cover", StreamFeed::coverPath(*e.cover)}})};
          },
      },
      event);
}

EventBus::Subscription sendToPage(EventBus& bus, std::weak_ptr<EventSink> sink) {
  return bus.subscribe([sink = std::move(sink)](const AppEvent& event) {
    // The locked pointer keeps the sink alive until emit() has returned.
    auto page = sink.lock();
    if (!page) return;
    if (auto told = pageEvent(event)) page->emit(told->name, told->payloadJson);
  });
}

} // namespace tunewright
