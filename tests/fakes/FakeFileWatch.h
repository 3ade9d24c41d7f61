#pragma once

#include "Platform/FileWatch.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tunewright::testing {

/// Tells its watchers of a change when the test says one happened.
class FakeFileWatch final : public FileWatch {
public:
  Subscription watch(const std::filesystem::path& file, std::function<void()> changed) override {
    auto watch = std::make_shared<std::function<void()>>(std::move(changed));
    watches_.push_back(watch);
    files.push_back(file);
    return watch;
  }

  void change() {
    for (auto& weak : watches_)
      if (auto watch = weak.lock()) (*watch)();
  }

  std::vector<std::filesystem::path> files; ///< every file watched, in order

private:
  std::vector<std::weak_ptr<std::function<void()>>> watches_;
};

} // namespace tunewright::testing
