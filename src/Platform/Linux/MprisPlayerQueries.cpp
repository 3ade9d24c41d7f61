#include "Platform/Linux/MprisPlayerQueries.h"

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
  for (const auto& name : names)
    if (name == exact || text::startsWith(name, exact + ".instance")) return name;
  for (const auto& name : names) {
    if (deadline.passed()) break;
    if (text::lowercased(mpris::rootText(bus, name, "Identity", deadline)) == wanted) return name;
  }
  return std::nullopt;
}

} // namespace

MprisPlayerQueries::MprisPlayerQueries(std::shared_ptr<SessionBus> bus) : bus_(std::move(bus)) {}

PlayerAnswer MprisPlayerQueries::ask(const std::string& appName) {
  Deadline deadline(runBound);
  PlayerAnswer answer;
  GDBusConnection* connection = bus_->connection(mpris::perCallTimeout);
  if (!connection) {
    answer.outcome = PlayerAnswer::Outcome::failed;
    answer.errorText = "the session bus cannot be reached";
    return answer;
  }
  g_object_unref(connection);
  auto name = findPlayer(*bus_, appName, deadline);
  if (!name) return answer; // a player without an MPRIS object cannot be asked
  auto state = mpris::readPlayer(*bus_, *name, deadline);
  if (!state) {
    answer.outcome = PlayerAnswer::Outcome::failed;
    answer.errorText = "the MPRIS player " + *name + " did not answer";
    return answer;
  }
  answer.outcome = PlayerAnswer::Outcome::answered;
  answer.player = mpris::neutralState(*state);
  answer.player.name = mpris::rootText(*bus_, *name, "Identity", deadline);
  return answer;
}

} // namespace tunewright::linux_desktop
