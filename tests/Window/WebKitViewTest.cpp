// The page's web view without the app: what its context menu keeps.
#include "Platform/Linux/WebKitView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace tunewright::testing {
namespace {

class WebKitViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !gtk_init_check(nullptr, nullptr))
      GTEST_SKIP() << "needs the test session's display (scripts/with-test-session.sh)";
  }
};

TEST_F(WebKitViewTest, TheContextMenuKeepsOnlyTheTextActions) {
  // The view is used directly, with empty arguments where an app would supply its own, because
  // just its context menu handler matters here.
  linux_desktop::WebKitView view("", "tunewright", {}, {});
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction action :
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK})
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  // A separator carries no stock action, so if the handler left it in, the list read back below
  // would have a third entry.
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  auto* hit = static_cast<WebKitHitTestResult*>(
      g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION, nullptr));
  gboolean handled = FALSE;
  // Emitting the signal by name runs the view's handler without a real pointer event, hence the
  // null event argument. The handler edits the menu in place, so the result is read from the same
  // object afterwards.
  g_signal_emit_by_name(view.widget(), "context-menu", menu, nullptr, hit, &handled);
  EXPECT_FALSE(handled); // the menu is still shown, with the application's items added after

  std::vector<WebKitContextMenuAction> kept;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
    kept.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
  EXPECT_EQ(kept, (std::vector{WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE}));
  // Both objects were created here, so the test gives up its own references to them.
  g_object_unref(hit);
  g_object_unref(menu);
}

} // namespace
} // namespace tunewright::testing
