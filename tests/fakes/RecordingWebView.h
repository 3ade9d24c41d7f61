#pragma once

#include "Platform/WebView.h"

#include <string>
#include <vector>

namespace tunewright {

/// A web view that keeps every script it is asked to evaluate, in order.
class RecordingWebView final : public WebView {
public:
  void evaluateScript(const std::string& script) override { scripts.push_back(script); }

  std::vector<std::string> scripts;
};

} // namespace tunewright
