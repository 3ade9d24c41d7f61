/*
 * Rethrows a captured exception and sorts it by type into a fault of the program or a failure met
 * outside.
 */
#include "Services/NowPlaying/Failure.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <variant>

namespace tunewright {

FailureReport describeFailure(std::exception_ptr error) {
  if (!error) return {true, "no exception"};
  try {
    // Handlers are tried in order, so the std::exception one must stay below the types derived
    // from it; placed first, it would report them as outside failures.
    std::rethrow_exception(error);
  } catch (const std::logic_error& fault) {
    return {true, fault.what()};
  } catch (const std::bad_optional_access& fault) {
    return {true, fault.what()};
  } catch (const std::bad_variant_access& fault) {
    return {true, fault.what()};
  } catch (const std::bad_function_call& fault) {
    return {true, fault.what()};
  } catch (const std::bad_cast& fault) {
    return {true, fault.what()};
  } catch (const std::exception& failure) {
    return {false, failure.what()};
  } catch (...) {
    return {true, "an exception that is no std::exception"};
  }
}

} // namespace tunewright
