#pragma once

#include "Platform/Accessibility.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tunewright::testing {

/// An element whose attributes a test sets; an attribute it did not set
/// answers `attributeUnsupported`. Writes are recorded, reads counted.
class FakeElement : public AXElement {
public:
  std::map<std::string, AXResult, std::less<>> attributes;
  std::vector<std::pair<std::string, AXValue>> writes;
  int reads = 0;

  FakeElement& set(std::string_view attribute, AXValue value);
  FakeElement& fail(std::string_view attribute, AXError code);
  FakeElement& frame(double x, double y, double width, double height);
  FakeElement& children(std::vector<AXElementRef> elements);

  AXResult copyAttributeValue(std::string_view attribute) override;
  AXError setAttributeValue(std::string_view attribute, const AXValue& value) override;
};

std::shared_ptr<FakeElement> fakeElement();
/// A label: its text as AXValue and a frame.
std::shared_ptr<FakeElement> fakeLabel(std::string text, double x, double y, double width, double height);
/// A group with a frame and children.
std::shared_ptr<FakeElement> fakeGroup(std::vector<AXElementRef> children, double x = 0, double y = 0, double width = 0,
                                       double height = 0);

/// Maps process ids to application elements; an unknown id gives an element
/// whose every read fails with `unknownCode`.
class FakeAccessibility : public Accessibility {
public:
  std::map<int32_t, AXElementRef> applications;
  AXError unknownCode = AXError::cannotComplete;
  std::vector<int32_t> asked;

  AXElementRef applicationElement(int32_t processIdentifier) override;
};

} // namespace tunewright::testing
