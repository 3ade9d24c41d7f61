/*
 * Reads the windows, titles, text and geometry of another process's user interface over the AT-SPI
 * accessibility bus. applicationElement() gets that bus, searches the registry's children for the
 * connection owned by the wanted process and returns an Element for it. From there each attribute
 * read becomes one or more D-Bus calls, and child elements share one Application record with their
 * parent. When no application can be found, the caller still gets an element, one that answers
 * with an error code.
 */
#include "Platform/Linux/AtspiAccessibility.h"

#include <atspi/atspi-constants.h>

#include <atomic>

namespace tunewright::linux_desktop {
namespace {

using namespace std::chrono_literals;

constexpr auto callTimeout = 500ms;
constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";

// Shared by every element of one application: once it fails to answer, it
// is not asked again.
struct Application {
  std::shared_ptr<SessionBus> bus;
  std::string busName;
  std::atomic<bool> unresponsive = false;
};

class Element final : public AXElement {
public:
  Element(std::shared_ptr<Application> app, std::string path, bool isApplication)
      : app_(std::move(app)), path_(std::move(path)), isApplication_(isApplication) {}

  // An unresponsive application is answered for without touching the bus, which spares the caller
  // a time-out per attribute. Window attributes exist on the application element only; its
  // descendants report them as unsupported.
  AXResult copyAttributeValue(std::string_view attribute) override {
    if (app_->unresponsive) return {AXError::cannotComplete, {}};
    if (attribute == ax::windows && isApplication_) return windows(false);
    if (attribute == ax::focusedWindow && isApplication_) return windows(true);
    if (attribute == ax::children) return children();
    if (attribute == ax::title) return name();
    if (attribute == ax::value) return textValue();
    if (attribute == ax::position || attribute == ax::size) return extents(attribute == ax::position);
    return {AXError::attributeUnsupported, {}};
  }

  AXError setAttributeValue(std::string_view, const AXValue&) override { return AXError::attributeUnsupported; }

private:
  // Makes one call on this element's object and returns null on any failure. Failures that mean
  // the application is gone or silent mark it for all elements sharing the record. The optional
  // flag is written only on failure, so callers set it to false first; it tells a missing method
  // or interface from a call that went wrong.
  VariantPtr call(const char* interface, const char* method, GVariant* parameters, const char* replyType,
                  bool* unsupported = nullptr) {
    SessionBus::CallError error;
    auto reply = app_->bus->call(app_->busName.c_str(), path_.c_str(), interface, method, parameters,
                                 G_VARIANT_TYPE(replyType), callTimeout, &error);
    if (reply) return reply;
    // No answer in time, or an application gone from the bus: ask it no more.
    if (error.timedOut || error.message.find("ServiceUnknown") != std::string::npos ||
        error.message.find("was not provided by any") != std::string::npos ||
        error.message.find("NoReply") != std::string::npos)
      app_->unresponsive = true;
    if (unsupported)
      *unsupported = error.message.find("UnknownMethod") != std::string::npos ||
                     error.message.find("doesn't exist") != std::string::npos;
    return {};
  }

  // The flag separates a failed call from an element that has no children, since both give an
  // empty list.
  std::vector<std::shared_ptr<Element>> childElements(bool& ok) {
    std::vector<std::shared_ptr<Element>> list;
    auto reply = call(accessibleInterface, "GetChildren", nullptr, "(a(so))");
    ok = static_cast<bool>(reply);
    if (!reply) return list;
    GVariantIter* iter = nullptr;
    const gchar* busName = nullptr;
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(a(so))", &iter);
    // The & in the format borrows the strings from the reply instead of allocating them; the new
    // Element keeps its own copy of the path.
    while (g_variant_iter_next(iter, "(&s&o)", &busName, &path)) {
      // A child that lives in another process is not this application's.
      if (app_->busName != busName) continue;
      list.push_back(std::make_shared<Element>(app_, path, false));
    }
    g_variant_iter_free(iter);
    return list;
  }

  AXResult children() {
    bool ok = false;
    auto list = childElements(ok);
    if (!ok) return {AXError::cannotComplete, {}};
    return {AXError::success, std::vector<AXElementRef>(list.begin(), list.end())};
  }

  std::optional<uint32_t> role() {
    auto reply = call(accessibleInterface, "GetRole", nullptr, "(u)");
    if (!reply) return std::nullopt;
    uint32_t value = 0;
    g_variant_get(reply.get(), "(u)", &value);
    return value;
  }

  // The state set arrives as an array of 32-bit words, one bit per state: state 33, for example,
  // would be bit 1 of word 1. The count is tested first, so a short or empty array reads as not
  // active, as does a failed call.
  bool isActive() {
    auto reply = call(accessibleInterface, "GetState", nullptr, "(au)");
    if (!reply) return false;
    // The array read below points into this value, so it has to stay alive until the bit has been
    // tested.
    VariantPtr words(g_variant_get_child_value(reply.get(), 0));
    gsize count = 0;
    const auto* bits = static_cast<const uint32_t*>(g_variant_get_fixed_array(words.get(), &count, sizeof(uint32_t)));
    const unsigned bit = ATSPI_STATE_ACTIVE;
    return count > bit / 32 && (bits[bit / 32] >> (bit % 32)) & 1u;
  }

  // Keeps the children whose role is frame, window or dialog, which costs a further call per
  // child, and one more per window when looking for the focused one. A child whose role cannot be
  // read is left out. Without any window the full list is an empty success, while the focused
  // window is noValue; if several are active, the first one listed is returned.
  AXResult windows(bool focusedOnly) {
    bool ok = false;
    auto list = childElements(ok);
    if (!ok) return {AXError::cannotComplete, {}};
    std::vector<AXElementRef> found;
    for (auto& child : list) {
      auto kind = child->role();
      if (!kind || (*kind != ATSPI_ROLE_FRAME && *kind != ATSPI_ROLE_WINDOW && *kind != ATSPI_ROLE_DIALOG)) continue;
      if (focusedOnly && !child->isActive()) continue;
      found.push_back(child);
    }
    if (!focusedOnly) return {AXError::success, std::move(found)};
    if (found.empty()) return {AXError::noValue, {}};
    return {AXError::success, found.front()};
  }

  // Name is a D-Bus property, so the reply wraps the string in a variant that has to be unpacked
  // and checked for its type.
  AXResult name() {
    auto reply =
        call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", accessibleInterface, "Name"), "(v)");
    if (!reply) return {AXError::cannotComplete, {}};
    VariantPtr value;
    {
      GVariant* inner = nullptr;
      g_variant_get(reply.get(), "(v)", &inner);
      // g_variant_get gives out a reference of its own for "v", which the smart pointer takes
      // over.
      value.reset(inner);
    }
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return {AXError::noValue, {}};
    return {AXError::success, std::string(g_variant_get_string(value.get(), nullptr))};
  }

  AXResult textValue() {
    bool unsupported = false;
    // The offsets 0 and -1 ask for the whole text. An element without the Text interface has
    // noValue; other failures are cannotComplete.
    auto reply = call("org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)", &unsupported);
    if (!reply) return {unsupported ? AXError::noValue : AXError::cannotComplete, {}};
    const gchar* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    return {AXError::success, std::string(text)};
  }

  // One call returns position and size together, in screen coordinates, and the argument picks the
  // half to return. Reading both attributes therefore makes two calls, between which the window
  // may move.
  AXResult extents(bool position) {
    bool unsupported = false;
    auto reply = call("org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", ATSPI_COORD_TYPE_SCREEN),
                      "((iiii))", &unsupported);
    if (!reply) return {unsupported ? AXError::attributeUnsupported : AXError::cannotComplete, {}};
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(reply.get(), "((iiii))", &x, &y, &width, &height);
    if (position) return {AXError::success, AXPoint{double(x), double(y)}};
    return {AXError::success, AXSize{double(width), double(height)}};
  }

  std::shared_ptr<Application> app_;
  std::string path_;
  bool isApplication_;
};

// Stands for an application the service does not know, or for the service
// itself when it is absent.
class Unreachable final : public AXElement {
public:
  explicit Unreachable(AXError code) : code_(code) {}
  AXResult copyAttributeValue(std::string_view) override { return {code_, {}}; }
  AXError setAttributeValue(std::string_view, const AXValue&) override { return code_; }

private:
  AXError code_;
};

} // namespace

// Without a bus from the caller it makes its own.
AtspiAccessibility::AtspiAccessibility(std::shared_ptr<SessionBus> sessionBus)
    : sessionBus_(sessionBus ? std::move(sessionBus) : std::make_shared<SessionBus>()) {}

// The accessibility bus's address comes from org.a11y.Bus on the session bus
// (which starts it when needed); the connection is kept while it stays open.
std::shared_ptr<SessionBus> AtspiAccessibility::accessibilityBus() {
  // Held through the calls below, so threads arriving together wait and then share one connection
  // instead of each opening their own.
  std::lock_guard lock(mutex_);
  if (accessibilityBus_) {
    if (GDBusConnection* open = accessibilityBus_->connection(callTimeout)) {
      // The connection was fetched only to see that it is open, and the reference that came with
      // it is given back.
      g_object_unref(open);
      return accessibilityBus_;
    }
    // Drops only the cached pointer; elements handed out earlier hold the old bus through their
    // Application.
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

AXElementRef AtspiAccessibility::applicationElement(int32_t processIdentifier) {
  auto bus = accessibilityBus();
  // apiDisabled stands for a missing bus or registry, as opposed to cannotComplete below, where
  // the service answered but listed no matching process.
  if (!bus) return std::make_shared<Unreachable>(AXError::apiDisabled);
  auto reply = bus->call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", accessibleInterface,
                         "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"), 2000ms);
  if (!reply) return std::make_shared<Unreachable>(AXError::apiDisabled);
  GVariantIter* iter = nullptr;
  const gchar* busName = nullptr;
  const gchar* path = nullptr;
  std::shared_ptr<Element> found;
  g_variant_get(reply.get(), "(a(so))", &iter);
  // The registry lists applications by bus name, so the bus daemon is asked for the process behind
  // each one. The search stops at the first match, and a name whose process cannot be told is
  // passed over.
  while (!found && g_variant_iter_next(iter, "(&s&o)", &busName, &path)) {
    auto pid =
        bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                  g_variant_new("(s)", busName), G_VARIANT_TYPE("(u)"), callTimeout);
    if (!pid) continue;
    guint32 value = 0;
    g_variant_get(pid.get(), "(u)", &value);
    if (value != static_cast<guint32>(processIdentifier)) continue;
    auto app = std::make_shared<Application>();
    app->bus = bus;
    app->busName = busName;
    found = std::make_shared<Element>(app, path, true);
  }
  g_variant_iter_free(iter);
  if (!found) return std::make_shared<Unreachable>(AXError::cannotComplete);
  return found;
}

} // namespace tunewright::linux_desktop
