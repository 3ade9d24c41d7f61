#include "Services/Audio/RecordingReadiness.h"

namespace tunewright {

std::string_view pageName(RecordingNeed need) {
  switch (need) {
  case RecordingNeed::nothing:
    return "";
  case RecordingNeed::ffmpeg:
    return "ffmpeg";
  case RecordingNeed::analyzer:
    return "analyzer";
  case RecordingNeed::soundServer:
    return "soundServer";
  }
  return "";
}

bool RecordingReadiness::ask() { return !server_ || server_->answers(askLimit); }

RecordingNeed RecordingReadiness::missing() {
  if (!audio_->canRecord()) return RecordingNeed::ffmpeg;
  if (!audio_->analyzer()) return RecordingNeed::analyzer;
  std::lock_guard guard(lock_);
  if (!answers_) answers_ = ask();
  return *answers_ ? RecordingNeed::nothing : RecordingNeed::soundServer;
}

void RecordingReadiness::forget() {
  std::lock_guard guard(lock_);
  answers_.reset();
}

bool RecordingReadiness::recorded(bool ran) {
  std::lock_guard guard(lock_);
  const std::optional<bool> before = answers_;
  answers_ = ran || ask();
  // Not known before: nobody was told anything the change would take back.
  return before && before != answers_;
}

} // namespace tunewright
