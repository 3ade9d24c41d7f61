#pragma once

#include <string>

namespace tunewright {

/// The web view that hosts the page, as the bridge sees it. Main thread only.
class WebView {
public:
  virtual ~WebView() = default;

  /// Evaluates `script` in the page that is loaded now, without waiting; its
  /// result and any script error are ignored.
  virtual void evaluateScript(const std::string& script) = 0;
};

} // namespace tunewright
