#pragma once

#include <filesystem>
#include <optional>

/// Where the page and its bridge script are found.
namespace tunewright::Resources {

/// The resource folder (the one holding "Web/"): `$TUNEWRIGHT_RESOURCES` when
/// set and not empty (for development, used as it is); else the installed
/// share folder `<prefix>/share/tunewright` of a binary in `<prefix>/bin` or
/// `<prefix>/libexec/tunewright`; else
/// `resources` next to the binary (the build tree links the source tree's
/// folder there). When none holds "Web/", the share folder is answered, so the
/// page is reported missing.
std::filesystem::path folder(const std::filesystem::path& executable);

/// "Web/index.html", else "index.html" at the top of the folder.
std::optional<std::filesystem::path> page(const std::filesystem::path& folder);
/// "Web/tunewright-bridge.js".
std::optional<std::filesystem::path> bridgeScript(const std::filesystem::path& folder);

/// This process's executable (/proc/self/exe); empty when it cannot be read.
std::filesystem::path currentExecutable();

} // namespace tunewright::Resources
