#pragma once

#include "Services/Fingerprint/FingerprintIndex.h"

#include <filesystem>
#include <string>
#include <string_view>

/// The fingerprint index on disk: a small header, the tracks' texts and the
/// kept frames, little-endian. Loading rebuilds the postings, so a file can
/// never hold postings that disagree with its frames.
namespace tunewright::FingerprintIndexFile {

/// `$XDG_DATA_HOME/Tunewright/fingerprints.bin` (else under ~/.local/share).
std::filesystem::path defaultLocation();

/// The index in `path`; an empty index when there is no file. Throws
/// TunewrightError naming what is wrong for a file that is not an index of
/// this version, or is cut short or inconsistent.
FingerprintIndex load(const std::filesystem::path& path);

/// The same from bytes already read.
FingerprintIndex parse(std::string_view bytes);

/// The bytes `save` writes.
std::string serialize(const FingerprintIndex& index);

/// Replaces `path` atomically (a private temporary file, then a rename),
/// creating its folder. Throws TunewrightError when it cannot be written.
void save(const FingerprintIndex& index, const std::filesystem::path& path);

} // namespace tunewright::FingerprintIndexFile
