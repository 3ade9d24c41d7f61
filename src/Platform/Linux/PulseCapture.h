#pragma once

#include "Platform/AudioCapture.h"

namespace tunewright::linux_desktop {

/// Recording through ffmpeg's PulseAudio input, which PipeWire serves as
/// well: a source is a sound server's source name, and what the computer
/// plays is the default output's monitor.
AudioCapture pulseCapture();

} // namespace tunewright::linux_desktop
