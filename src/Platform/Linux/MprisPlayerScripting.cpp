/*
 * Answers the track and pause queries over D-Bus in the form of a script's result: a number, an
 * output text and an error text. Both queries share the same path, from bus check to player lookup
 * to one state read. They part only in how they word the result, above all for failures, which the
 * track query keeps silent and the pause query reports.
 */
#include "Platform/Linux/MprisPlayerScripting.h"

#include "Models/Text.h"
#include "Platform/Linux/Mpris.h"

namespace tunewright::linux_desktop {
namespace {

using namespace std::chrono_literals;

constexpr auto runBound = 2000ms;

std::optional<std::string> findPlayer(SessionBus& bus, const std::string& appName, const Deadline& deadline) {
  auto names = mpris::playerNames(bus, deadline);
  std::string wanted = text::lowercased(text::trimmed(appName));
  if (wanted.empty()) return std::nullopt;
  std::string exact = mpris::busNamePrefix + wanted;
  // A match here needs no call to any player, so Identity is asked for only when no bus name fits.
  for (const auto& name : names)
    if (name == exact || text::startsWith(name, exact + ".instance")) return name;
  for (const auto& name : names) {
    if (deadline.passed()) break;
    if (text::lowercased(mpris::rootText(bus, name, "Identity", deadline)) == wanted) return name;
  }
  return std::nullopt;
}

} // namespace

MprisPlayerScripting::MprisPlayerScripting(std::shared_ptr<SessionBus> bus) : bus_(std::move(bus)) {}

PlayerScriptAnswer MprisPlayerScripting::run(PlayerScript script, const std::string& appName) {
  Deadline deadline(runBound);
  GDBusConnection* connection = bus_->connection(mpris::perCallTimeout);
  if (!connection) {
    if (script == PlayerScript::track) return {};
    return {1, "", "the session bus cannot be reached"};
  }
  g_object_unref(connection);
  auto name = findPlayer(*bus_, appName, deadline);
  // An empty state means either no player or no answer. The pause query tells the two apart by
  // testing `name` before `state`.
  auto state = name ? mpris::readPlayer(*bus_, *name, deadline) : std::nullopt;
  if (script == PlayerScript::track) {
    if (!state) return {};
    if (state->playbackStatus != "Playing") return {0, "STATE:paused", ""};
    const std::string separator = "\x1E";
    return {0,
            mpris::textOf(state->title) + separator + mpris::textOf(state->artist) + separator +
                mpris::textOf(state->album),
            ""};
  }
  if (!name) return {0, "no", ""}; // a player without an MPRIS object cannot say it is paused
  if (!state) return {1, "", "the MPRIS player " + *name + " did not answer"};
  // Any status other than "Paused" gives "no", so a stopped player is not reported as paused.
  return {0, state->playbackStatus == "Paused" ? "yes" : "no", ""};
}

} // namespace tunewright::linux_desktop
