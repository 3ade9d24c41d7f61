/*
 * Narrows raw accessibility reads to typed values: each view goes through one template that checks
 * the result code before looking at the variant, and hands back a copy.
 */
#include "Platform/Accessibility.h"

namespace tunewright {
namespace {

template <typename T> std::optional<T> valueOf(const AXResult& result) {
  if (result.code != AXError::success) return std::nullopt;
  if (const T* value = std::get_if<T>(&result.value)) return *value;
  return std::nullopt;
}

} // namespace

std::optional<std::string> axText(const AXResult& result) { return valueOf<std::string>(result); }
std::optional<AXPoint> axPoint(const AXResult& result) { return valueOf<AXPoint>(result); }
std::optional<AXSize> axSize(const AXResult& result) { return valueOf<AXSize>(result); }

// A failed read and a successful one holding a null handle both come out as null.
AXElementRef axElement(const AXResult& result) { return valueOf<AXElementRef>(result).value_or(nullptr); }

std::optional<std::vector<AXElementRef>> axElements(const AXResult& result) {
  auto elements = valueOf<std::vector<AXElementRef>>(result);
  if (!elements) return std::nullopt;
  // A list left empty here still differs from nullopt, which means no list was read.
  std::erase(*elements, nullptr);
  return elements;
}

} // namespace tunewright
