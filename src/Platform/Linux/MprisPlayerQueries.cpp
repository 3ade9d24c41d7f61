/*
 * Answers a question about a player named by the user-facing app name. The name is first resolved
 * to a bus name, then that player's state is read and converted, and its Identity is fetched last.
 * One deadline covers all these steps, so a slow lookup leaves less time for the read.
 */
#include "Platform/Linux/MprisPlayerQueries.h"

#include "Models/Text.h"
#include "Platform/Linux/Mpris.h"
#include "Platform/Linux/MprisDirectory.h"

namespace tunewright::linux_desktop {
namespace {

using namespace std::chrono_literals;

constexpr auto runBound = 2000ms;

std::optional<std::string> findPlayer(MprisDirectory& players, const std::string& appName, const Deadline& deadline) {
  auto names = players.playerNames(deadline);
  std::string wanted = text::lowercased(text::trimmed(appName));
  if (wanted.empty()) return std::nullopt;
  std::string exact = mpris::busNamePrefix + wanted;
  // Bus names are tried first because they cost no further call. For " Abc " the wanted name is
  // "abc", so the prefix plus "abc" or "abc.instance7" matches, but "abcd" does not.
  for (const auto& name : names)
    if (name == exact || text::startsWith(name, exact + ".instance")) return name;
  // Each comparison here may cost a D-Bus call, hence the deadline check before every one.
  for (const auto& name : names) {
    if (deadline.passed()) break;
    if (text::lowercased(players.rootText(name, "Identity", deadline)) == wanted) return name;
  }
  return std::nullopt;
}

} // namespace

MprisPlayerQueries::MprisPlayerQueries(std::shared_ptr<SessionBus> bus)
    : MprisPlayerQueries(std::make_shared<MprisDirectory>(std::move(bus))) {}

MprisPlayerQueries::MprisPlayerQueries(std::shared_ptr<MprisDirectory> players) : players_(std::move(players)) {}

PlayerAnswer MprisPlayerQueries::ask(const std::string& appName) {
  Deadline deadline(runBound);
  PlayerAnswer answer;
  GDBusConnection* connection = players_->bus().connection(mpris::perCallTimeout);
  if (!connection) {
    answer.outcome = PlayerAnswer::Outcome::failed;
    answer.errorText = "the session bus cannot be reached";
    return answer;
  }
  g_object_unref(connection);
  auto name = findPlayer(*players_, appName, deadline);
  // The answer goes back with the outcome it was created with, which keeps this case apart from
  // the failures.
  if (!name) return answer; // a player without an MPRIS object cannot be asked
  auto state = players_->readPlayer(*name, deadline);
  if (!state) {
    answer.outcome = PlayerAnswer::Outcome::failed;
    answer.errorText = "the MPRIS player " + *name + " did not answer";
    return answer;
  }
  answer.outcome = PlayerAnswer::Outcome::answered;
  answer.player = mpris::neutralState(*state);
  answer.player.name = players_->rootText(*name, "Identity", deadline);
  return answer;
}

} // namespace tunewright::linux_desktop
