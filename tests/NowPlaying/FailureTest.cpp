/*
 * Checks how describeFailure sorts a caught exception: failures met outside, such as I/O errors,
 * the program's own error types and exhausted memory, against faults such as logic errors and bad
 * accesses. Each case throws in a lambda, raised() turns that into an exception_ptr, and the
 * report's flag and reason are compared.
 */
#include "Services/NowPlaying/Failure.h"

#include "Models/TunewrightError.h"
#include "Services/NowPlaying/NowPlayingError.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <variant>

namespace tunewright {
namespace {

// A function that returns without throwing gives a null pointer, which describeFailure reports as
// a fault.
std::exception_ptr raised(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return std::current_exception();
  }
  return {};
}

TEST(FailureReportTest, FaultsOfThisProgramAreToldFromFailuresMetOutside) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    bool fault;
  };
  // The base class alone cannot decide: bad_alloc and the bad optional, variant and function
  // exceptions all derive straight from std::exception, yet only bad_alloc is no fault.
  const Case cases[] = {
      {"runtime error", [] { throw std::runtime_error("disk gone"); }, false},
      {"system error", [] { throw std::system_error(EPIPE, std::generic_category(), "pipe"); }, false},
      {"reader's answer", [] { throw NowPlayingError::noActiveSession(); }, false},
      {"own error", [] { throw TunewrightError("VirtualDJ did not answer"); }, false},
      {"no memory", [] { throw std::bad_alloc(); }, false},
      {"out of range", [] { throw std::out_of_range("vector::at"); }, true},
      {"invalid argument", [] { throw std::invalid_argument("stoi"); }, true},
      {"empty optional", [] { (void)std::optional<int>().value(); }, true},
      {"other alternative", [] { (void)std::get<int>(std::variant<int, double>(1.5)); }, true},
      {"empty function", [] { std::function<void()>()(); }, true},
      {"no std::exception", [] { throw 42; }, true},
  };
  for (const auto& c : cases) {
    const FailureReport report = describeFailure(raised(c.raise));
    EXPECT_EQ(report.fault, c.fault) << c.name;
    EXPECT_FALSE(report.reason.empty()) << c.name;
  }
  EXPECT_EQ(describeFailure(raised([] { throw std::runtime_error("disk gone"); })).reason, "disk gone");
  EXPECT_EQ(describeFailure(raised([] { throw 42; })).reason, "an exception that is no std::exception");
  EXPECT_TRUE(describeFailure(nullptr).fault);
}

} // namespace
} // namespace tunewright
