#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The desktop's list of running applications and its URL opener.
/// Implementations answer from any thread; each call blocks until the
/// desktop has answered and holds nothing between calls.
namespace tunewright {

/// One application as the desktop lists it.
struct RunningApplication {
  /// The platform's stable id for it (on Linux its Flatpak id or window
  /// class instance, e.g. "org.mixxx.Mixxx", "mixxx"); empty if it has none.
  std::string id;
  std::string name; ///< its name for people (on Linux the window class); empty if it has none
  int32_t processIdentifier = 0;
  bool isTerminated = false; ///< listed but already gone; readers skip it where they say so

  bool operator==(const RunningApplication&) const = default;
};

class Workspace {
public:
  virtual ~Workspace() = default;

  /// The running applications in the order the desktop lists them; empty when
  /// the desktop cannot be asked.
  virtual std::vector<RunningApplication> runningApplications() const = 0;

  /// Hands `url` to the user's default handler; false if it was not handed
  /// over (not a URL the desktop opens, or no handler).
  virtual bool openURL(const std::string& url) = 0;
};

} // namespace tunewright
