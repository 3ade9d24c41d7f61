/*
 * Builds a private session bus and, if asked, a real keyring on it, then drives that keyring over
 * D-Bus and through the secret-tool program. The bus starts first and its address goes into this
 * process's environment, where both GIO and the daemons spawned later pick it up. Each daemon's
 * pid is kept so that it can be paused, resumed and finally stopped and reaped. The calls made
 * here go through the one shared GIO connection, which the session holds open until it ends.
 */
#include "SecretSession.h"

#include "Platform/ChildProcess.h"

#include <gio/gio.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tunewright::testing {
namespace {

// Used twice: written to the daemon's standard input to create the login keyring, and sent again
// over the bus to unlock it. Both must match.
constexpr const char* password = "tunewright-test-password";
constexpr const char* secretsName = "org.freedesktop.secrets";
constexpr const char* servicePath = "/org/freedesktop/secrets";

// A session bus that activates nothing: no service directories, so a missing
// keyring stays missing instead of being started on demand.
std::string busConfiguration(const std::filesystem::path& folder) {
  // `unix:dir=` lets dbus-daemon choose the socket's name inside the folder, so the address is not
  // known beforehand and has to be read from its output.
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
         folder.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// Plain descriptors with no destructor: whoever calls `spawn` must close both and reap the pid.
struct Spawned {
  pid_t pid;
  int input;  // writes to the child's standard input
  int output; // reads the child's standard output
};

// Starts a daemon that dies with this process. The environment is prepared
// before fork, so the child only calls async-signal-safe functions.
Spawned spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
              const std::filesystem::path& log) {
  // Extra entries replace inherited ones of the same name. If HOME=/tmp/x is given, the inherited
  // HOME is skipped; the "=" in the comparison keeps a name such as HOMEPAGE from being taken for
  // HOME.
  std::vector<std::string> environment(extraEnvironment);
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool overridden = false;
    for (const auto& extra : extraEnvironment) overridden = overridden || extra.rfind(name + "=", 0) == 0;
    if (!overridden) environment.push_back(text);
  }
  // These arrays point into the strings of `arguments` and `environment`, so neither vector may
  // change from here until the child has called exec.
  std::vector<char*> argv, envp;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // Close-on-exec keeps the unused pipe ends out of the daemon. If it inherited the write end of
  // its own standard input, it would not see end of file when the parent closes its copy. `dup2`
  // clears the flag on 0, 1 and 2, so those stay open.
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL); // even when stopped
    // The parent may have died between `fork` and `prctl`, and then the death signal would not
    // come. A changed parent pid reveals that, which is why the pid was taken before the fork.
    if (getppid() != parent) _exit(127);
    dup2(input[0], 0);
    dup2(output[1], 1);
    dup2(logFd, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // With the parent's copy of the child's output end closed, reading the output reaches end of
  // file if the daemon exits, instead of blocking.
  close(input[0]);
  close(output[1]);
  close(logFd);
  return {pid, input[1], output[0]};
}

// SIGCONT comes first because a paused process would leave SIGTERM pending and `waitpid` would
// block. Resetting the pid to -1 makes a second call do nothing and keeps `kill` from reaching a
// reused pid.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Reads a byte at a time so that nothing after the newline is consumed. End of file or a read
// error ends the line early, so an empty result can mean the daemon closed its output without
// printing.
std::string readLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// GIO hands out one shared connection with a new reference for each call, so every caller must
// unref what it gets.
GDBusConnection* openBus() {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("no session bus: " + message);
  }
  return connection;
}

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// One call to the keyring over this process's session bus; throws with the D-Bus error.
Variant call(const char* path, const char* interface, const char* method, GVariant* parameters) {
  GDBusConnection* connection = openBus();
  GError* error = nullptr;
  // The call consumes the floating `parameters`, so callers do not free them. The limit is 5000
  // ms, so a paused keyring produces an error and not an endless wait.
  GVariant* reply = g_dbus_connection_call_sync(connection, secretsName, path, interface, method, parameters, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(connection);
  if (!reply) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(std::string(method) + ": " + message);
  }
  return Variant(reply);
}

// "&o" borrows the path from the reply, which is freed on return; converting to a string copies it
// in time.
std::string defaultCollectionPath() {
  Variant reply = call(servicePath, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
  const gchar* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  return path;
}

bool defaultCollectionIsUnlocked() {
  try {
    Variant reply = call("/org/freedesktop/secrets/aliases/default", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
    GVariant* locked = nullptr;
    // Unpacking "(v)" gives a reference of its own to the inner value, so it is released
    // separately from the reply.
    g_variant_get(reply.get(), "(v)", &locked);
    const bool isLocked = g_variant_get_boolean(locked);
    g_variant_unref(locked);
    return !isLocked;
  } catch (const std::runtime_error&) {
    return false; // not on the bus yet, or no login keyring yet
  }
}

// The one session of the process, owned by the test environment: set in `SetUp`, deleted and
// cleared in `TearDown`.
SecretSession* current = nullptr;

} // namespace

// The order matters: the keyring daemon finds the bus through the address that `startBus` puts
// into the environment.
SecretSession::SecretSession(Keyring keyring) {
  startBus();
  if (keyring == Keyring::unlocked) startKeyring();
}

// The keyring goes first, while its bus is still there. The connection is released last and
// survives the bus closing, because exit-on-close was switched off.
SecretSession::~SecretSession() {
  stop(keyring_);
  stop(bus_);
  if (connection_) g_object_unref(connection_);
}

void SecretSession::startBus() {
  const auto config = root_ / "bus.conf";
  writeFile(config, busConfiguration(root_.path()));
  Spawned daemon =
      spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address"}, {},
            root_ / "bus.log");
  bus_ = daemon.pid;
  close(daemon.input);
  // Blocks until the daemon has printed its address. The variable must be set before the first
  // `openBus`, since GIO keeps the first session bus it connects to.
  const std::string address = readLine(daemon.output);
  close(daemon.output);
  if (address.empty()) throw std::runtime_error("dbus-daemon printed no address");
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  // Stopping our own bus at the end must not end this process (GIO's default
  // for the session bus connection).
  connection_ = openBus();
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

void SecretSession::startKeyring() {
  const auto home = root_ / "home";
  const auto runtime = root_ / "runtime";
  std::filesystem::create_directories(home / ".local/share");
  std::filesystem::create_directories(runtime);
  // The runtime folder is narrowed to its owner, as XDG_RUNTIME_DIR is expected to be.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  Spawned daemon = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                         {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                          "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_RUNTIME_DIR=" + runtime.string()},
                         root_ / "keyring.log");
  keyring_ = daemon.pid;
  // The password on standard input creates and unlocks the login keyring.
  [[maybe_unused]] ssize_t written = write(daemon.input, password, std::strlen(password));
  // The password is written without a newline; closing the pipe marks its end.
  close(daemon.input);
  close(daemon.output);
  waitUntilUnlocked();
}

// Sleeps at most 1000 times 10 ms, about ten seconds, plus the time the calls themselves take.
void SecretSession::waitUntilUnlocked() {
  // Waits for readiness, not for time: every round asks the keyring itself.
  for (int round = 0; round < 1000; ++round) {
    if (defaultCollectionIsUnlocked()) return;
    // This `waitpid` reaps a daemon that has ended, so the pid is forgotten at once; otherwise
    // `stop` would later signal and wait for a process that is no longer ours.
    if (waitpid(keyring_, nullptr, WNOHANG) == keyring_) {
      keyring_ = -1;
      throw std::runtime_error("gnome-keyring-daemon ended: see " + (root_ / "keyring.log").string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the keyring did not unlock");
}

// "@ao" takes an array that is already built, here one holding a single object path.
void SecretSession::lockDefaultCollection() {
  const std::string collection = defaultCollectionPath();
  const char* paths[] = {collection.c_str()};
  call(servicePath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(@ao)", g_variant_new_objv(paths, 1)));
}

void SecretSession::unlockDefaultCollection() {
  // gnome-keyring's own interface unlocks with the password, without a prompt.
  Variant opened = call(servicePath, "org.freedesktop.Secret.Service", "OpenSession",
                        g_variant_new("(sv)", "plain", g_variant_new_string("")));
  // `session` is borrowed from `opened`, so that reply must stay alive until the secret has been
  // built.
  GVariant* output = nullptr;
  const gchar* session = nullptr;
  g_variant_get(opened.get(), "(v&o)", &output, &session);
  g_variant_unref(output);
  const std::string collection = defaultCollectionPath();
  // A secret is the session path, the cipher parameters, the value and its content type. The
  // "plain" session does not encrypt, so the parameters are an empty byte array and the password
  // goes as it is.
  GVariant* secret =
      g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
  call(servicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
       g_variant_new("(o@(oayays))", collection.c_str(), secret));
}

// Never -1: that would signal every process of the session.
void SecretSession::pauseKeyring() {
  if (keyring_ > 0) kill(keyring_, SIGSTOP);
}
void SecretSession::resumeKeyring() {
  if (keyring_ > 0) kill(keyring_, SIGCONT);
}

// Runs as a separate process, so it sees what the keyring really holds and not this process's
// state. A failed run gives no value, and at most one trailing newline is cut off.
std::optional<std::string> SecretSession::lookUpFromOutside(const std::string& provider) const {
  ChildProcess::Options options;
  options.timeout = std::chrono::milliseconds(10000);
  auto result =
      ChildProcess::run("/usr/bin/secret-tool", {"lookup", "service", "Tunewright", "provider", provider}, options);
  if (!result.succeeded()) return std::nullopt;
  std::string secret = result.standardOutput;
  if (!secret.empty() && secret.back() == '\n') secret.pop_back();
  return secret;
}

int SecretSession::countFromOutside(const std::string& provider) const {
  ChildProcess::Options options;
  options.timeout = std::chrono::milliseconds(10000);
  auto result = ChildProcess::run("/usr/bin/secret-tool",
                                  {"search", "--all", "service", "Tunewright", "provider", provider}, options);
  // Both streams are searched, so it does not matter on which one the attributes are printed. Each
  // item found adds one "attribute.provider = " line: two items give 2, an empty listing gives 0.
  const std::string listing = result.standardOutput + result.standardError;
  int count = 0;
  for (size_t at = listing.find("attribute.provider = "); at != std::string::npos;
       at = listing.find("attribute.provider = ", at + 1))
    ++count;
  return count;
}

void SecretSessionEnvironment::SetUp() { current = new SecretSession(keyring_); }

void SecretSessionEnvironment::TearDown() {
  delete current;
  current = nullptr;
}

// Throws before `SetUp` and after `TearDown`, when there is no session to refer to.
SecretSession& SecretSessionEnvironment::session() {
  if (!current) throw std::logic_error("no SecretSession: register SecretSessionEnvironment");
  return *current;
}

} // namespace tunewright::testing
