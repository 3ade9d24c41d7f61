#pragma once

#include "Models/AppConfig.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace tunewright {

/// Owns the user's settings: one normalized AppConfig in memory, mirrored in
/// "Tunewright/config.json" under the user's configuration folder
/// ($XDG_CONFIG_HOME, else ~/.config). One instance, shared by reference.
///
/// Thread-safe: `lock` guards `config` and the file; readers copy under it.
/// `save` and `apiKey` take the lock themselves and must not be called with it held.
class ConfigStore {
public:
  /// Loads the current file, else migrates the older "Crateline/config.json",
  /// else starts from the built-in record. Throws std::filesystem::filesystem_error
  /// when the folder cannot be created, or the error of saving a migrated file.
  ConfigStore();
  /// The same, under an explicit configuration folder (tests).
  explicit ConfigStore(std::filesystem::path configurationFolder);

  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  /// A copy of the current record.
  AppConfig config() const;

  /// Normalizes a copy, writes it atomically with mode 0600 and makes it
  /// current. Throws the encoding or file-system error; on a failed write the
  /// current record stays as it was.
  void save(const AppConfig& config);

  /// The key for the model's provider: a non-empty OPENAI_API_KEY or
  /// TINKER_API_KEY as it is, else the stored key (possibly empty).
  std::string apiKey(std::string_view model) const;

  const std::filesystem::path& path() const { return path_; }

  /// The user's configuration folder; throws TunewrightError when neither
  /// XDG_CONFIG_HOME nor HOME names one.
  static std::filesystem::path defaultConfigurationFolder();

  /// Sorted, pretty-printed file form of a record.
  static std::string fileText(const AppConfig& config);

  mutable std::mutex lock;

private:
  std::filesystem::path path_;
  AppConfig config_;
};

} // namespace tunewright
