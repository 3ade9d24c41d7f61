#include "Services/EventBus.h"

#include "Platform/SystemLog.h"

#include <exception>
#include <utility>

namespace tunewright {

EventBus::Subscription& EventBus::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

void EventBus::Subscription::reset() {
  if (!slot_) return;
  // A delivery under way may hold the slot a moment longer: it calls it no more.
  slot_->joined = false;
  slot_.reset();
}

EventBus::Subscription EventBus::subscribe(Handler handler) {
  auto slot = std::make_shared<Subscription::Slot>(Subscription::Slot{std::move(handler)});
  std::erase_if(slots_, [](const auto& kept) { return kept.expired(); });
  slots_.push_back(slot);
  return Subscription(std::move(slot));
}

void EventBus::publish(AppEvent event) {
  waiting_.push_back(std::move(event));
  if (delivering_) return;
  delivering_ = true;
  while (!waiting_.empty()) {
    const AppEvent current = std::move(waiting_.front());
    waiting_.pop_front();
    // Those who join during this delivery hear the next event, not this one.
    const auto listening = slots_;
    for (const auto& weak : listening) {
      const auto slot = weak.lock();
      if (!slot || !slot->joined || !slot->handler) continue;
      try {
        slot->handler(current);
      } catch (const std::exception& error) {
        SystemLog::line(std::string("Tunewright: a listener failed on an event: ") + error.what());
      } catch (...) {
        SystemLog::line("Tunewright: a listener failed on an event with an unknown error");
      }
    }
  }
  delivering_ = false;
}

} // namespace tunewright
