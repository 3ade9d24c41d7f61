#pragma once

#include "Platform/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// Other applications' user-interface element trees, as the desktop's
/// accessibility service exposes them: per process an application with its
/// windows, each window a tree of elements with a role, a title, a value, a
/// frame on screen and children. Every read blocks until the service answers
/// and says how it went. Handles may be used from any thread, one call at a
/// time per handle.
namespace tunewright {

/// How the service answered one read.
enum class AccessStatus {
  answered, ///< the value is the element's
  none,     ///< the element has no such thing (no focused window, no text, no frame)
  failed,   ///< no answer: the application did not answer, is gone, or the service does not know it
  refused,  ///< the service is off, or this program lacks the permission to ask it
};

/// One read's answer; `value` is the default value unless `status` is `answered`.
template <typename T> struct AccessRead {
  AccessStatus status = AccessStatus::failed;
  T value{};

  bool answered() const { return status == AccessStatus::answered; }
  static AccessRead of(T value) { return {AccessStatus::answered, std::move(value)}; }
  static AccessRead without(AccessStatus status) { return {status, T{}}; }
};

/// What an element is, as far as the readers care.
enum class ElementRole { window, dialog, label, text, other };

class AccessibleElement;
using ElementRef = std::shared_ptr<AccessibleElement>;

/// One element of another application's interface.
class AccessibleElement {
public:
  virtual ~AccessibleElement() = default;

  virtual AccessRead<ElementRole> role() = 0;
  /// The element's name for people (a window's title, a button's caption).
  virtual AccessRead<std::string> title() = 0;
  /// The text it shows or holds (a label's or a text field's text).
  virtual AccessRead<std::string> value() = 0;
  /// Where it is: the top-left corner in screen coordinates (y down) and its size.
  virtual AccessRead<Rect> frame() = 0;
  /// Its children in the service's order; never a null entry.
  virtual AccessRead<std::vector<ElementRef>> children() = 0;
};

/// One application as the service exposes it.
class AccessibleApplication {
public:
  virtual ~AccessibleApplication() = default;

  /// Its windows (frames and dialogs too) in the service's order; never a null entry.
  virtual AccessRead<std::vector<ElementRef>> windows() = 0;
  /// The window that has the focus; `none` when no window of it has; never null when answered.
  virtual AccessRead<ElementRef> focusedWindow() = 0;
};

class Accessibility {
public:
  virtual ~Accessibility() = default;

  /// The application of a process; never null. For a process the service
  /// does not know, every read is `failed`; with the service off or refused,
  /// `refused`.
  virtual std::shared_ptr<AccessibleApplication> application(int32_t processIdentifier) = 0;
};

/// An application whose every read ends with `status`: one the service does
/// not know, or a service that is absent.
std::shared_ptr<AccessibleApplication> unreachableApplication(AccessStatus status);

} // namespace tunewright
