/*
 * Answers process questions by running pgrep and reading its exit status or the ids it prints.
 * Both functions build their arguments in one place, so they match names by the same rule, and a
 * tool that cannot start gives the empty answer instead of an exception.
 */
#include "Platform/Linux/Pgrep.h"

#include "Models/Text.h"
#include "Platform/ChildProcess.h"
#include "Platform/Linux/WholeNumber.h"
#include "Platform/ProcessTable.h"

#include <algorithm>
#include <system_error>

namespace tunewright::linux_desktop::Pgrep {
namespace {

std::vector<std::string> pgrepArguments(std::string_view name) { return {"-xi", ProcessTable::programName(name)}; }

} // namespace

bool isRunning(const std::vector<std::string>& names, const std::filesystem::path& pgrep) {
  for (const auto& name : names) {
    try {
      if (ChildProcess::run(pgrep, pgrepArguments(name)).exitStatus == 0) return true;
    } catch (const std::system_error&) {
      // Cannot start: this name counts as not running.
    }
  }
  return false;
}

std::vector<int32_t> processIDs(std::string_view name, const std::filesystem::path& pgrep) {
  std::string output;
  try {
    output = ChildProcess::run(pgrep, pgrepArguments(name)).standardOutput;
  } catch (const std::system_error&) {
    return {};
  }
  if (!text::isValidUtf8(output)) return {};
  std::vector<int32_t> ids;
  for (size_t at = 0; at < output.size();) {
    // After a last line without a newline, find gives npos and min turns it into the text's end;
    // at then passes the size and the loop stops.
    const size_t end = std::min(output.find('\n', at), output.size());
    const std::string line = text::trimmed(output.substr(at, end - at));
    at = end + 1;
    // Lines that are not a whole number are skipped, and the ids around them still count.
    if (auto id = wholeNumber(line)) ids.push_back(*id);
  }
  return ids;
}

} // namespace tunewright::linux_desktop::Pgrep
