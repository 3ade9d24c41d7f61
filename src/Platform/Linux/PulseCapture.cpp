/*
 * Supplies fixed ffmpeg options; the sound server itself resolves the default monitor's name.
 */
#include "Platform/Linux/PulseCapture.h"

namespace tunewright::linux_desktop {

AudioCapture pulseCapture() { return {.inputOptions = {"-f", "pulse"}, .playedSources = {"@DEFAULT_MONITOR@"}}; }

} // namespace tunewright::linux_desktop
