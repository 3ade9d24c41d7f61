#pragma once

#include "Analyzer/Analysis.h"

#include <string>

namespace tunewright::analyzer {

/// The analysis in the layout of Essentia's music extractor ("rhythm.bpm",
/// "tonal.key_edma", "lowlevel.average_loudness"), plus
/// "lowlevel.loudness_ebu128.integrated" in LUFS when the audio has one.
std::string featuresJson(const Analysis& analysis);

} // namespace tunewright::analyzer
