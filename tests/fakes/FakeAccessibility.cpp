#include "fakes/FakeAccessibility.h"

namespace tunewright::testing {

FakeElement& FakeElement::titled(std::string text) {
  titleAnswer = AccessRead<std::string>::of(std::move(text));
  return *this;
}

FakeElement& FakeElement::showing(std::string text) {
  valueAnswer = AccessRead<std::string>::of(std::move(text));
  return *this;
}

FakeElement& FakeElement::frame(double x, double y, double width, double height) {
  frameAnswer = AccessRead<Rect>::of(Rect{x, y, width, height});
  return *this;
}

FakeElement& FakeElement::children(std::vector<ElementRef> elements) {
  childrenAnswer = AccessRead<std::vector<ElementRef>>::of(std::move(elements));
  return *this;
}

FakeElement& FakeElement::fail(Part part, AccessStatus status) {
  switch (part) {
  case Part::role:
    roleAnswer = AccessRead<ElementRole>::without(status);
    break;
  case Part::title:
    titleAnswer = AccessRead<std::string>::without(status);
    break;
  case Part::value:
    valueAnswer = AccessRead<std::string>::without(status);
    break;
  case Part::frame:
    frameAnswer = AccessRead<Rect>::without(status);
    break;
  case Part::children:
    childrenAnswer = AccessRead<std::vector<ElementRef>>::without(status);
    break;
  }
  return *this;
}

AccessRead<ElementRole> FakeElement::role() {
  ++reads;
  return roleAnswer;
}
AccessRead<std::string> FakeElement::title() {
  ++reads;
  return titleAnswer;
}
AccessRead<std::string> FakeElement::value() {
  ++reads;
  return valueAnswer;
}
AccessRead<Rect> FakeElement::frame() {
  ++reads;
  return frameAnswer;
}
AccessRead<std::vector<ElementRef>> FakeElement::children() {
  ++reads;
  return childrenAnswer;
}

std::shared_ptr<FakeElement> fakeElement() { return std::make_shared<FakeElement>(); }

std::shared_ptr<FakeElement> fakeLabel(std::string text, double x, double y, double width, double height) {
  auto label = fakeElement();
  label->showing(std::move(text)).frame(x, y, width, height);
  label->roleAnswer = AccessRead<ElementRole>::of(ElementRole::label);
  return label;
}

std::shared_ptr<FakeElement> fakeGroup(std::vector<ElementRef> children, double x, double y, double width,
                                       double height) {
  auto group = fakeElement();
  group->frame(x, y, width, height).children(std::move(children));
  return group;
}

FakeApplication& FakeApplication::windows(std::vector<ElementRef> elements) {
  windowsAnswer = AccessRead<std::vector<ElementRef>>::of(std::move(elements));
  return *this;
}

FakeApplication& FakeApplication::focus(ElementRef window) {
  focusedAnswer = AccessRead<ElementRef>::of(std::move(window));
  return *this;
}

std::shared_ptr<FakeApplication> fakeApplication() { return std::make_shared<FakeApplication>(); }

std::shared_ptr<AccessibleApplication> FakeAccessibility::application(int32_t processIdentifier) {
  asked.push_back(processIdentifier);
  auto found = applications.find(processIdentifier);
  if (found != applications.end()) return found->second;
  return unreachableApplication(unknownStatus);
}

} // namespace tunewright::testing
