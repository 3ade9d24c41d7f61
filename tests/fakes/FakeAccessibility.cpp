/*
 * Answers accessibility calls from a map of prepared results, so tests can build an element tree
 * without a running application. The setters return the element for chaining, and the helper
 * functions use them to make labels and groups. FakeAccessibility hands out these elements by
 * process id.
 */
#include "fakes/FakeAccessibility.h"

namespace tunewright::testing {

// Replaces an earlier answer for the attribute, including one set by fail().
FakeElement& FakeElement::set(std::string_view attribute, AXValue value) {
  attributes[std::string(attribute)] = AXResult{AXError::success, std::move(value)};
  return *this;
}

FakeElement& FakeElement::fail(std::string_view attribute, AXError code) {
  attributes[std::string(attribute)] = AXResult{code, {}};
  return *this;
}

FakeElement& FakeElement::frame(double x, double y, double width, double height) {
  set(ax::position, AXPoint{x, y});
  return set(ax::size, AXSize{width, height});
}

FakeElement& FakeElement::children(std::vector<AXElementRef> elements) {
  return set(ax::children, std::move(elements));
}

AXResult FakeElement::copyAttributeValue(std::string_view attribute) {
  // Counted before the lookup, so reads of unset attributes count too.
  ++reads;
  auto found = attributes.find(attribute);
  if (found == attributes.end()) return AXResult{AXError::attributeUnsupported, {}};
  return found->second;
}

AXError FakeElement::setAttributeValue(std::string_view attribute, const AXValue& value) {
  // The write is logged but leaves `attributes` alone: a later read still gives the prepared
  // value.
  writes.emplace_back(std::string(attribute), value);
  return AXError::success;
}

std::shared_ptr<FakeElement> fakeElement() { return std::make_shared<FakeElement>(); }

std::shared_ptr<FakeElement> fakeLabel(std::string text, double x, double y, double width, double height) {
  auto label = fakeElement();
  label->set(ax::value, std::move(text)).frame(x, y, width, height);
  return label;
}

std::shared_ptr<FakeElement> fakeGroup(std::vector<AXElementRef> children, double x, double y, double width,
                                       double height) {
  auto group = fakeElement();
  group->frame(x, y, width, height).children(std::move(children));
  return group;
}

namespace {

class UnreachableElement : public AXElement {
public:
  explicit UnreachableElement(AXError code) : code_(code) {}
  AXResult copyAttributeValue(std::string_view) override { return AXResult{code_, {}}; }
  AXError setAttributeValue(std::string_view, const AXValue&) override { return code_; }

private:
  AXError code_;
};

} // namespace

// Unknown ids are recorded in `asked` as well. Each gets a new element that copies `unknownCode`,
// so changing the code later does not affect elements already handed out.
AXElementRef FakeAccessibility::applicationElement(int32_t processIdentifier) {
  asked.push_back(processIdentifier);
  auto found = applications.find(processIdentifier);
  if (found != applications.end()) return found->second;
  return std::make_shared<UnreachableElement>(unknownCode);
}

} // namespace tunewright::testing
