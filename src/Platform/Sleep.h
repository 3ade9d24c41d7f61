#pragma once

#include "Platform/Cancellation.h"
#include "Platform/MainQueue.h"
#include "Platform/Task.h"

namespace tunewright {

/// Suspends the awaiting task for `duration` on `queue`'s clock, letting other
/// main-queue work run meanwhile. Cancelling `token` ends the sleep at once
/// (the resumption is posted) with CancelledError, as does a token already
/// cancelled when the sleep begins.
Task<void> sleepFor(MainQueue& queue, MainQueue::Duration duration, CancellationToken token = {});

} // namespace tunewright
