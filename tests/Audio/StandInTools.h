#pragma once

#include "Models/TunewrightError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tunewright::testing {

/// A folder of small shell scripts standing in for ffmpeg, the extractor and
/// the search tool, and a private temporary folder (TMPDIR) for the calls.
class StandInTools {
public:
  StandInTools();

  /// Writes an executable "#!/bin/sh" script with `body`.
  std::filesystem::path script(const std::string& name, const std::string& body) const;
  /// A plain file that is not executable.
  std::filesystem::path plainFile(const std::string& name) const;

  /// An ffmpeg stand-in: appends the device it was given to a log, sets $out
  /// to the output path, then runs `behaviour`.
  std::filesystem::path ffmpeg(const std::string& behaviour) const;
  /// Devices the ffmpeg stand-in was asked for, in order.
  std::vector<std::string> devicesTried() const;

  const std::filesystem::path& temporaryFolder() const { return tmp_; }
  /// Entries of the temporary folder named "tunewright-audio-...".
  std::vector<std::string> workFoldersLeft() const;

  std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

private:
  TempDir root_;
  std::filesystem::path tmp_;
  ScopedEnv tmpdir_;
};

/// The single-quoted shell form of a path.
std::string quoted(const std::filesystem::path& path);

/// Runs `call` and returns the message of the TunewrightError (code 1) it
/// throws; any other outcome fails the test.
template <typename Call> std::string ownErrorOf(Call call) {
  try {
    call();
  } catch (const TunewrightError& error) {
    EXPECT_EQ(error.code(), 1);
    return error.what();
  }
  ADD_FAILURE() << "no TunewrightError was thrown";
  return {};
}

} // namespace tunewright::testing
