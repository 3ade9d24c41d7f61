/*
 * Tells the page the desktop's light or dark preference, as a method's answer and as an event,
 * with both going through one function that records the value last told.
 */
#include "Bridge/AppearanceRelay.h"

#include "Models/Json.h"

#include <utility>

namespace tunewright {

AppearanceRelay::AppearanceRelay(std::shared_ptr<DesktopAppearance> appearance, MainQueue& queue)
    : appearance_(std::move(appearance)), queue_(queue) {}

void AppearanceRelay::start(const std::shared_ptr<WebBridge>& bridge) {
  bridge_ = bridge;
  std::weak_ptr<AppearanceRelay> weak = weak_from_this();
  bridge->addMethod(std::string(method), [weak](const nlohmann::json&) {
    auto self = weak.lock();
    return self ? self->current() : nlohmann::ordered_json{{"prefersDark", false}};
  });
  if (!appearance_) return;
  // Told on any thread; the desktop is asked again on the main thread.
  subscription_ = appearance_->subscribe([weak, &queue = queue_] {
    queue.post([weak] {
      if (auto self = weak.lock()) self->changed();
    });
  });
}

nlohmann::ordered_json AppearanceRelay::current() {
  const bool dark = appearance_ && appearance_->prefersDark();
  told_ = dark;
  return {{"prefersDark", dark}};
}

void AppearanceRelay::changed() {
  // Copied first, because current() overwrites told_. An empty told_ equals neither true nor
  // false, so the first notification is sent even when the preference is light.
  const std::optional<bool> before = told_;
  const nlohmann::ordered_json payload = current();
  if (before == payload["prefersDark"].get<bool>()) return;
  if (auto bridge = bridge_.lock()) bridge->emit(changedEvent, json::write(payload));
}

} // namespace tunewright
