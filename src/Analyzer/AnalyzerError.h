#pragma once

#include <stdexcept>

namespace tunewright::analyzer {

/// Input the analyser cannot use; the message is for the user as it stands.
class AnalyzerError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace tunewright::analyzer
