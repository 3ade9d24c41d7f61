/*
 * Lists running applications from the X11 client list and opens web addresses. Windows are reduced
 * to one entry per process, and each process is then looked up in /proc for its sandbox id. An
 * address goes through the URL check before it reaches the launcher, an injected one included.
 */
#include "Platform/Linux/X11Workspace.h"

#include "Models/Text.h"
#include "Platform/Linux/X11Clients.h"

#include <gio/gio.h>

#include <cerrno>
#include <csignal>
#include <set>

namespace tunewright::linux_desktop {
namespace {

bool launchWithGio(const std::string& url) {
  GError* error = nullptr;
  gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return launched;
}

// Signal 0 delivers nothing and only tests for the process. EPERM means that it exists under
// another user, so ESRCH alone counts as gone.
bool gone(int32_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

} // namespace

X11Workspace::X11Workspace(std::string display, Launcher launcher)
    : display_(std::move(display)), launcher_(launcher ? std::move(launcher) : Launcher(launchWithGio)) {}

std::vector<RunningApplication> X11Workspace::runningApplications() const {
  std::vector<RunningApplication> applications;
  std::set<int32_t> seen;
  for (const auto& client : x11::topLevelClients(display_.empty() ? nullptr : display_.c_str())) {
    // The first window of a process decides its entry: pids 40, 7, 40 give entries for 40 and 7.
    if (!client.pid || !seen.insert(*client.pid).second) continue;
    std::string flatpak = flatpakApplicationId(*client.pid);
    applications.push_back(
        {flatpak.empty() ? client.instance : flatpak, client.className, *client.pid, gone(*client.pid)});
  }
  return applications;
}

// The bytes are read as unsigned, or those of non-ASCII UTF-8 could turn negative and count as
// blanks. The host belongs to the parsed URI, so it is tested before the unref.
bool X11Workspace::isOpenableURL(const std::string& url) {
  // Blanks and control characters have no place in an address we hand on.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = text::lowercased(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
  const char* host = g_uri_get_host(uri);
  bool openable = (scheme == "http" || scheme == "https") && host && *host;
  g_uri_unref(uri);
  return openable;
}

bool X11Workspace::openURL(const std::string& url) {
  if (!isOpenableURL(url)) return false;
  return launcher_(url);
}

std::string flatpakApplicationId(int32_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/root/.flatpak-info";
  GKeyFile* file = g_key_file_new();
  std::string id;
  // The path goes through the process's own root directory, so a sandboxed process shows its own
  // file; if it cannot be read, the id stays empty.
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* name = g_key_file_get_string(file, "Application", "name", nullptr)) {
      id = text::trimmed(name);
      g_free(name);
    }
  }
  g_key_file_free(file);
  return id;
}

} // namespace tunewright::linux_desktop
