/*
 * Reads MPRIS players over the session bus into plain records. playerNames finds them, readPlayer
 * fetches one player's state, with one GetAll or, if that fails, with single Get calls, and
 * neutralState reduces it to the platform-neutral record. Variants are checked for their type
 * before they are read, because players differ in what they send. Nothing is remembered between
 * calls: the caller supplies the deadline, and learns through `silent` that a player let a
 * full-length call time out.
 */
#include "Platform/Linux/Mpris.h"

#include "Models/Text.h"

#include <algorithm>
#include <map>

namespace tunewright::linux_desktop::mpris {
namespace {

// MPRIS fixes this path for every player, so the bus name alone tells players apart.
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";

// Titles and names may arrive as any bytes a player sends; D-Bus checks UTF-8
// for "s", and this keeps the promise for everything else we build.
std::string validText(const char* bytes) {
  // Returns a new string with invalid bytes replaced, which must be freed here once copied; -1
  // means the input ends at its terminator.
  gchar* valid = g_utf8_make_valid(bytes, -1);
  std::string out = valid;
  g_free(valid);
  return out;
}

// Accepts null, so the result of a failed lookup can be passed straight in.
std::string textValue(GVariant* value) {
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return {};
  return validText(g_variant_get_string(value, nullptr));
}

// xesam:artist and xesam:genre are string arrays; a plain string is accepted
// too, since some players send one.
std::string listValue(GVariant* value) {
  if (!value) return {};
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return textValue(value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) return {};
  std::string joined;
  gsize count = 0;
  const gchar** names = g_variant_get_strv(value, &count);
  for (gsize i = 0; i < count; ++i) {
    std::string name = text::trimmed(validText(names[i]));
    // Blank entries leave no stray separator: "A", " ", "B" joins to "A, B".
    if (name.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  // Just the array is ours; the strings in it belong to the variant, so g_strfreev would be wrong
  // here.
  g_free(names);
  return joined;
}

// Looks a key up in an a{sv} dictionary; the caller owns the result.
VariantPtr lookup(GVariant* dictionary, const char* key) {
  if (!dictionary || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT)) return {};
  // GLib hands back the value already taken out of its "v" box, so callers can test for the inner
  // type directly.
  return VariantPtr(g_variant_lookup_value(dictionary, key, nullptr));
}

// Microseconds as seconds; players send mpris:length as int64 or uint64, a
// negative or absent value is unknown.
double secondsValue(GVariant* value) {
  if (!value) return 0;
  double microseconds = 0;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) microseconds = double(g_variant_get_int64(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) microseconds = double(g_variant_get_uint64(value));
  // 215000000 microseconds become 215 seconds. A value of any other type leaves 0 as well.
  return microseconds > 0 ? microseconds / 1e6 : 0;
}

void readMetadata(GVariant* metadata, PlayerState& state) {
  // The temporary from lookup lives until the end of the statement, by which time textValue has
  // copied the text. With null metadata each lookup is empty and the fields come out blank.
  state.title = textValue(lookup(metadata, "xesam:title").get());
  // VLC sends a stream's station as the title and the song playing on it here.
  if (std::string song = textValue(lookup(metadata, "vlc:nowplaying").get()); !text::trimmed(song).empty())
    state.title = std::move(song);
  state.artist = listValue(lookup(metadata, "xesam:artist").get());
  state.albumArtist = listValue(lookup(metadata, "xesam:albumArtist").get());
  state.album = textValue(lookup(metadata, "xesam:album").get());
  state.genre = listValue(lookup(metadata, "xesam:genre").get());
  state.url = textValue(lookup(metadata, "xesam:url").get());
  state.artUrl = textValue(lookup(metadata, "mpris:artUrl").get());
  state.duration = secondsValue(lookup(metadata, "mpris:length").get());
}

void readProperties(GVariant* properties, PlayerState& state) {
  if (auto status = lookup(properties, "PlaybackStatus");
      status && g_variant_is_of_type(status.get(), G_VARIANT_TYPE_STRING))
    state.playbackStatus = g_variant_get_string(status.get(), nullptr);
  if (auto rate = lookup(properties, "Rate"); rate && g_variant_is_of_type(rate.get(), G_VARIANT_TYPE_DOUBLE))
    state.rate = g_variant_get_double(rate.get());
  // Set only when the player sends it: none must stay distinct from 0 seconds, since
  // MprisMediaSession ranks a player without a position after one that has it.
  if (auto position = lookup(properties, "Position")) state.position = secondsValue(position.get());
  readMetadata(lookup(properties, "Metadata").get(), state);
}

VariantPtr getProperty(SessionBus& bus, const std::string& busName, const char* interface, const char* property,
                       const Deadline& deadline, bool* silent = nullptr) {
  SessionBus::CallError error;
  // Kept in a variable because the time-out check below compares it: with 200 ms left, a time-out
  // shows only that the time was short, not that the player is silent.
  const auto bound = deadline.forCall(perCallTimeout);
  auto reply = bus.call(busName.c_str(), objectPath, propertiesInterface, "Get",
                        g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"), bound, &error);
  if (!reply) {
    // Silent only when it had its whole time: a call cut short by the deadline says nothing.
    if (silent && error.timedOut && bound == perCallTimeout) *silent = true;
    return {};
  }
  GVariant* value = nullptr;
  // Unpacking "(v)" gives the inner value with a reference of its own, so it stays valid after the
  // reply is released.
  g_variant_get(reply.get(), "(v)", &value);
  return VariantPtr(value);
}

} // namespace

std::vector<std::string> playerNames(SessionBus& bus, const Deadline& deadline) {
  auto reply = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr,
                        G_VARIANT_TYPE("(as)"), deadline.forCall(perCallTimeout));
  std::vector<std::string> names;
  // A failed call looks the same to the caller as a bus without players.
  if (!reply) return names;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  // "&s" lends a pointer into the reply instead of a copy, so the name is copied into the vector
  // while the reply is still held.
  while (g_variant_iter_next(iter, "&s", &name))
    if (text::startsWith(name, busNamePrefix)) names.emplace_back(name);
  g_variant_iter_free(iter);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<PlayerState> readPlayer(SessionBus& bus, const std::string& busName, const Deadline& deadline,
                                      bool* silent) {
  PlayerState state;
  state.busName = busName;
  SessionBus::CallError error;
  const auto bound = deadline.forCall(perCallTimeout);
  auto reply = bus.call(busName.c_str(), objectPath, propertiesInterface, "GetAll",
                        g_variant_new("(s)", playerInterface), G_VARIANT_TYPE("(a{sv})"), bound, &error);
  if (reply) {
    // The child comes with its own reference, which VariantPtr releases.
    VariantPtr properties(g_variant_get_child_value(reply.get(), 0));
    readProperties(properties.get(), state);
    return state;
  }
  // A player whose GetAll fails outright (not a time-out) may still answer the
  // two properties that matter one by one.
  if (silent && error.timedOut && bound == perCallTimeout) *silent = true;
  // After a time-out the single calls are not tried, as each could cost another 500 ms on a player
  // that does not answer.
  if (deadline.passed() || error.timedOut) return std::nullopt;
  auto status = getProperty(bus, busName, playerInterface, "PlaybackStatus", deadline, silent);
  // The status decides whether the player counts as answering. If only the metadata fails below,
  // the state is still returned, with blank track fields. Rate and position stay none on this
  // path.
  if (!status) return std::nullopt;
  if (g_variant_is_of_type(status.get(), G_VARIANT_TYPE_STRING))
    state.playbackStatus = g_variant_get_string(status.get(), nullptr);
  auto metadata = getProperty(bus, busName, playerInterface, "Metadata", deadline, silent);
  readMetadata(metadata.get(), state);
  return state;
}

std::string rootText(SessionBus& bus, const std::string& busName, const char* property, const Deadline& deadline,
                     bool* silent) {
  auto value = getProperty(bus, busName, rootInterface, property, deadline, silent);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return {};
  // Trimming makes a name of blanks count as empty, so a caller's fallback, such as ownIdentifier
  // for a missing DesktopEntry, applies to it too.
  return text::trimmed(validText(g_variant_get_string(value.get(), nullptr)));
}

std::string ownIdentifier(const std::string& busName) {
  std::string id =
      text::startsWith(busName, busNamePrefix) ? busName.substr(std::string_view(busNamePrefix).size()) : busName;
  // "org.mpris.MediaPlayer2.vlc.instance4321" has become "vlc.instance4321" and is cut to "vlc",
  // so two running copies share one identifier.
  if (auto instance = id.find(".instance"); instance != std::string::npos) id.erase(instance);
  return id;
}

std::string applicationIdFor(const std::string& desktopEntry) {
  std::string entry = desktopEntry;
  // 8 is the length of ".desktop": "vlc.desktop" becomes "vlc", and a Flatpak id without the
  // ending stays as it is.
  if (text::endsWith(entry, ".desktop")) entry.erase(entry.size() - 8);
  return entry;
}

tunewright::PlayerState neutralState(const PlayerState& state) {
  tunewright::PlayerState neutral;
  neutral.player = ownIdentifier(state.busName);
  // Any other status, including the empty one of a player that sent none, counts as stopped.
  neutral.state = state.playbackStatus == "Playing"  ? PlaybackState::playing
                  : state.playbackStatus == "Paused" ? PlaybackState::paused
                                                     : PlaybackState::stopped;
  neutral.title = state.title;
  neutral.artist = state.artist;
  neutral.album = state.album;
  neutral.genre = state.genre;
  neutral.duration = state.duration;
  // The neutral record has no "unknown" here, so a missing position becomes 0.
  neutral.position = state.position.value_or(0);
  neutral.address = state.url;
  return neutral;
}

} // namespace tunewright::linux_desktop::mpris
