#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tunewright {

/// A track's cover as Tunewright found, checked and cached it.
struct CoverImage {
  std::string bytes;
  std::string contentType;      ///< "image/jpeg", "image/png", "image/gif" or "image/webp"
  std::string version;          ///< 16 hex digits that change with the bytes
  std::filesystem::path cached; ///< Tunewright's own copy in its cache folder

  bool operator==(const CoverImage&) const = default;
};

namespace CoverBytes {

/// The image type the first bytes say (JPEG, PNG, GIF, WebP); empty for any
/// other content, whatever its name claims.
std::string imageType(std::string_view bytes);

/// FNV-1a of the bytes as 16 hex digits: tells two covers apart, no secret.
std::string version(std::string_view bytes);

/// "data:TYPE;base64,…" for the page.
std::string dataUrl(const CoverImage& cover);

} // namespace CoverBytes
} // namespace tunewright
