#pragma once

#include "Platform/MediaSession.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tunewright::testing {

/// A media session whose answers a test sets; each question records the
/// bound it was asked with. `reachable` false: `open()` gives none.
class FakeMediaSession : public MediaSession {
public:
  bool reachable = true;
  bool playing = false;
  std::optional<MediaInfo> info;
  bool clientAskable = true;
  std::optional<std::string> client;
  std::vector<std::string> asked; ///< "playing", "info", "client" in call order
  std::vector<std::chrono::milliseconds> bounds;

  std::unique_ptr<MediaSessionQuery> open() override {
    if (!reachable) return nullptr;
    return std::make_unique<Query>(*this);
  }

private:
  class Query : public MediaSessionQuery {
  public:
    explicit Query(FakeMediaSession& session) : s_(session) {}
    bool nowPlayingApplicationIsPlaying(std::chrono::milliseconds bound) override {
      note("playing", bound);
      return s_.playing;
    }
    std::optional<MediaInfo> nowPlayingInfo(std::chrono::milliseconds bound) override {
      note("info", bound);
      return s_.info;
    }
    bool canAskClient() const override { return s_.clientAskable; }
    std::optional<std::string> nowPlayingClientBundleIdentifier(std::chrono::milliseconds bound) override {
      note("client", bound);
      return s_.client;
    }

  private:
    void note(const char* what, std::chrono::milliseconds bound) {
      s_.asked.emplace_back(what);
      s_.bounds.push_back(bound);
    }
    FakeMediaSession& s_;
  };
};

} // namespace tunewright::testing
