#pragma once

#include <filesystem>
#include <string>

namespace tunewright {

/// One message for the desktop's notification area, in plain text: the
/// backend makes it safe for however its desktop renders text.
struct DesktopNotification {
  std::string summary;         ///< one line
  std::string body;            ///< lines joined by '\n'; may be empty
  std::filesystem::path image; ///< a picture to show beside it (a cover); empty: none

  bool operator==(const DesktopNotification&) const = default;
};

/// Shows short messages on the desktop, each in place of the one shown before
/// (if that is still up), so a night of tracks leaves one message, not dozens.
/// `notify` returns at once and never throws; a desktop that shows no
/// notifications shows nothing. Thread-safe.
class DesktopNotifier {
public:
  virtual ~DesktopNotifier() = default;

  virtual void notify(const DesktopNotification& notification) = 0;
};

} // namespace tunewright
