#include "Services/ConfigStore.h"

#include "Models/Json.h"
#include "Models/Provider.h"
#include "Models/TunewrightError.h"
#include "Platform/SystemLog.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tunewright {
namespace {

std::optional<AppConfig> readConfigFile(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  try {
    return json::decodeAppConfig(json::parse(bytes.str()));
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

[[noreturn]] void throwSystemError(const std::string& what, const fs::path& file) {
  throw fs::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

// Writes to a temporary file beside the target and renames it over the
// target, so a reader never sees half a file.
void writeAtomically(const fs::path& file, const std::string& bytes) {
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
}

constexpr Provider providers[] = {Provider::openAI, Provider::tinker};

std::string& keyOf(AppConfig& config, Provider provider) {
  return provider == Provider::openAI ? config.openaiApiKey : config.tinkerApiKey;
}

std::string keyName(Provider provider) { return "The " + std::string(providerName(provider)) + " API key"; }

} // namespace

fs::path ConfigStore::defaultConfigurationFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config";
  throw TunewrightError("Neither XDG_CONFIG_HOME nor HOME names a settings folder");
}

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
  if (auto current = readConfigFile(path_)) {
    config_ = *current;
  } else if (auto older = readConfigFile(configurationFolder / "Crateline" / "config.json")) {
    save(*older); // moves its keys into the keyring, like any save
    return;
  }
  normalize(config_);
  loadKeysFromKeyring();
}

// Fills empty key fields from the keyring and notes which providers have an
// item there, so that a later save can tell a removed key from an unread one.
void ConfigStore::loadKeysFromKeyring() {
  if (!secrets_ || !secrets_->isAvailable()) return;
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
  std::lock_guard guard(lock);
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
  AppConfig copy = config;
  normalize(copy);
  AppConfig inFile = copy;
  const std::string removalFailure = secrets_ ? moveKeysToKeyring(copy, inFile) : "";
  const std::string bytes = fileText(inFile);

  {
    std::lock_guard guard(lock);
    writeAtomically(path_, bytes);
    if (chmod(path_.c_str(), 0600) != 0) throwSystemError("Could not restrict the settings file", path_);
    config_ = std::move(copy);
  }
  if (!removalFailure.empty()) throw TunewrightError(removalFailure);
}

std::string ConfigStore::apiKey(std::string_view model) const {
  const Provider provider = providerFor(model);
  const char* variable = std::getenv(provider == Provider::openAI ? "OPENAI_API_KEY" : "TINKER_API_KEY");
  if (variable && *variable) return variable;
  std::lock_guard guard(lock);
  return provider == Provider::openAI ? config_.openaiApiKey : config_.tinkerApiKey;
}

} // namespace tunewright
