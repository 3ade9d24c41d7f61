#pragma once

#include "Platform/Accessibility.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tunewright::testing {

/// An element whose answers a test sets; a part it did not set answers
/// `none`. Reads are counted.
class FakeElement : public AccessibleElement {
public:
  enum class Part { role, title, value, frame, children };

  AccessRead<ElementRole> roleAnswer = AccessRead<ElementRole>::of(ElementRole::other);
  AccessRead<std::string> titleAnswer = AccessRead<std::string>::without(AccessStatus::none);
  AccessRead<std::string> valueAnswer = AccessRead<std::string>::without(AccessStatus::none);
  AccessRead<Rect> frameAnswer = AccessRead<Rect>::without(AccessStatus::none);
  AccessRead<std::vector<ElementRef>> childrenAnswer = AccessRead<std::vector<ElementRef>>::without(AccessStatus::none);
  int reads = 0;

  FakeElement& titled(std::string text);
  FakeElement& showing(std::string text); ///< the value
  FakeElement& frame(double x, double y, double width, double height);
  FakeElement& children(std::vector<ElementRef> elements);
  /// That part's read ends with `status` (anything but `answered`).
  FakeElement& fail(Part part, AccessStatus status);

  AccessRead<ElementRole> role() override;
  AccessRead<std::string> title() override;
  AccessRead<std::string> value() override;
  AccessRead<Rect> frame() override;
  AccessRead<std::vector<ElementRef>> children() override;
};

std::shared_ptr<FakeElement> fakeElement();
/// A label: its text as the value and a frame.
std::shared_ptr<FakeElement> fakeLabel(std::string text, double x, double y, double width, double height);
/// A group with a frame and children.
std::shared_ptr<FakeElement> fakeGroup(std::vector<ElementRef> children, double x = 0, double y = 0, double width = 0,
                                       double height = 0);

/// An application whose window answers a test sets; unset, both are `none`.
class FakeApplication : public AccessibleApplication {
public:
  AccessRead<std::vector<ElementRef>> windowsAnswer = AccessRead<std::vector<ElementRef>>::without(AccessStatus::none);
  AccessRead<ElementRef> focusedAnswer = AccessRead<ElementRef>::without(AccessStatus::none);

  FakeApplication& windows(std::vector<ElementRef> elements);
  FakeApplication& focus(ElementRef window);

  AccessRead<std::vector<ElementRef>> windows() override { return windowsAnswer; }
  AccessRead<ElementRef> focusedWindow() override { return focusedAnswer; }
};

std::shared_ptr<FakeApplication> fakeApplication();

/// Maps process ids to applications; an unknown id gives an application
/// whose every read ends with `unknownStatus`.
class FakeAccessibility : public Accessibility {
public:
  std::map<int32_t, std::shared_ptr<AccessibleApplication>> applications;
  AccessStatus unknownStatus = AccessStatus::failed;
  std::vector<int32_t> asked;

  std::shared_ptr<AccessibleApplication> application(int32_t processIdentifier) override;
};

} // namespace tunewright::testing
