#pragma once

#include "Platform/FileWatch.h"

namespace tunewright::linux_desktop {

/// A GFileMonitor on the file, in the thread-default main context of the
/// thread that starts the watch (the window's main loop). It watches the
/// folder, so a file replaced by a rename, or removed and written again, is
/// still followed.
class GioFileWatch final : public FileWatch {
public:
  Subscription watch(const std::filesystem::path& file, std::function<void()> changed) override;
};

} // namespace tunewright::linux_desktop
