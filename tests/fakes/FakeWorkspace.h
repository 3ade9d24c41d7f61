#pragma once

#include "Platform/Workspace.h"

#include <string>
#include <vector>

namespace tunewright::testing {

/// A desktop that lists the applications a test puts in and records the
/// URLs it was asked to open.
class FakeWorkspace : public Workspace {
public:
  std::vector<RunningApplication> applications;
  std::vector<std::string> openedURLs;
  bool opens = true; ///< what openURL answers
  mutable int listings = 0;

  std::vector<RunningApplication> runningApplications() const override {
    ++listings;
    return applications;
  }
  bool openURL(const std::string& url) override {
    openedURLs.push_back(url);
    return opens;
  }
};

} // namespace tunewright::testing
