#pragma once

#include "Platform/SoundServer.h"

#include <string>

namespace tunewright::linux_desktop {

/// The PulseAudio server, or PipeWire's PulseAudio service, that ffmpeg's
/// `-f pulse` records from: answers when a client can connect and complete
/// the handshake. Never starts a server of its own.
class PulseSoundServer final : public SoundServer {
public:
  /// `address` empty: the server the client library finds, as ffmpeg does
  /// ($PULSE_SERVER, the client configuration, the user's runtime folder).
  explicit PulseSoundServer(std::string address = {}) : address_(std::move(address)) {}

  bool answers(std::chrono::milliseconds limit, CancellationToken stop) const override;

private:
  std::string address_;
};

} // namespace tunewright::linux_desktop
