#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

/// Other applications' user-interface element trees, as an accessibility
/// service exposes them: an application element per process, attribute
/// reads that give a result code and a value, and attribute writes.
/// Every call blocks until the service answers. Element handles may be used
/// from any thread, one call at a time per handle.
namespace tunewright {

/// Result codes; the values are those of the macOS accessibility interface.
enum class AXError : int32_t {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,
  invalidUIElement = -25202,
  cannotComplete = -25204,
  attributeUnsupported = -25205,
  notImplemented = -25208,
  apiDisabled = -25211, ///< the service is off or this program lacks the permission
  noValue = -25212,
};

struct AXPoint {
  double x = 0;
  double y = 0;
  bool operator==(const AXPoint&) const = default;
};

struct AXSize {
  double width = 0;
  double height = 0;
  bool operator==(const AXSize&) const = default;
};

class AXElement;
using AXElementRef = std::shared_ptr<AXElement>;

/// An attribute's value: nothing, a flag, a text, a point, a size, one element
/// or a list of elements.
using AXValue =
    std::variant<std::monostate, bool, std::string, AXPoint, AXSize, AXElementRef, std::vector<AXElementRef>>;

struct AXResult {
  AXError code = AXError::failure;
  AXValue value;
};

/// Attribute names, as the readers ask for them.
namespace ax {
inline constexpr std::string_view focusedWindow = "AXFocusedWindow"; ///< an element
inline constexpr std::string_view windows = "AXWindows";             ///< a list of elements
inline constexpr std::string_view children = "AXChildren";           ///< a list of elements
inline constexpr std::string_view title = "AXTitle";                 ///< a text
inline constexpr std::string_view value = "AXValue";                 ///< a text (for texts and labels)
inline constexpr std::string_view titleUIElement = "AXTitleUIElement";
inline constexpr std::string_view position = "AXPosition"; ///< a point: top-left corner, screen points, y down
inline constexpr std::string_view size = "AXSize";         ///< a size in points
inline constexpr std::string_view enhancedUserInterface = "AXEnhancedUserInterface"; ///< a flag (write only)
} // namespace ax

/// One element of another application's interface.
class AXElement {
public:
  virtual ~AXElement() = default;

  /// The attribute's value with `success`, or a failure code (then the value
  /// means nothing). `apiDisabled` tells that the service is off or refused.
  virtual AXResult copyAttributeValue(std::string_view attribute) = 0;

  /// Writes an attribute; services without the attribute answer a failure code.
  virtual AXError setAttributeValue(std::string_view attribute, const AXValue& value) = 0;
};

class Accessibility {
public:
  virtual ~Accessibility() = default;

  /// The application element of a process; never null. For a process the
  /// service does not know, the element's reads fail.
  virtual AXElementRef applicationElement(int32_t processIdentifier) = 0;
};

/// Typed views of a read: the value only when the code is `success` and the
/// value is present and of that kind.
std::optional<std::string> axText(const AXResult& result);
std::optional<AXPoint> axPoint(const AXResult& result);
std::optional<AXSize> axSize(const AXResult& result);
AXElementRef axElement(const AXResult& result);                              ///< null when not one element
std::optional<std::vector<AXElementRef>> axElements(const AXResult& result); ///< null entries dropped

} // namespace tunewright
