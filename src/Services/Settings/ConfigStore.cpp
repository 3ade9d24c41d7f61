#include "Services/Settings/ConfigStore.h"

#include "Models/Json.h"
#include "Models/Provider.h"
#include "Models/Text.h"
#include "Models/TunewrightError.h"
#include "Platform/DataFolder.h"
#include "Platform/SecretEnvironment.h"
#include "Platform/SystemLog.h"
#include "Services/Settings/ConfigMerge.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

constexpr off_t largestSettingsFile = 1 << 20;

using FileStamp = ConfigStore::FileStamp;

FileStamp stampOf(const struct stat& info) {
  return {uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size), int64_t(info.st_mtim.tv_sec),
          int64_t(info.st_mtim.tv_nsec)};
}

/// What reading a settings file gave: nothing there, a record, or the reason it could not be read.
struct FileRead {
  enum class Outcome { missing, unreadable, read } outcome = Outcome::missing;
  AppConfig record;
  std::string problem;
  FileStamp stamp;
};

FileRead unreadable(std::string problem, FileStamp stamp = {}) {
  return {FileRead::Outcome::unreadable, {}, std::move(problem), stamp};
}

FileRead readConfigFile(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(file, error))) return {};
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return unreadable(std::strerror(errno));
  struct stat info {};
  std::string bytes;
  std::string problem;
  if (fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
  } else if (info.st_size > largestSettingsFile) {
    problem = "larger than 1 MB";
  } else {
    bytes.resize(size_t(info.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) problem = std::strerror(errno);
      if (n <= 0) break;
      got += size_t(n);
    }
    bytes.resize(got);
  }
  close(fd);
  const FileStamp stamp = stampOf(info);
  if (!problem.empty()) return unreadable(problem, stamp);
  try {
    return {FileRead::Outcome::read, ConfigStore::decodeFileText(bytes), "", stamp};
  } catch (const JsonError& failure) {
    return unreadable(failure.what(), stamp);
  }
}

[[noreturn]] void throwSystemError(const std::string& what, const fs::path& file) {
  throw fs::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

// Writes to a temporary file beside the target and renames it over the
// target, so a reader never sees half a file. Returns the new file's stamp
// (a rename keeps its inode, size and modification time).
FileStamp writeAtomically(const fs::path& file, const std::string& bytes) {
  std::string temporary = (file.parent_path() / ".config.json.XXXXXX").string();
  int fd = mkstemp(temporary.data());
  if (fd < 0) throwSystemError("Could not create a temporary settings file", file);
  auto fail = [&](const char* what) {
    int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    errno = saved;
    throwSystemError(what, file);
  };
  for (size_t written = 0; written < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Could not write the settings file");
    written += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) fail("Could not write the settings file");
  struct stat info {};
  if (fstat(fd, &info) != 0) fail("Could not write the settings file");
  if (close(fd) != 0) {
    unlink(temporary.c_str());
    throwSystemError("Could not write the settings file", file);
  }
  if (rename(temporary.c_str(), file.c_str()) != 0) {
    int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    throwSystemError("Could not replace the settings file", file);
  }
  return stampOf(info);
}

/// The temporary files of writeAtomically: ".config.json." and six characters.
bool isTemporarySettingsFile(const std::string& name) {
  return name.size() == std::string_view(".config.json.XXXXXX").size() && text::startsWith(name, ".config.json.");
}

/// How long a save waits for another program's save to end.
constexpr auto longestLockWait = std::chrono::seconds(10);

/// An advisory lock on ".config.json.lock" beside the settings, held from
/// reading the file to the rename: saves of several processes (`config set`,
/// windows) follow one another, and each merges what the one before wrote.
class SaveLock {
public:
  /// Waits for the lock (at most longestLockWait, then TunewrightError); with
  /// `tryOnly`, takes it only if it is free (see held()).
  explicit SaveLock(const fs::path& folder, bool tryOnly = false) {
    const fs::path file = folder / ".config.json.lock";
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      if (tryOnly) return;
      throwSystemError("Could not lock the settings file", file);
    }
    const auto deadline = std::chrono::steady_clock::now() + longestLockWait;
    for (;;) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      const int saved = errno;
      if (saved == EINTR) continue;
      const bool busy = saved == EWOULDBLOCK;
      if (busy && !tryOnly && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      close(std::exchange(fd_, -1));
      if (tryOnly) return;
      errno = saved;
      if (!busy) throwSystemError("Could not lock the settings file", file);
      throw TunewrightError("The settings were not saved: another program kept them locked (" + file.string() +
                            ") for " + std::to_string(longestLockWait.count()) + " seconds");
    }
  }
  ~SaveLock() {
    if (fd_ >= 0) close(fd_);
  }
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

/// Temporary files left by a save that was killed (they may hold keys). Only
/// while no save runs: every save holds the lock while its file exists.
void removeStaleTemporaryFiles(const fs::path& folder) {
  SaveLock lock(folder, true);
  if (!lock.held()) return;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (isTemporarySettingsFile(entry.path().filename().string())) fs::remove(entry.path(), error);
}

constexpr auto providers = allProviders;

std::string& keyOf(AppConfig& config, Provider provider) {
  switch (provider) {
  case Provider::openAI:
    return config.openaiApiKey;
  case Provider::compatible:
    return config.compatibleApiKey;
  case Provider::tinker:
    break;
  }
  return config.tinkerApiKey;
}

const std::string& keyOf(const AppConfig& config, Provider provider) {
  return keyOf(const_cast<AppConfig&>(config), provider);
}

std::string keyName(Provider provider) { return "The " + std::string(providerName(provider)) + " API key"; }

} // namespace

// The file's fields over the built-in record: a field the file lacks keeps its
// built-in value, a field of the wrong type makes the whole file unreadable.
AppConfig ConfigStore::decodeFileText(std::string_view text) {
  const nlohmann::json file = json::parse(text);
  if (!file.is_object()) throw JsonError("Expected a JSON object for the settings");
  nlohmann::json merged = json::toJson(AppConfig{});
  for (auto& [key, value] : merged.items()) {
    const auto found = file.find(key);
    if (found == file.end()) continue;
    if (key != "window" || !found->is_object()) {
      value = *found;
      continue;
    }
    for (auto& [side, number] : value.items())
      if (const auto given = found->find(side); given != found->end()) number = *given;
  }
  // A file from before the choice was kept gets it from its theme, not the built-in "not chosen".
  if (!file.contains("themeChosen")) merged.erase("themeChosen");
  return json::decodeAppConfig(merged);
}

fs::path ConfigStore::defaultConfigurationFolder() { return DataFolder::configurationHome(); }

ConfigStore::ConfigStore(std::shared_ptr<SecretStore> secrets)
    : ConfigStore(defaultConfigurationFolder(), std::move(secrets)) {}

ConfigStore::ConfigStore(fs::path configurationFolder, std::shared_ptr<SecretStore> secrets)
    : secrets_(std::move(secrets)) {
  const fs::path folder = configurationFolder / "Tunewright";
  std::error_code error;
  if (!fs::create_directories(folder, error) && error)
    throw fs::filesystem_error("Could not create the settings folder", folder, error);
  if (!fs::is_directory(folder))
    throw fs::filesystem_error("Could not create the settings folder", folder,
                               std::make_error_code(std::errc::not_a_directory));
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);

  path_ = folder / "config.json";
  removeStaleTemporaryFiles(folder);
  // The current file, readable or not, or one kept aside, means the older one was migrated.
  const bool migrated = fs::exists(fs::symlink_status(path_, error)) || hasKeptUnreadableFile(folder);
  FileRead current = readConfigFile(path_);
  if (current.outcome == FileRead::Outcome::read) {
    config_ = current.record;
    known_ = current.stamp;
  } else if (current.outcome == FileRead::Outcome::unreadable) {
    keepUnreadableFile(current.problem);
  } else if (!migrated) {
    const fs::path olderFile = configurationFolder / "Crateline" / "config.json";
    FileRead older = readConfigFile(olderFile);
    if (older.outcome == FileRead::Outcome::read) {
      migrate(older.record, olderFile);
      return;
    }
  }
  normalize(config_);
  loadKeysFromKeyring();
}

bool ConfigStore::hasKeptUnreadableFile(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (text::startsWith(entry.path().filename().string(), "config.json.unreadable-")) return true;
  return false;
}

// Moves the file aside under a dated name before anything can be saved over it,
// and says so once on standard error; the page hears it from takeLoadProblem.
void ConfigStore::keepUnreadableFile(const std::string& problem) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = std::string("config.json.unreadable-") + stamp;
  std::error_code error;
  for (int n = 2; fs::exists(fs::symlink_status(path_.parent_path() / name, error)); ++n)
    name = std::string("config.json.unreadable-") + stamp + "-" + std::to_string(n);
  if (rename(path_.c_str(), (path_.parent_path() / name).c_str()) == 0) {
    loadProblem_ = "The settings file could not be read (" + problem + "). It was kept as " + name +
                   " and the built-in settings are used.";
  } else {
    unreadableInPlace_ = true;
    loadProblem_ = "The settings file could not be read (" + problem + ") and could not be kept aside (" +
                   std::strerror(errno) + "). The built-in settings are used and nothing is saved over it.";
  }
  SystemLog::line("Tunewright: " + loadProblem_);
}

std::optional<std::string> ConfigStore::takeLoadProblem() {
  std::lock_guard guard(lock_);
  if (loadProblem_.empty()) return std::nullopt;
  return std::exchange(loadProblem_, std::string());
}

// The older release's record becomes the current file. A key the keyring holds
// already is newer than the older file's and stays; once the keys are safe in
// the keyring or the new file, the older file's key fields are blanked.
void ConfigStore::migrate(AppConfig older, const fs::path& olderFile) {
  if (secrets_ && secrets_->isAvailable()) {
    for (Provider provider : providers) {
      std::optional<std::string> stored = readKeyFromKeyring(provider);
      if (entryOf(provider) == KeyringEntry::unknown) break; // it failed: no second wait
      if (stored) keyOf(older, provider) = std::move(*stored);
    }
  }
  save(older);
  blankOlderKeys(olderFile);
}

void ConfigStore::blankOlderKeys(const fs::path& olderFile) {
  try {
    std::ifstream in(olderFile, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    nlohmann::json older = json::parse(bytes.str());
    bool changed = false;
    for (const char* key : {"openaiApiKey", "tinkerApiKey", "compatibleApiKey"}) {
      auto found = older.find(key);
      if (found == older.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) continue;
      *found = "";
      changed = true;
    }
    if (!changed) return;
    writeAtomically(olderFile, older.dump(2) + "\n");
    chmod(olderFile.c_str(), 0600);
  } catch (const std::exception& error) {
    SystemLog::line(std::string("Tunewright: the API keys stay in the older settings file: ") + error.what());
  }
}

// Fills empty key fields from the keyring and notes which providers have an
// item there, so that a later save can tell a removed key from an unread one.
void ConfigStore::loadKeysFromKeyring() {
  if (!secrets_) return;
  if (!secrets_->isAvailable()) {
    keyringSilent_ = secrets_->didNotAnswer();
    return;
  }
  for (Provider provider : providers) {
    std::optional<std::string> found = readKeyFromKeyring(provider);
    if (entryOf(provider) == KeyringEntry::unknown) return; // it failed: no second wait
    if (found && keyOf(config_, provider).empty()) keyOf(config_, provider) = std::move(*found);
  }
}

// The key, if one is stored; a failure is logged and leaves the entry as it was.
std::optional<std::string> ConfigStore::readKeyFromKeyring(Provider provider) {
  try {
    std::optional<std::string> found = secrets_->lookUpKey(provider);
    entryOf(provider) = found ? KeyringEntry::stored : KeyringEntry::absent;
    return found;
  } catch (const std::exception& error) {
    SystemLog::line("Tunewright: could not read the " + std::string(providerName(provider)) +
                    " API key from the keyring: " + error.what());
    return std::nullopt;
  }
}

// Whether the keyring now holds the key, so that the file may leave it out.
bool ConfigStore::storeKeyInKeyring(Provider provider, const std::string& key) {
  try {
    secrets_->storeKey(provider, key);
    entryOf(provider) = KeyringEntry::stored;
    return true;
  } catch (const std::exception& error) {
    SystemLog::line("Tunewright: the " + std::string(providerName(provider)) +
                    " API key stays in the settings file: " + error.what());
    return false;
  }
}

// Returns what went wrong, or the empty text.
std::string ConfigStore::removeKeyFromKeyring(Provider provider, bool available) {
  KeyringEntry& entry = entryOf(provider);
  if (!available) {
    if (entry != KeyringEntry::stored) return ""; // nothing of ours there, as far as this store knows
    return keyName(provider) + " is still in the keyring: the keyring is not available";
  }
  try {
    secrets_->clearKey(provider);
    entry = KeyringEntry::absent;
    return "";
  } catch (const std::exception& error) {
    return keyName(provider) + " is still in the keyring: " + error.what();
  }
}

AppConfig ConfigStore::config() const {
  std::lock_guard guard(lock_);
  return config_;
}

std::string ConfigStore::fileText(const AppConfig& config) {
  // nlohmann::json keeps object keys sorted at every level.
  nlohmann::json sorted = json::toJson(config);
  return sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Puts the record's keys into the keyring and blanks in `inFile` each key the
// keyring now holds; fills unread empty keys of `record` from it. Returns what
// went wrong with a removal, or the empty text. After one failure the keyring
// counts as away for the rest of the pass, so a keyring that hangs costs one
// time-out, not one per key.
std::string ConfigStore::moveKeysToKeyring(AppConfig& record, AppConfig& inFile) {
  AppConfig previous = config();
  std::string removalFailure;
  bool available = secrets_->isAvailable();
  for (Provider provider : providers) {
    std::string& key = keyOf(record, provider);
    if (!key.empty()) {
      if (!available) continue;
      available = storeKeyInKeyring(provider, key);
      if (available) keyOf(inFile, provider).clear();
    } else if (!keyOf(previous, provider).empty() || entryOf(provider) == KeyringEntry::stored) {
      // The page saves the whole record: an emptied field is a removed key.
      std::string failure = removeKeyFromKeyring(provider, available);
      available = available && failure.empty();
      if (removalFailure.empty()) removalFailure = std::move(failure);
    } else if (available && entryOf(provider) == KeyringEntry::unknown) {
      // Never read (the keyring was away at launch): an empty field is no removal.
      if (auto found = readKeyFromKeyring(provider)) key = std::move(*found);
      available = entryOf(provider) != KeyringEntry::unknown;
    }
  }
  return removalFailure;
}

// The keyring is written before the file: a key is blanked in the file only
// once the keyring holds it, so a failure on either side loses no key.
void ConfigStore::save(const AppConfig& config) {
  std::lock_guard saving(saving_);
  const SaveLock acrossProcesses(path_.parent_path());
  if (unreadableInPlace_)
    throw TunewrightError("The settings were not saved: the settings file that could not be read is still in "
                          "place and is not saved over");
  AppConfig copy = config;
  normalize(copy);
  copy = withChangesOnDisk(std::move(copy));
  AppConfig inFile = copy;
  const std::string removalFailure = secrets_ ? moveKeysToKeyring(copy, inFile) : "";
  const std::string bytes = fileText(inFile);

  {
    std::lock_guard guard(lock_);
    const FileStamp written = writeAtomically(path_, bytes);
    if (chmod(path_.c_str(), 0600) != 0) throwSystemError("Could not restrict the settings file", path_);
    config_ = std::move(copy);
    known_ = written;
  }
  if (!removalFailure.empty()) throw TunewrightError(removalFailure);
}

// The caller's changes over the file as it is now: a save from the window
// must not undo what `tunewright config set` (or another window) saved since
// this store last read the file. Runs under saving_.
AppConfig ConfigStore::withChangesOnDisk(AppConfig ours) {
  FileRead now = readConfigFile(path_);
  if (now.outcome == FileRead::Outcome::missing) return ours;
  if (now.outcome == FileRead::Outcome::unreadable)
    throw TunewrightError("The settings were not saved: the settings file could not be read (" + now.problem +
                          "). Correct or remove it, then save again.");
  if (known_ && now.stamp == *known_) return ours; // nobody else wrote it
  const AppConfig base = config();
  AppConfig theirs = now.record;
  normalize(theirs);
  resolveKeys(theirs, base);
  AppConfig merged = mergeSettings(base, ours, theirs);
  normalize(merged);
  return merged;
}

// A key field the file leaves empty stands for the keyring's item when there
// is one: that is where a key saved by another process went. When the
// keyring cannot be asked, a key this store knows to be there is kept; one it
// does not know of counts as removed (the file holds the keys then). Runs under saving_.
void ConfigStore::resolveKeys(AppConfig& record, const AppConfig& current) {
  if (!secrets_) return;
  bool available = secrets_->isAvailable();
  for (Provider provider : providers) {
    std::string& key = keyOf(record, provider);
    if (!key.empty()) continue;
    if (available) {
      std::optional<std::string> found = readKeyFromKeyring(provider);
      available = entryOf(provider) != KeyringEntry::unknown; // it failed: no second wait
      if (available) {
        key = found.value_or("");
        continue;
      }
    }
    if (entryOf(provider) == KeyringEntry::stored) key = keyOf(current, provider);
  }
}

bool ConfigStore::reload() {
  std::lock_guard saving(saving_);
  FileRead now = readConfigFile(path_);
  if (now.outcome == FileRead::Outcome::missing) return false;
  if (now.outcome == FileRead::Outcome::unreadable) {
    if (reportedUnreadable_ != now.stamp)
      SystemLog::line("Tunewright: the settings file changed but could not be read (" + now.problem +
                      "); the settings stay as they were");
    reportedUnreadable_ = now.stamp;
    return false;
  }
  if (known_ && now.stamp == *known_) return false;
  AppConfig record = now.record;
  normalize(record);
  resolveKeys(record, config());
  unreadableInPlace_ = false; // whoever put the bad file there has mended it
  std::lock_guard guard(lock_);
  known_ = now.stamp;
  if (record == config_) return false;
  config_ = std::move(record);
  return true;
}

// Only the frame changes, in the record as the file holds it now, so that a
// second window closing later cannot undo what the first one saved.
void ConfigStore::saveWindowFrame(const WindowSettings& frame) {
  std::unique_lock saving(saving_);
  std::optional<SaveLock> acrossProcesses(std::in_place, path_.parent_path());
  FileRead onDisk = readConfigFile(path_);
  // Only a file this store knows becomes known again: a change from outside stays there for `reload`.
  const bool seen = known_ && onDisk.stamp == *known_;
  if (onDisk.outcome == FileRead::Outcome::missing) {
    acrossProcesses.reset();
    saving.unlock();
    AppConfig whole = config();
    whole.window = frame;
    save(whole);
    return;
  }
  if (onDisk.outcome == FileRead::Outcome::unreadable)
    throw TunewrightError("The window frame was not saved: the settings file could not be read (" + onDisk.problem +
                          ")");
  AppConfig record = onDisk.record;
  normalize(record);
  record.window = frame;
  normalize(record);
  const std::string bytes = fileText(record);
  std::lock_guard guard(lock_);
  const FileStamp written = writeAtomically(path_, bytes);
  if (chmod(path_.c_str(), 0600) != 0) throwSystemError("Could not restrict the settings file", path_);
  config_.window = record.window;
  if (seen) known_ = written;
}

std::string ConfigStore::apiKey(std::string_view model) const { return apiKey(providerFor(model)); }

std::string ConfigStore::apiKey(Provider provider) const {
  // A server of the user's own choosing has no variable of a hosted provider's.
  if (provider != Provider::compatible) {
    std::string variable =
        SecretEnvironment::variable(provider == Provider::openAI ? "OPENAI_API_KEY" : "TINKER_API_KEY");
    if (!variable.empty()) return variable;
  }
  std::lock_guard guard(lock_);
  return keyOf(config_, provider);
}

} // namespace tunewright
