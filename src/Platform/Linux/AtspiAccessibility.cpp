/*
 * Reads other applications' windows and controls over D-Bus by calling the AT-SPI interfaces
 * directly. A lookup by process id gets the accessibility bus, walks the registry's children until
 * one belongs to that process, and wraps it as an application whose windows and elements are then
 * fetched on demand. Nothing read is cached, so each title, role or frame is a new call. Elements
 * of one application share a peer record holding the connection, the bus name and a flag that,
 * once set, makes later element reads fail without a call. Results keep apart a read that failed
 * and one that has nothing to give.
 */
#include "Platform/Linux/AtspiAccessibility.h"

#include <atspi/atspi-constants.h>

#include <atomic>
#include <optional>

namespace tunewright::linux_desktop {
namespace {

using namespace std::chrono_literals;

// Bounds one call, not a whole read: listing windows makes one call for the children and at least
// one more for each child.
constexpr auto callTimeout = 500ms;
constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";

// Shared by every element of one application: once it fails to answer, it
// is not asked again.
struct Peer {
  // Held by shared ownership, so elements already handed out keep their connection even after the
  // accessibility object has replaced its own.
  std::shared_ptr<SessionBus> bus;
  std::string busName;
  // Goes only from false to true. Atomic because elements of one application may be read on
  // different threads.
  std::atomic<bool> unresponsive = false;
};

ElementRole roleOf(uint32_t role) {
  switch (role) {
  case ATSPI_ROLE_FRAME:
  case ATSPI_ROLE_WINDOW:
    return ElementRole::window;
  case ATSPI_ROLE_DIALOG:
    return ElementRole::dialog;
  case ATSPI_ROLE_LABEL:
  case ATSPI_ROLE_STATIC:
    return ElementRole::label;
  case ATSPI_ROLE_TEXT:
  case ATSPI_ROLE_ENTRY:
  case ATSPI_ROLE_PARAGRAPH:
    return ElementRole::text;
  default:
    return ElementRole::other;
  }
}

template <typename T> AccessRead<T> failedRead() { return AccessRead<T>::without(AccessStatus::failed); }
template <typename T> AccessRead<T> noneRead() { return AccessRead<T>::without(AccessStatus::none); }

/// One accessible object of a peer, by its object path.
class Node {
public:
  Node(std::shared_ptr<Peer> peer, std::string path) : peer_(std::move(peer)), path_(std::move(path)) {}

  bool reachable() const { return !peer_->unresponsive; }

  // Makes one call on this object and returns an empty pointer on failure. Only a time-out or a
  // vanished peer marks the whole application unresponsive; another error, such as an unknown
  // method, fails this read alone. `unsupported` is written only on failure, so callers set it to
  // false first.
  VariantPtr call(const char* interface, const char* method, GVariant* parameters, const char* replyType,
                  bool* unsupported = nullptr) {
    SessionBus::CallError error;
    auto reply = peer_->bus->call(peer_->busName.c_str(), path_.c_str(), interface, method, parameters,
                                  G_VARIANT_TYPE(replyType), callTimeout, &error);
    if (reply) return reply;
    // No answer in time, or an application gone from the bus: ask it no more.
    if (error.timedOut || error.message.find("ServiceUnknown") != std::string::npos ||
        error.message.find("was not provided by any") != std::string::npos ||
        error.message.find("NoReply") != std::string::npos)
      peer_->unresponsive = true;
    // Lets the caller tell an object that lacks the interface, reported as `none`, from a read
    // that went wrong.
    if (unsupported)
      *unsupported = error.message.find("UnknownMethod") != std::string::npos ||
                     error.message.find("doesn't exist") != std::string::npos;
    return {};
  }

  /// The children in this peer; none when the call fails.
  std::optional<std::vector<Node>> children() {
    auto reply = call(accessibleInterface, "GetChildren", nullptr, "(a(so))");
    if (!reply) return std::nullopt;
    std::vector<Node> list;
    GVariantIter* iter = nullptr;
    const gchar* busName = nullptr;
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(a(so))", &iter);
    // The `&` formats borrow both strings from `reply`, which must therefore outlive the loop; the
    // node keeps its own copy of the path.
    while (g_variant_iter_next(iter, "(&s&o)", &busName, &path)) {
      // A child that lives in another process is not this application's.
      if (peer_->busName != busName) continue;
      list.emplace_back(peer_, path);
    }
    g_variant_iter_free(iter);
    return list;
  }

  std::optional<uint32_t> role() {
    auto reply = call(accessibleInterface, "GetRole", nullptr, "(u)");
    if (!reply) return std::nullopt;
    uint32_t value = 0;
    g_variant_get(reply.get(), "(u)", &value);
    return value;
  }

  bool isActive() {
    auto reply = call(accessibleInterface, "GetState", nullptr, "(au)");
    if (!reply) return false;
    VariantPtr words(g_variant_get_child_value(reply.get(), 0));
    gsize count = 0;
    const auto* bits = static_cast<const uint32_t*>(g_variant_get_fixed_array(words.get(), &count, sizeof(uint32_t)));
    const unsigned bit = ATSPI_STATE_ACTIVE;
    // The states arrive as a bit set in 32-bit words. ATSPI_STATE_ACTIVE is 1, so it is bit 1 of
    // word 0: a first word of 2 gives (2 >> 1) & 1 = 1, active. The count check makes an empty
    // array read as inactive.
    return count > bit / 32 && (bits[bit / 32] >> (bit % 32)) & 1u;
  }

private:
  std::shared_ptr<Peer> peer_;
  std::string path_;
};

class Element final : public AccessibleElement {
public:
  explicit Element(Node node) : node_(std::move(node)) {}

  AccessRead<ElementRole> role() override {
    if (!node_.reachable()) return failedRead<ElementRole>();
    auto role = node_.role();
    if (!role) return failedRead<ElementRole>();
    return AccessRead<ElementRole>::of(roleOf(*role));
  }

  AccessRead<std::string> title() override {
    if (!node_.reachable()) return failedRead<std::string>();
    // The name is a property, not a method, so it is fetched through the standard Properties
    // interface and comes wrapped in a variant.
    auto reply =
        node_.call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", accessibleInterface, "Name"), "(v)");
    if (!reply) return failedRead<std::string>();
    VariantPtr value;
    {
      GVariant* inner = nullptr;
      g_variant_get(reply.get(), "(v)", &inner);
      value.reset(inner);
    }
    // An empty name is still a string and is returned as an empty title; only a value of another
    // type counts as none.
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return noneRead<std::string>();
    return AccessRead<std::string>::of(g_variant_get_string(value.get(), nullptr));
  }

  AccessRead<std::string> value() override {
    if (!node_.reachable()) return failedRead<std::string>();
    bool unsupported = false;
    // Offsets 0 and -1 ask for the text from its start to its end.
    auto reply = node_.call("org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)", &unsupported);
    if (!reply) return unsupported ? noneRead<std::string>() : failedRead<std::string>();
    const gchar* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    return AccessRead<std::string>::of(text);
  }

  AccessRead<Rect> frame() override {
    if (!node_.reachable()) return failedRead<Rect>();
    bool unsupported = false;
    auto reply = node_.call("org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", ATSPI_COORD_TYPE_SCREEN),
                            "((iiii))", &unsupported);
    if (!reply) return unsupported ? noneRead<Rect>() : failedRead<Rect>();
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(reply.get(), "((iiii))", &x, &y, &width, &height);
    return AccessRead<Rect>::of(Rect{double(x), double(y), double(width), double(height)});
  }

  AccessRead<std::vector<ElementRef>> children() override {
    if (!node_.reachable()) return failedRead<std::vector<ElementRef>>();
    auto nodes = node_.children();
    if (!nodes) return failedRead<std::vector<ElementRef>>();
    std::vector<ElementRef> list;
    for (auto& node : *nodes) list.push_back(std::make_shared<Element>(std::move(node)));
    return AccessRead<std::vector<ElementRef>>::of(std::move(list));
  }

private:
  Node node_;
};

class Application final : public AccessibleApplication {
public:
  explicit Application(Node root) : root_(std::move(root)) {}

  AccessRead<std::vector<ElementRef>> windows() override {
    auto found = windowNodes(false);
    if (!found) return failedRead<std::vector<ElementRef>>();
    std::vector<ElementRef> list;
    for (auto& node : *found) list.push_back(std::make_shared<Element>(std::move(node)));
    return AccessRead<std::vector<ElementRef>>::of(std::move(list));
  }

  // Takes the first active window in the order the application lists its children. No active
  // window is `none`, while an unreadable child list is `failed`.
  AccessRead<ElementRef> focusedWindow() override {
    auto found = windowNodes(true);
    if (!found) return failedRead<ElementRef>();
    if (found->empty()) return noneRead<ElementRef>();
    return AccessRead<ElementRef>::of(std::make_shared<Element>(std::move(found->front())));
  }

private:
  // The application's children that are frames, windows or dialogs (the active ones only, if asked).
  std::optional<std::vector<Node>> windowNodes(bool activeOnly) {
    if (!root_.reachable()) return std::nullopt;
    auto children = root_.children();
    if (!children) return std::nullopt;
    std::vector<Node> found;
    for (auto& child : *children) {
      auto kind = child.role();
      // A child whose role cannot be read is skipped, so one bad child does not lose the rest of
      // the list.
      if (!kind || (*kind != ATSPI_ROLE_FRAME && *kind != ATSPI_ROLE_WINDOW && *kind != ATSPI_ROLE_DIALOG)) continue;
      // Asked after the role check, so the extra state call is spent only on windows.
      if (activeOnly && !child.isActive()) continue;
      found.push_back(std::move(child));
    }
    return found;
  }

  Node root_;
};

} // namespace

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<SessionBus> sessionBus)
    : sessionBus_(sessionBus ? std::move(sessionBus) : std::make_shared<SessionBus>()) {}

// The accessibility bus's address comes from org.a11y.Bus on the session bus
// (which starts it when needed); the connection is kept while it stays open.
std::shared_ptr<SessionBus> AtspiAccessibility::accessibilityBus() {
  // Held through the calls below, so simultaneous callers wait and then share one connection
  // instead of each opening their own.
  std::lock_guard lock(mutex_);
  if (accessibilityBus_) {
    if (GDBusConnection* open = accessibilityBus_->connection(callTimeout)) {
      // The connection was fetched only to see that it is open; the reference that came with it is
      // released here.
      g_object_unref(open);
      return accessibilityBus_;
    }
    accessibilityBus_.reset();
  }
  auto reply = sessionBus_->call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                 G_VARIANT_TYPE("(s)"), 2000ms);
  if (!reply) return nullptr;
  const gchar* address = nullptr;
  g_variant_get(reply.get(), "(&s)", &address);
  if (!address || !*address) return nullptr;
  accessibilityBus_ = std::make_shared<SessionBus>(address);
  return accessibilityBus_;
}

// Matches by process id, asking the bus which process owns each registered name. Without a bus or
// a registry answer the result reads as `refused`; when no name matches, as `failed`.
std::shared_ptr<AccessibleApplication> AtspiAccessibility::application(int32_t processIdentifier) {
  auto bus = accessibilityBus();
  if (!bus) return unreachableApplication(AccessStatus::refused);
  auto reply = bus->call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", accessibleInterface,
                         "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"), 2000ms);
  if (!reply) return unreachableApplication(AccessStatus::refused);
  GVariantIter* iter = nullptr;
  const gchar* busName = nullptr;
  const gchar* path = nullptr;
  std::shared_ptr<AccessibleApplication> found;
  g_variant_get(reply.get(), "(a(so))", &iter);
  while (!found && g_variant_iter_next(iter, "(&s&o)", &busName, &path)) {
    auto pid =
        bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                  g_variant_new("(s)", busName), G_VARIANT_TYPE("(u)"), callTimeout);
    // An application may leave the bus between the listing and this question; the search goes on
    // with the next one.
    if (!pid) continue;
    guint32 value = 0;
    g_variant_get(pid.get(), "(u)", &value);
    if (value != static_cast<guint32>(processIdentifier)) continue;
    // Each lookup makes a new peer with a clear flag, so an application that once stopped
    // answering gets another chance when it is looked up again.
    auto peer = std::make_shared<Peer>();
    peer->bus = bus;
    peer->busName = busName;
    found = std::make_shared<Application>(Node(std::move(peer), path));
  }
  g_variant_iter_free(iter);
  if (!found) return unreachableApplication(AccessStatus::failed);
  return found;
}

} // namespace tunewright::linux_desktop
