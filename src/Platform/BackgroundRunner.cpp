#include "Platform/BackgroundRunner.h"

namespace tunewright {

BackgroundRunner::~BackgroundRunner() {
  std::list<Job> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) job.stop.request_stop();
  for (auto& job : jobs) job.thread.join();
}

void BackgroundRunner::launch(std::stop_source stop, std::function<void(CancellationToken)> job) {
  std::lock_guard lock(mutex_);
  // Threads that are done are joined here, so the list stays as long as the calls in flight.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (!*it->finished) {
      ++it;
      continue;
    }
    it->thread.join();
    it = jobs_.erase(it);
  }
  auto finished = std::make_shared<std::atomic<bool>>(false);
  CancellationToken token(stop.get_token());
  std::thread thread([job = std::move(job), token, finished] {
    job(token);
    *finished = true;
  });
  jobs_.push_back(Job{std::move(stop), std::move(finished), std::move(thread)});
}

} // namespace tunewright
