// `tunewright config get|set`: the settings file's own names and JSON types,
// saved through the same store as the window's settings (keys to the keyring).
#include "CommandLine/CommandLine.h"

#include "Models/AppConfig.h"
#include "Models/Json.h"
#include "Models/Text.h"
#include "Platform/PlatformServices.h"
#include "Platform/Task.h"
#include "Services/Settings/ConfigStore.h"
#include "Services/Settings/ListenFolderSetting.h"
#include "Services/Stream/NowPlayingText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace tunewright::cli {
namespace {

using Document = nlohmann::ordered_json;

/// Settings nobody sets by hand: the store keeps them itself.
bool isKeptByTheStore(std::string_view key) { return key == "version"; }

/// Not in the settings file: the desktop's autostart entry is this setting.
constexpr std::string_view startWithDesktop = "startWithDesktop";

/// The settings as `get` shows them: the file's record and the autostart entry.
Document shownRecord(const AppConfig& config, StartAtLogin* startAtLogin) {
  Document record = json::toJson(config);
  if (const auto others = startAtLogin ? startAtLogin->othersRecord() : std::nullopt)
    std::cerr << "tunewright: the autostart entry " << others->string()
              << " is another program's (Tunewright did not write it): startWithDesktop is off" << std::endl;
  record[std::string(startWithDesktop)] = startAtLogin && startAtLogin->isOn();
  return record;
}

/// Secrets are never printed, only whether they are set.
bool isSecret(std::string_view key) { return text::endsWith(key, "ApiKey"); }

/// The value under a dotted key ("window.width"); null when there is none.
Document* find(Document& record, std::string_view key) {
  Document* node = &record;
  while (true) {
    const size_t dot = key.find('.');
    const std::string part(key.substr(0, dot));
    if (!node->is_object() || !node->contains(part)) return nullptr;
    node = &(*node)[part];
    if (dot == std::string_view::npos) return node->is_object() ? nullptr : node;
    key.remove_prefix(dot + 1);
  }
}

void listInto(const Document& node, const std::string& prefix, std::vector<std::string>& keys) {
  for (const auto& [name, value] : node.items()) {
    if (value.is_object())
      listInto(value, prefix + name + ".", keys);
    else
      keys.push_back(prefix + name);
  }
}

/// Whether the keyring was there but did not answer: an empty key is then not known to be unset.
bool keyringSilent = false;

std::string shown(std::string_view key, const Document& value, bool quoted) {
  if (isSecret(key)) {
    if (!value.get<std::string>().empty()) return "set";
    return keyringSilent ? "unknown (the keyring did not answer)" : "not set";
  }
  if (value.is_string() && !quoted) return value.get<std::string>();
  return value.dump();
}

/// The words a boolean setting takes, as parsedLike reads them.
constexpr const char* booleanWords = "on or off (or true or false, yes or no, 1 or 0)";

std::string kindOf(const Document& current) {
  if (current.is_boolean()) return booleanWords;
  if (current.is_number_integer()) return "a whole number";
  if (current.is_number()) return "a number";
  return "UTF-8 text";
}

template <typename Number> std::optional<Number> number(const std::string& text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// `text` read as the JSON type the setting has now.
std::optional<Document> parsedLike(const Document& current, const std::string& text) {
  // The settings file is JSON, which holds only UTF-8.
  if (current.is_string()) return text::isValidUtf8(text) ? std::optional<Document>(Document(text)) : std::nullopt;
  if (current.is_boolean()) {
    const std::string word = text::lowercased(text::trimmed(text));
    if (word == "true" || word == "on" || word == "yes" || word == "1") return Document(true);
    if (word == "false" || word == "off" || word == "no" || word == "0") return Document(false);
    return std::nullopt;
  }
  const std::string trimmed = text::trimmed(text);
  if (current.is_number_integer()) {
    if (auto value = number<int64_t>(trimmed)) return Document(*value);
    return std::nullopt;
  }
  if (current.is_number()) {
    if (auto value = number<double>(trimmed); value && std::isfinite(*value)) return Document(*value);
  }
  return std::nullopt;
}

/// One line of standard input; on a terminal after a prompt, without echo for a secret.
std::optional<std::string> readLine(std::string_view key) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  const bool hidden = terminal && isSecret(key) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) std::cerr << key << ": " << std::flush;
  if (hidden) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (hidden) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << std::endl;
  }
  if (!read) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int wrong(const std::string& message) { return wrongArguments(message, "config"); }

int unknownSetting(const std::string& key) {
  return wrong("unknown setting " + key + " ('tunewright config get' lists them)");
}

int get(const ConfigStore& store, StartAtLogin* startAtLogin, const std::vector<std::string>& operands) {
  if (operands.size() > 2) return wrong("too many arguments for config get: " + operands[2]);
  Document record = shownRecord(store.config(), startAtLogin);
  if (operands.size() == 2) {
    const Document* value = find(record, operands[1]);
    if (!value) return unknownSetting(operands[1]);
    std::cout << text::printable(shown(operands[1], *value, false)) << std::endl;
    return succeeded;
  }
  std::vector<std::string> keys;
  listInto(record, "", keys);
  for (const std::string& key : keys)
    std::cout << key << " " << text::printable(shown(key, *find(record, key), true)) << "\n";
  std::cout.flush();
  return succeeded;
}

/// The text of `config set KEY [VALUE]`: the operand, else one line of standard input.
std::optional<std::string> valueText(const std::vector<std::string>& operands) {
  if (operands.size() == 3 && operands[2] != "-") return operands[2];
  return readLine(operands[1]);
}

int setStartWithDesktop(StartAtLogin* startAtLogin, const std::vector<std::string>& operands) {
  const std::optional<std::string> text = valueText(operands);
  if (!text) {
    printError("no value for " + operands[1] + " on standard input");
    return failed;
  }
  const std::optional<Document> on = parsedLike(Document(false), *text);
  if (!on) return wrong(operands[1] + " takes " + booleanWords + ", not '" + *text + "'");
  if (!startAtLogin) {
    if (!on->get<bool>()) return succeeded;
    printError("Tunewright cannot start with this desktop");
    return failed;
  }
  startAtLogin->set(on->get<bool>());
  return succeeded;
}

/// Why the now-playing file cannot go to `path`, or the empty text.
std::string textFilePathProblem(const std::string& path, const std::filesystem::path& settingsFolder) {
  if (path.empty()) return {};
  if (path.front() != '/')
    return "stream.textFilePath needs an absolute path (one that starts with /), not '" + path +
           "'; leave it empty for the default";
  if (NowPlayingText::isInFolder(path, settingsFolder))
    return "stream.textFilePath cannot be in the settings folder (" + settingsFolder.string() + ")";
  return {};
}

int set(ConfigStore& store, const std::vector<std::string>& operands) {
  const std::string& key = operands[1];
  Document record = json::toJson(store.config());
  Document* slot = find(record, key);
  if (!slot) return unknownSetting(key);
  if (isKeptByTheStore(key)) return wrong(key + " is kept by Tunewright itself");

  std::optional<std::string> text = valueText(operands);
  if (!text) {
    printError("no value for " + key + " on standard input");
    return failed;
  }
  if (isSecret(key) && text->empty() && store.keyringDidNotAnswer()) {
    printError("the keyring did not answer: " + key + " may still be in it, and nothing was changed; try again");
    return failed;
  }
  if (const size_t longest = longestText(key); longest && text->size() > longest)
    return wrong(key + " takes at most " + std::to_string(longest) + " bytes, not " + std::to_string(text->size()));
  if (key == "stream.textFilePath") {
    if (std::string problem = textFilePathProblem(*text, store.path().parent_path()); !problem.empty())
      return wrong(problem);
  }
  // As the page refuses it: only a change is checked, so an unplugged drive's folder can be kept.
  if (key == "listenFolders" && *text != store.config().listenFolders) {
    if (std::string problem = ListenFolderSetting::problem(*text); !problem.empty()) {
      problem[0] = char(std::tolower(static_cast<unsigned char>(problem[0])));
      return wrong("listenFolders cannot be '" + *text + "': " + problem);
    }
  }
  const std::string said = isSecret(key) ? "that value" : "'" + *text + "'";
  const std::optional<Document> value = parsedLike(*slot, *text);
  if (!value) return wrong(key + " takes " + kindOf(*slot) + ", not " + said);
  *slot = *value;
  // A theme set by hand is the user's pick, as one picked in the window's settings.
  if (key == "theme") record["themeChosen"] = true;

  AppConfig next = json::decodeAppConfig(nlohmann::json::parse(record.dump()));
  AppConfig kept = next;
  normalize(kept);
  Document keptRecord = json::toJson(kept);
  if (const Document* keptValue = find(keptRecord, key); !keptValue || *keptValue != *value) {
    if (const std::string allowed = allowedValues(key); !allowed.empty())
      return wrong(key + " cannot be " + said + ": it takes " + allowed);
    return wrong(key + " cannot be " + said + " (it would become " +
                 (keptValue ? shown(key, *keptValue, true) : "nothing") + ")");
  }
  store.save(next);
  return succeeded;
}

} // namespace

int config(const std::vector<std::string>& operands) {
  const std::string& action = operands.front();
  if (action == "keys") {
    // The names alone, without reading the settings or asking the keyring: quick enough for completion.
    if (operands.size() > 1) return wrong("too many arguments for config keys: " + operands[1]);
    std::vector<std::string> keys;
    listInto(json::toJson(AppConfig{}), "", keys);
    keys.emplace_back(startWithDesktop);
    for (const std::string& key : keys)
      if (!isKeptByTheStore(key)) std::cout << key << "\n";
    std::cout.flush();
    return succeeded;
  }
  if (action != "get" && action != "set") return wrong("unknown action " + action + " for config (get, set or keys)");
  if (action == "set" && operands.size() < 2) return wrong("config set needs a KEY");
  try {
    const PlatformServices services = makePlatformServices();
    // The autostart entry needs neither the settings nor the keyring.
    if (action == "set" && operands[1] == startWithDesktop)
      return setStartWithDesktop(services.startAtLogin.get(), operands);
    ConfigStore store(services.secretStore);
    keyringSilent = store.keyringDidNotAnswer();
    if (keyringSilent && action == "get")
      printError("the keyring did not answer: whether the API keys in it are set is not known");
    return action == "get" ? get(store, services.startAtLogin.get(), operands) : set(store, operands);
  } catch (...) {
    printError(describe(std::current_exception()));
    return failed;
  }
}

} // namespace tunewright::cli
