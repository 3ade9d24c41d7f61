/*
 * Turns a stored exception into readable text, and logs with it the task failures that reach no
 * callback.
 */
#include "Platform/Task.h"

#include "Models/TunewrightError.h"
#include "Platform/SystemLog.h"

#include <stdexcept>

namespace tunewright {

std::string describe(std::exception_ptr error) {
  if (!error) return {};
  try {
    // An exception_ptr shows its type only when rethrown; the handlers go from specific to
    // general.
    std::rethrow_exception(error);
  } catch (const TunewrightError& exception) {
    return exception.message();
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown error";
  }
}

namespace detail {

void logUnobservedFailure(std::exception_ptr error) { SystemLog::line("Tunewright task failed: " + describe(error)); }

} // namespace detail

} // namespace tunewright
