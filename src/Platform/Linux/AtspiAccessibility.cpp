#include "Platform/Linux/AtspiAccessibility.h"

#include <atspi/atspi.h>

#include <mutex>

namespace tunewright::linux_desktop {
namespace {

constexpr int callTimeoutMs = 500;

std::mutex& atspiLock() {
  static std::mutex lock;
  return lock;
}

// atspi_init once per process; false when the accessibility bus is absent.
bool atspiReady() {
  static const bool ready = [] {
    int result = atspi_init();
    if (result != 0 && result != 1) return false;
    atspi_set_timeout(callTimeoutMs, callTimeoutMs);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return false;
    atspi_accessible_set_cache_mask(desktop, ATSPI_CACHE_NONE);
    GError* error = nullptr;
    atspi_accessible_get_child_count(desktop, &error);
    g_object_unref(desktop);
    if (error) {
      g_error_free(error);
      return false;
    }
    return true;
  }();
  return ready;
}

// Shared by every element of one application: once it fails to answer, it
// is not asked again.
struct ApplicationHealth {
  bool unresponsive = false;
};

class Element final : public AXElement, public std::enable_shared_from_this<Element> {
public:
  Element(AtspiAccessible* accessible, bool isApplication, std::shared_ptr<ApplicationHealth> health)
      : accessible_(accessible), isApplication_(isApplication), health_(std::move(health)) {}
  ~Element() override {
    std::lock_guard lock(atspiLock());
    g_object_unref(accessible_);
  }

  AXResult copyAttributeValue(std::string_view attribute) override {
    std::lock_guard lock(atspiLock());
    if (health_->unresponsive) return {AXError::cannotComplete, {}};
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
  // A failed call. No answer in time, or an application gone from the bus,
  // makes the whole application unresponsive; libatspi tells these apart
  // only by the D-Bus error's text.
  AXResult failed(GError* error) {
    if (error) {
      std::string_view message = error->message ? error->message : "";
      for (std::string_view sign : {"reply", "Timeout", "timed out", "ServiceUnknown", "not provided by any"})
        if (message.find(sign) != std::string_view::npos) health_->unresponsive = true;
      g_error_free(error);
    }
    return {AXError::cannotComplete, {}};
  }

  AXElementRef wrap(AtspiAccessible* child) { return std::make_shared<Element>(child, false, health_); }

  std::vector<AtspiAccessible*> childList(GError** error) {
    std::vector<AtspiAccessible*> list;
    int count = atspi_accessible_get_child_count(accessible_, error);
    for (int i = 0; i < count && !*error; ++i)
      if (AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible_, i, error)) list.push_back(child);
    return list;
  }

  AXResult children() {
    GError* error = nullptr;
    auto list = childList(&error);
    std::vector<AXElementRef> elements;
    for (auto* child : list) elements.push_back(wrap(child));
    if (error) return failed(error);
    return {AXError::success, std::move(elements)};
  }

  AXResult windows(bool focusedOnly) {
    GError* error = nullptr;
    auto list = childList(&error);
    std::vector<AXElementRef> elements;
    for (auto* child : list) {
      AtspiRole role = atspi_accessible_get_role(child, nullptr);
      bool isWindow = role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG;
      bool wanted = isWindow;
      if (wanted && focusedOnly) {
        AtspiStateSet* states = atspi_accessible_get_state_set(child);
        wanted = states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
        if (states) g_object_unref(states);
      }
      if (wanted) elements.push_back(wrap(child));
      else g_object_unref(child);
    }
    if (error) return failed(error);
    if (!focusedOnly) return {AXError::success, std::move(elements)};
    if (elements.empty()) return {AXError::noValue, {}};
    return {AXError::success, elements.front()};
  }

  AXResult name() {
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_name(accessible_, &error);
    if (error || !text) {
      g_free(text);
      return failed(error);
    }
    std::string value = text;
    g_free(text);
    return {AXError::success, std::move(value)};
  }

  AXResult textValue() {
    AtspiText* textInterface = atspi_accessible_get_text_iface(accessible_);
    if (!textInterface) return {AXError::noValue, {}};
    GError* error = nullptr;
    int count = atspi_text_get_character_count(textInterface, &error);
    gchar* text = error ? nullptr : atspi_text_get_text(textInterface, 0, count, &error);
    g_object_unref(textInterface);
    if (error || !text) {
      g_free(text);
      return failed(error);
    }
    std::string value = text;
    g_free(text);
    return {AXError::success, std::move(value)};
  }

  AXResult extents(bool position) {
    AtspiComponent* component = atspi_accessible_get_component_iface(accessible_);
    if (!component) return {AXError::attributeUnsupported, {}};
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (error || !rect) {
      g_free(rect);
      return failed(error);
    }
    AXValue value = position ? AXValue(AXPoint{double(rect->x), double(rect->y)})
                             : AXValue(AXSize{double(rect->width), double(rect->height)});
    g_free(rect);
    return {AXError::success, std::move(value)};
  }

  AtspiAccessible* accessible_;
  bool isApplication_;
  std::shared_ptr<ApplicationHealth> health_;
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

AtspiAccessibility::AtspiAccessibility() = default;

AXElementRef AtspiAccessibility::applicationElement(int32_t processIdentifier) {
  std::unique_lock lock(atspiLock());
  if (!atspiReady()) return std::make_shared<Unreachable>(AXError::apiDisabled);
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return std::make_shared<Unreachable>(AXError::apiDisabled);
  GError* error = nullptr;
  int count = atspi_accessible_get_child_count(desktop, &error);
  AtspiAccessible* found = nullptr;
  for (int i = 0; i < count && !error && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
    if (!app) continue;
    GError* pidError = nullptr;
    guint pid = atspi_accessible_get_process_id(app, &pidError);
    if (pidError) g_error_free(pidError);
    if (!pidError && pid == static_cast<guint>(processIdentifier)) found = app;
    else g_object_unref(app);
  }
  if (error) g_error_free(error);
  g_object_unref(desktop);
  if (!found) return std::make_shared<Unreachable>(AXError::cannotComplete);
  atspi_accessible_set_cache_mask(found, ATSPI_CACHE_NONE);
  lock.unlock();
  return std::make_shared<Element>(found, true, std::make_shared<ApplicationHealth>());
}

} // namespace tunewright::linux_desktop
