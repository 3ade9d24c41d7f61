/*
 * Sorts the words of a command line, finds the verb they name and returns its exit status. run
 * answers version and help itself and hands the rest to runVerb, which fills a Call according to
 * the verb's flags, value options and operand limits and then calls its function. The help texts
 * are built from the same table that drives this, so a verb added to verbs() is dispatched and
 * listed without further changes. Wrong calls end in wrongArguments, which prints the reason and a
 * hint on standard error and gives the status to return.
 */
#include "CommandLine/CommandLine.h"

#include "BuildConfig.h"
#include "Models/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>

namespace tunewright::cli {
namespace {

/// One verb's call once its arguments are sorted: the flags given, the options
/// with their values, and the operands in order.
struct Call {
  // Flags and option names are stored with their dashes, as in has("--json"). A flag given twice
  // counts once.
  std::set<std::string> flags;
  std::map<std::string, std::string> values;
  std::vector<std::string> operands;
  bool has(const std::string& flag) const { return flags.contains(flag); }
  // None means the option was not given; an option given as "--port=" has an empty string here.
  std::optional<std::string> value(const std::string& option) const {
    auto it = values.find(option);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

struct Verb {
  std::string_view name;
  std::string_view synopsis; ///< what follows the name in the usage
  std::string_view summary;  ///< one line for the command list
  std::string_view details;  ///< the rest of `tunewright VERB --help`
  // Compared with the whole word, so "--json=1" does not match "--json" and is refused as unknown.
  std::vector<std::string_view> flags;
  // Both limits are inclusive, so the default of 0 and 0 means a verb without operands.
  size_t minOperands = 0;
  size_t maxOperands = 0;
  std::function<int(const Call&)> run;
  /// Options followed by a value ("--port 9455" or "--port=9455"), each given at most once.
  std::vector<std::string_view> valueOptions = {};
};

/// "9455": a port number; none for anything else.
std::optional<uint16_t> portNumber(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be used up: "9455x" stops early, "" and "-1" do not parse as unsigned,
  // and "70000" is above the range. 0 is accepted.
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// Declared ahead because the table in verbs() names it, while its definition needs helpers that
// come after the table.
int serveCommand(const Call& call);

/// A value of --start or --duration: seconds, finite, not negative (and not 0 for --duration).
std::optional<double> seconds(const Call& call, const std::string& option, bool& wrong) {
  // An absent option and a bad value both return none; only the bad one sets `wrong`, so the
  // caller has to look at the flag before using the result.
  auto it = call.values.find(option);
  if (it == call.values.end()) return std::nullopt;
  double value = 0;
  const std::string& text = it->second;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan", hence the finite check. "1.5s" fails because the "s" is
  // left over.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0 ||
      (option == "--duration" && value == 0)) {
    wrong = true;
    return std::nullopt;
  }
  return value;
}

int analyzeCall(const Call& call);

// Built on the first call and never changed, so the pointers findVerb returns stay valid until the
// process ends. The order here is the order of the command list.
const std::vector<Verb>& verbs() {
  static const std::vector<Verb> all = {
      {"now-playing",
       "[--json]",
       "detect the playing track once",
       "Prints the title, artist, album, genre, BPM, key, source and detection of the track on air;\n"
       "with --json one JSON object with those eight keys. Exit status 1 when nothing is found.\n",
       {"--json"},
       0,
       0,
       [](const Call& call) { return nowPlaying(call.has("--json")); }},
      {"watch",
       "",
       "watch for track changes and print every event as a JSON line",
       "Runs the detection watcher and prints every event as {\"event\": NAME, \"payload\": PAYLOAD},\n"
       "one line each. Ends on Ctrl-C or SIGTERM.\n",
       {},
       0,
       0,
       [](const Call&) { return watch(); }},
      {"suggest",
       "[--json]",
       "recommend the next tracks for the playing track",
       "Detects the track once and asks the configured model for recommendations; with --json\n"
       "the whole result as JSON. Exit status 1 with the message when that fails.\n",
       {"--json"},
       0,
       0,
       [](const Call& call) { return suggest(call.has("--json")); }},
      {"config",
       "get [KEY] | set KEY [VALUE] | keys",
       "print or change a setting",
       "config get          prints every setting as KEY VALUE, one a line (API keys only as set or\n"
       "                    not set)\n"
       "config get KEY      prints one setting's value\n"
       "config set KEY VALUE\n"
       "                    changes a setting and saves it as the window does (API keys go to the\n"
       "                    keyring when one answers); an empty VALUE clears a key\n"
       "config set KEY      reads the value from standard input (one line; on a terminal without\n"
       "                    echo for API keys), so a key stays out of the shell's history; a\n"
       "                    VALUE of - does the same\n"
       "config keys         lists the names of the settings that can be set\n"
       "\n"
       "Keys are the settings file's names (window.width for the nested ones). A value the\n"
       "settings would not keep (a recommendation count of 4, say) is refused. startWithDesktop\n"
       "is the desktop's autostart entry for Tunewright, not a line of the settings file.\n",
       {},
       1,
       3,
       [](const Call& call) { return config(call.operands); }},
      {"serve",
       "[--port N]",
       "watch, and serve the track on air to streaming programs",
       "Runs the watcher like watch (the same JSON lines) and a local server on 127.0.0.1 only,\n"
       "on the settings' port (9455 unless changed) or N: /overlay (a browser source),\n"
       "/now-playing.json and /events (the same events as Server-Sent Events). Exit status 1\n"
       "when the port is taken. Ends on Ctrl-C or SIGTERM.\n",
       {},
       0,
       0,
       serveCommand,
       {"--port"}},
      {"setlist",
       "[--date YYYY-MM-DD] [--format text|csv|m3u|json|html]",
       "print the set list of the last night, or of a date",
       "Every track that was on air for 30 seconds or more, with its start time, BPM, key and\n"
       "source; a night ends after two hours without a track. --date picks the nights that\n"
       "began on that (local) date; --format html writes one page to share, with a chart of the\n"
       "night. Exit status 1 when there is no set list.\n",
       {},
       0,
       0,
       [](const Call& call) { return setList(call.value("--date"), call.value("--format").value_or("text")); },
       {"--date", "--format"}},
      {"analyze",
       "FILE [--json] [--start S --duration D]",
       "print the tempo, key and loudness of an audio file",
       "Decodes FILE (any format ffmpeg reads) and analyses it: the whole file, or D seconds from\n"
       "S seconds in. Prints the BPM (folded into 78-180), the key in Camelot notation and by name,\n"
       "and the EBU R128 loudness in LUFS; with --json one object with the keys bpm, key, tonic,\n"
       "scale, loudness, lufs and analyzer. Exit status 1 for a file ffmpeg cannot decode, silence,\n"
       "or less than 5 seconds of audio. Ctrl-C (SIGINT) or SIGTERM ends it at once, ffmpeg and the\n"
       "analyser with it; the exit status is then 128 and the signal's number.\n",
       {"--json"},
       1,
       1,
       analyzeCall,
       {"--start", "--duration"}},
      {"fingerprint",
       "[FOLDER...]",
       "fingerprint your music, so that a track can be named by ear",
       "Fingerprints every audio file in the FOLDERs (by default the folders of the Mixxx library,\n"
       "else ~/Music) into the index under $XDG_DATA_HOME/Tunewright/: only files new or changed\n"
       "since the last run, at low priority on every core; files gone from those folders leave the\n"
       "index (one elsewhere stays: its drive may be unplugged). Prints its progress on standard\n"
       "error. Exit status 1 when no file could be read or the index cannot be written.\n",
       {},
       0,
       SIZE_MAX,
       [](const Call& call) { return fingerprint(call.operands); }},
      {"identify",
       "FILE [--json]",
       "name the track a recording holds, from your fingerprinted music",
       "Decodes FILE (a recording of any format ffmpeg reads; its first 30 seconds) and looks it\n"
       "up in the fingerprint index, at any pitch-fader speed within 6 %: prints the title,\n"
       "artist, file, offset in the track, speed and confidence; with --json one object with the\n"
       "keys title, artist, file, offset, speed, keyLock and confidence. Exit status 1 when the\n"
       "track is not in the index or the file cannot be read.\n",
       {"--json"},
       1,
       1,
       [](const Call& call) { return identify(call.operands[0], call.has("--json")); }},
  };
  return all;
}

// Null when no verb has exactly this name.
const Verb* findVerb(std::string_view name) {
  for (const Verb& verb : verbs())
    if (verb.name == name) return &verb;
  return nullptr;
}

bool isHelp(std::string_view argument) { return argument == "-h" || argument == "--help"; }

/// An option-like word: begins with '-', is not "-" alone and is not a number ("-1" is a value).
bool looksLikeOption(const std::string& argument) {
  // A lone "-" stays an operand, which `config set KEY -` relies on to read the value from
  // standard input.
  if (argument.size() < 2 || argument[0] != '-') return false;
  double number = 0;
  const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), number);
  // "-14" is read to its end as a number and is therefore a value; "-v" or "-5x" is not, and
  // counts as an option.
  return error != std::errc() || end != argument.data() + argument.size();
}

std::string verbUsage(const Verb& verb) {
  std::string text = "Usage: tunewright " + std::string(verb.name);
  if (!verb.synopsis.empty()) text += " " + std::string(verb.synopsis);
  std::string summary(verb.summary);
  // Summaries begin in lower case for the command list and are capitalised for the verb's own
  // page. The cast to unsigned char is needed because toupper is undefined for negative values.
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  return text + "\n\n" + summary + ".\n\n" + std::string(verb.details);
}

// Without `helpFor` the hint points at the general help instead of a verb's.
int wrong(const std::string& message, std::string_view helpFor = {}) { return wrongArguments(message, helpFor); }

bool takesValue(const Verb& verb, const std::string& argument) {
  // Both spellings reduce to the name: "--port=9455" is cut at the '=', and for "--port" find
  // returns npos, which keeps the whole word.
  const std::string_view option = std::string_view(argument).substr(0, argument.find('='));
  return std::find(verb.valueOptions.begin(), verb.valueOptions.end(), option) != verb.valueOptions.end();
}

int serveCommand(const Call& call) {
  const auto text = call.value("--port");
  // No port is passed on here, which leaves the choice to watch; a given one has to parse first.
  if (!text) return watch(true);
  const auto port = portNumber(*text);
  if (!port) return wrong("--port takes a port number from 0 to 65535, not " + *text, "serve");
  return watch(true, port);
}

int analyzeCall(const Call& call) {
  // One flag for each option, so that the message can name the one that was wrong; when both are,
  // --start is reported.
  bool badStart = false, badDuration = false;
  const auto start = seconds(call, "--start", badStart);
  const auto duration = seconds(call, "--duration", badDuration);
  // `at` cannot throw here, since the flag is set only when the option was found in the map.
  if (badStart) return wrong("--start needs a number of seconds, not " + call.values.at("--start"), "analyze");
  if (badDuration)
    return wrong("--duration needs a positive number of seconds, not " + call.values.at("--duration"), "analyze");
  // front() is valid because runVerb has already required the one operand this verb's entry asks
  // for.
  return analyze(call.operands.front(), call.has("--json"), start, duration);
}

int runVerb(const Verb& verb, const std::vector<std::string>& arguments) {
  Call call;
  bool optionsEnded = false;
  // Starts at 1 because arguments[0] is the verb itself.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!optionsEnded && argument == "--") {
      // Every later word is an operand, even "--help" or a second "--", so a file whose name
      // begins with '-' can still be given.
      optionsEnded = true;
    } else if (!optionsEnded && isHelp(argument)) {
      // Help is printed as soon as it is met, before the operands are counted, so `analyze --help`
      // works without a file. A wrong option standing earlier is reported first.
      std::cout << verbUsage(verb);
      return succeeded;
    } else if (!optionsEnded && looksLikeOption(argument) && takesValue(verb, argument)) {
      const size_t equals = argument.find('=');
      const std::string option = argument.substr(0, equals);
      // Both spellings share one key, so "--port 1 --port=2" is refused too.
      if (call.values.contains(option)) return wrong(option + " given twice", verb.name);
      if (equals != std::string::npos) {
        // Only the first '=' separates, so the value may contain more of them. It may also be
        // empty; the verb judges that.
        call.values[option] = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // Takes the next word whatever it looks like and steps over it, so "--start -5" reaches
        // seconds(), which refuses the negative number.
        call.values[option] = arguments[++i];
      } else {
        return wrong(option + " needs a value", verb.name);
      }
    } else if (!optionsEnded && looksLikeOption(argument)) {
      if (std::find(verb.flags.begin(), verb.flags.end(), argument) == verb.flags.end())
        return wrong("unknown option " + argument + " for " + std::string(verb.name), verb.name);
      call.flags.insert(argument);
    } else {
      // Options and operands may be mixed: "FILE --json" and "--json FILE" give the same Call.
      call.operands.push_back(argument);
    }
  }
  // Counted once all words are sorted. The message names the first word too many: with a limit of
  // 3, `config set a b c` has 4 operands and operands[3], "c", is named.
  if (call.operands.size() > verb.maxOperands)
    return wrong(verb.maxOperands == 0
                     ? std::string(verb.name) + " takes no arguments, not " + call.operands.front()
                     : "too many arguments for " + std::string(verb.name) + ": " + call.operands[verb.maxOperands],
                 verb.name);
  if (call.operands.size() < verb.minOperands)
    return wrong(std::string(verb.name) + " needs more arguments", verb.name);
  // The verb's function can rely on the operand limits and on known option names; the option
  // values are still unchecked text.
  return verb.run(call);
}

} // namespace

std::string usage() {
  std::string text = "Usage: tunewright [COMMAND [ARGUMENTS]]\n"
                     "\n"
                     "Without a command, opens the window.\n"
                     "\n"
                     "Commands:\n";
  // One column for the summaries; a call too long for it has its summary on
  // the next line, at the column.
  constexpr size_t column = 30;
  auto line = [&text](const std::string& left, std::string_view right) {
    text += "  " + left;
    // A call of up to 28 characters fits: "watch" has 5, so 2 + 5 + 25 spaces put its summary at
    // position 32, where the wrapped lines begin too. The test also keeps the unsigned `column -
    // left.size()` from wrapping round.
    if (left.size() + 2 > column)
      text += "\n" + std::string(column + 2, ' ');
    else
      text += std::string(column - left.size(), ' ');
    text += std::string(right) + "\n";
  };
  for (const Verb& verb : verbs())
    line(std::string(verb.name) + (verb.synopsis.empty() ? "" : " " + std::string(verb.synopsis)), verb.summary);
  // help and version are not in the table, since run answers them itself, so their lines are
  // written by hand.
  line("help [COMMAND]", "print this help, or a command's");
  line("version, --version, -v", "print the version and build date");
  text += "\nRun 'tunewright COMMAND --help' for a command's details.\n";
  return text;
}

// Returns the status so that callers can write `return wrong(...)`. For the verb "serve" the hint
// reads "Try 'tunewright serve --help'."; for an empty one the name and its space are left out.
int wrongArguments(const std::string& message, std::string_view verb) {
  printError(message);
  std::cerr << "Try 'tunewright " << (verb.empty() ? "" : std::string(verb) + " ") << "--help'." << std::endl;
  return wrongCall;
}

// Messages can quote arguments and file names as they were given, so they pass through
// text::printable on their way to the terminal.
void printError(std::string_view message) { std::cerr << "tunewright: " << text::printable(message) << std::endl; }

int run(const std::vector<std::string>& arguments) {
  // The program's name is not part of `arguments`; the first word is already the command.
  if (arguments.empty()) return wrong("no command given");
  const std::string& first = arguments[0];
  if (first == "--version" || first == "-v" || first == "version") {
    if (arguments.size() > 1) return wrong(first + " takes no arguments, not " + arguments[1]);
    std::printf("Tunewright %s (%s)\n", TUNEWRIGHT_VERSION, TUNEWRIGHT_BUILD_DATE);
    return succeeded;
  }
  if (isHelp(first) || first == "help") {
    if (arguments.size() == 1) {
      std::cout << usage();
      return succeeded;
    }
    // Reached by both `help serve` and `--help serve`; `serve --help` is answered in runVerb
    // instead.
    if (const Verb* verb = findVerb(arguments[1]); verb && arguments.size() == 2) {
      std::cout << verbUsage(*verb);
      return succeeded;
    }
    // With exactly two words the name must have been unknown; with more, the count is the mistake,
    // even if the first name exists.
    return wrong(arguments.size() == 2 ? "unknown command " + arguments[1] : "help takes one command");
  }
  // Gets the whole list, verb included, as runVerb starts reading after it.
  if (const Verb* verb = findVerb(first)) return runVerb(*verb, arguments);
  // Changes only the wording: "--foo" is called an unknown option, "foo" an unknown command, and
  // both return the same status.
  if (looksLikeOption(first)) return wrong("unknown option " + first);
  return wrong("unknown command " + first);
}

} // namespace tunewright::cli
