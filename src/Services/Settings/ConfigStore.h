#pragma once

#include "Models/AppConfig.h"
#include "Platform/SecretStore.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tunewright {

/// Owns the user's settings: one normalized AppConfig in memory, mirrored in
/// "Tunewright/config.json" under the user's configuration folder
/// ($XDG_CONFIG_HOME, else ~/.config). One instance, shared by reference.
///
/// With a SecretStore that is available, the API keys live in the keyring:
/// `save` stores non-empty keys there (an empty key removes the stored one) and
/// writes both key fields of the file empty; loading fills empty key fields from
/// the keyring; a key still in the file moves to the keyring on the next save.
/// A key stays in the file whenever the keyring is not available or refuses it,
/// so no key is lost. Without a SecretStore, keys stay in the file.
///
/// Thread-safe: a private lock guards the record and the file; readers copy under it.
class ConfigStore {
public:
  /// Loads the current file (fields it lacks keep their built-in values), else
  /// migrates the older "Crateline/config.json" once (only while no current
  /// file exists), else starts from the built-in record; then fills empty keys
  /// from `secrets` (may be null: no keyring). A current file that cannot be
  /// read is kept as "config.json.unreadable-YYYYmmdd-HHMMSS" and never saved over. Throws
  /// std::filesystem::filesystem_error when the folder cannot be created, or the error of saving a migrated file.
  explicit ConfigStore(std::shared_ptr<SecretStore> secrets = nullptr);
  /// The same, under an explicit configuration folder (tests).
  explicit ConfigStore(std::filesystem::path configurationFolder, std::shared_ptr<SecretStore> secrets = nullptr);

  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  /// A copy of the current record.
  AppConfig config() const;

  /// Normalizes a copy, merges it with the file as it is now (a field `config`
  /// changed from the current record keeps its value, every other field takes
  /// the file's, so what another process saved meanwhile stays), puts its keys
  /// in the keyring when one is available, writes it atomically with mode 0600
  /// and makes it current. Throws the encoding or file-system error; on a
  /// failed write the current record stays as it was. A file that is there but
  /// cannot be read is not saved over (TunewrightError). When a removed key
  /// cannot be taken out of the keyring, the record is still saved and a
  /// TunewrightError reports that afterwards.
  void save(const AppConfig& config);

  /// Reads the file again after it changed from outside (another process's
  /// save, `tunewright config set`), decoded as at launch; a key field the file
  /// leaves empty is read from the keyring. Returns whether the record changed.
  /// A file that is missing, unchanged since this store last read or wrote it,
  /// or unreadable (said on standard error) leaves the record as it is.
  bool reload();

  /// Writes only `frame` (normalized) into the record as the file holds it now;
  /// without a file, saves the current record with that frame. Throws like
  /// `save`, or TunewrightError when the file is there but cannot be read.
  void saveWindowFrame(const WindowSettings& frame);

  /// Once: what went wrong reading the settings file at launch (already said on
  /// standard error), for the page's error area.
  std::optional<std::string> takeLoadProblem();

  /// The key for the model's provider: a non-empty OPENAI_API_KEY or
  /// TINKER_API_KEY as it is, else the stored key (possibly empty).
  std::string apiKey(std::string_view model) const;
  /// The provider's key: for OpenAI and Tinker as above; an OpenAI-compatible
  /// server's is the stored one (possibly empty: it may need none).
  std::string apiKey(Provider provider) const;

  const std::filesystem::path& path() const { return path_; }

  /// Whether the keyring was there at launch but did not answer: the keys it
  /// may hold are unknown (empty in the record) rather than absent.
  bool keyringDidNotAnswer() const { return keyringSilent_; }

  /// The user's configuration folder; throws TunewrightError when neither
  /// XDG_CONFIG_HOME nor HOME names one.
  static std::filesystem::path defaultConfigurationFolder();

  /// The record a settings file's text holds, not yet normalized: each field
  /// the text lacks keeps its built-in value, except `themeChosen`, which a
  /// file without it takes from its theme (json::decodeAppConfig). Throws JsonError when the text is
  /// not JSON, not an object, or has a field of the wrong type.
  static AppConfig decodeFileText(std::string_view text);

  /// Sorted, pretty-printed file form of a record.
  static std::string fileText(const AppConfig& config);

  /// Which file a path held when it was read or written: a rename onto the
  /// path (any atomic save) or a write in place gives another stamp.
  struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
  };

private:
  /// What this store knows of a provider's item in the keyring.
  enum class KeyringEntry { unknown, absent, stored };

  void loadKeysFromKeyring();
  void keepUnreadableFile(const std::string& problem);
  static bool hasKeptUnreadableFile(const std::filesystem::path& folder);
  void migrate(AppConfig older, const std::filesystem::path& olderFile);
  static void blankOlderKeys(const std::filesystem::path& olderFile);
  std::string moveKeysToKeyring(AppConfig& record, AppConfig& inFile);
  AppConfig withChangesOnDisk(AppConfig ours);
  void resolveKeys(AppConfig& record, const AppConfig& current);
  std::optional<std::string> readKeyFromKeyring(Provider provider);
  bool storeKeyInKeyring(Provider provider, const std::string& key);
  std::string removeKeyFromKeyring(Provider provider, bool available);
  KeyringEntry& entryOf(Provider provider) { return keyring_[static_cast<size_t>(provider)]; }

  std::filesystem::path path_;
  AppConfig config_;
  std::shared_ptr<SecretStore> secrets_;
  mutable std::mutex lock_;        ///< guards config_, loadProblem_ and the file
  std::string loadProblem_;        // guarded by lock_
  bool keyringSilent_ = false;     ///< set at construction only
  bool unreadableInPlace_ = false; // guarded by saving_
  /// Serializes whole saves, keyring included; taken before `lock_`, never under it.
  std::mutex saving_;
  std::array<KeyringEntry, allProviders.size()> keyring_{KeyringEntry::unknown, KeyringEntry::unknown,
                                                         KeyringEntry::unknown}; // guarded by saving_
  /// The file as this store last read or wrote it; guarded by saving_.
  std::optional<FileStamp> known_;
  /// An unreadable file already said on standard error, so a burst of changes says it once.
  std::optional<FileStamp> reportedUnreadable_; // guarded by saving_
};

} // namespace tunewright
