/*
 * Answers reads without asking any service: the factory puts a fixed status into a private class,
 * whose reads return it with an empty list or a null window.
 */
#include "Platform/Accessibility.h"

namespace tunewright {
namespace {

class Unreachable final : public AccessibleApplication {
public:
  explicit Unreachable(AccessStatus status) : status_(status) {}
  AccessRead<std::vector<ElementRef>> windows() override {
    return AccessRead<std::vector<ElementRef>>::without(status_);
  }
  AccessRead<ElementRef> focusedWindow() override { return AccessRead<ElementRef>::without(status_); }

private:
  AccessStatus status_;
};

} // namespace

// `status` must not be `answered`, or focusedWindow() would present a null pointer as a window.
std::shared_ptr<AccessibleApplication> unreachableApplication(AccessStatus status) {
  return std::make_shared<Unreachable>(status);
}

} // namespace tunewright
