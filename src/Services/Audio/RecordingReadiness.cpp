/*
 * Combines two checks made on the spot with a remembered answer from the sound server. A due
 * answer starts a coroutine that asks on the background runner and comes back through answered(),
 * which tells the listener only of a change. due_ and inFlight_ together keep questions from
 * overlapping while letting a later request follow.
 */
#include "Services/Audio/RecordingReadiness.h"

#include <exception>
#include <utility>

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

RecordingReadiness::RecordingReadiness(std::shared_ptr<const AudioAnalysisService> audio,
                                       std::shared_ptr<const SoundServer> server,
                                       std::shared_ptr<BackgroundRunner> runner, MainQueue& queue)
    : audio_(std::move(audio)), server_(std::move(server)), runner_(std::move(runner)), queue_(queue) {}

RecordingReadiness::~RecordingReadiness() { stop(); }

RecordingNeed RecordingReadiness::missing() {
  if (!audio_->canRecord()) return RecordingNeed::ffmpeg;
  if (!audio_->analyzer()) return RecordingNeed::analyzer;
  // Reached only with both tools there; until then the question stays due.
  if (due_) ask();
  return answers_ ? RecordingNeed::nothing : RecordingNeed::soundServer;
}

void RecordingReadiness::forget() { due_ = true; }

void RecordingReadiness::recorded(bool ran) {
  if (!ran) {
    forget();
    ask();
    return;
  }
  answered(true);
}

void RecordingReadiness::stop() {
  stopped_ = true;
  told_ = nullptr;
  if (inFlight_) inFlight_->cancel();
  inFlight_.reset();
}

void RecordingReadiness::ask() {
  if (!server_) {
    // Without a server answers_ keeps its initial true, so missing() never names the sound server.
    due_ = false;
    return;
  }
  // Returning here leaves due_ set, which is how question() learns that another one must follow.
  if (stopped_ || inFlight_) return;
  due_ = false;
  CancellationSource source;
  inFlight_ = source;
  spawn(queue_, question(weak_from_this(), source.token()));
}

Task<void> RecordingReadiness::question(std::weak_ptr<RecordingReadiness> weak, CancellationToken token) {
  // Declared outside the block so that the strong reference is gone before the wait; otherwise the
  // coroutine would keep the object alive.
  std::optional<Task<bool>> call;
  {
    auto self = weak.lock();
    if (!self || token.isCancelled()) co_return;
    // The call owns the server it asks: the readiness may go meanwhile.
    auto ask = [server = self->server_](CancellationToken stop) { return server->answers(askLimit, std::move(stop)); };
    call.emplace(self->runner_->run(std::move(ask), token));
  }
  // Stays empty when the call fails, which is different from an answer of false.
  std::optional<bool> answers;
  try {
    answers = co_await std::move(*call);
  } catch (const CancelledError&) {
    co_return;
  } catch (...) {
    // answers() never throws; a thread that could not start leaves the last answer standing.
  }
  auto self = weak.lock();
  if (!self || token.isCancelled()) co_return;
  // Cleared before answered(), whose listener may call missing() and so start a new question;
  // ask() would refuse while this is set.
  self->inFlight_.reset();
  if (answers) self->answered(*answers);
  // Asked for again while this one was under way: that question follows now.
  if (self->due_) self->ask();
}

void RecordingReadiness::answered(bool answers) {
  if (answers == answers_) return;
  answers_ = answers;
  if (told_) told_();
}

} // namespace tunewright
