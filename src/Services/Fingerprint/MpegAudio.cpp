/*
 * Decodes an MP3 with libmpg123 into mono 16-bit samples at the fingerprinter's rate, with artist
 * and title. decode fixes the output format before opening the file, reads blocks up to the wanted
 * length or the end, and takes the tags from the same handle last. A refused format or a decoding
 * error drops the samples gathered so far and returns nothing.
 */
#include "Services/Fingerprint/MpegAudio.h"

#include "Models/Text.h"
#include "Services/Fingerprint/Fingerprinter.h"

#include <mpg123.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace tunewright::MpegAudio {
namespace {

// Runs on every way out of decode, a cancel included, also when no file was opened yet.
struct HandleDeleter {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};

std::string textOf(const mpg123_string* value) {
  if (!value || !value->p || value->fill == 0) return {};
  // fill counts the terminating NUL as well, so the text ends at the first NUL, or at fill when
  // there is none.
  return std::string(value->p, strnlen(value->p, value->fill));
}

/// An ID3v1 field: Latin-1, padded with NULs or spaces.
std::string latin1Field(const char* field, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
    // Unsigned, as a plain char may be negative and would fail the test below. The Latin-1 byte
    // 0xE9 becomes the UTF-8 pair 0xC3 0xA9.
    const auto c = static_cast<unsigned char>(field[i]);
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void readTags(mpg123_handle* handle, DecodedAudio& audio) {
  mpg123_id3v1* v1 = nullptr;
  mpg123_id3v2* v2 = nullptr;
  // Both tags stay the handle's property: their texts are copied and nothing is freed here.
  // Without a tag, artist and title stay empty.
  if (!(mpg123_meta_check(handle) & MPG123_ID3) || mpg123_id3(handle, &v1, &v2) != MPG123_OK) return;
  if (v2) {
    audio.artist = textOf(v2->artist);
    audio.title = textOf(v2->title);
  }
  // ID3v1 at the end, for files older taggers wrote; Latin-1 as they wrote it.
  if (audio.artist.empty() && audio.title.empty() && v1 && std::memcmp(v1->tag, "TAG", 3) == 0) {
    audio.artist = latin1Field(v1->artist, sizeof v1->artist);
    audio.title = latin1Field(v1->title, sizeof v1->title);
  }
  audio.artist = text::replacingInvalidUtf8(text::trimmed(audio.artist));
  audio.title = text::replacingInvalidUtf8(text::trimmed(audio.title));
}

} // namespace

std::optional<DecodedAudio> decode(const std::filesystem::path& file, double seconds, const CancellationToken& cancel) {
  // A no-op since libmpg123 1.27, required before it.
  static std::once_flag initialised;
  std::call_once(initialised, [] { mpg123_init(); });
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
  if (!handle) return std::nullopt;
  mpg123_handle* h = handle.get();
  // One output format only: mono 16-bit at the fingerprinter's rate, made by the
  // decoder's own synthesis (4:1 for 44.1 kHz), whatever the file's rate.
  if (mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_MONO_MIX, 0) != MPG123_OK ||
      mpg123_param(h, MPG123_FORCE_RATE, Fingerprinter::frameSampleRate, 0) != MPG123_OK ||
      mpg123_format_none(h) != MPG123_OK ||
      mpg123_format(h, Fingerprinter::frameSampleRate, MPG123_MONO, MPG123_ENC_SIGNED_16) != MPG123_OK)
    return std::nullopt;
  if (mpg123_open(h, file.c_str()) != MPG123_OK) return std::nullopt;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || rate != Fingerprinter::frameSampleRate ||
      channels != 1 || encoding != MPG123_ENC_SIGNED_16)
    return std::nullopt;

  DecodedAudio audio;
  // 1200 seconds make 13230000 samples. Zero or negative seconds want none, and decode then
  // returns nothing.
  const size_t wanted = size_t(std::max(0.0, seconds) * Fingerprinter::frameSampleRate);
  // Reserves for 12 minutes at most, so a generous limit costs a short file no more memory; longer
  // audio grows the vector.
  audio.samples.reserve(std::min<size_t>(wanted, size_t(12 * 60) * Fingerprinter::frameSampleRate));
  unsigned char buffer[1 << 16];
  for (;;) {
    // Asked once per block of 65536 bytes, which is about 3 seconds of audio.
    cancel.throwIfCancelled();
    size_t bytes = 0;
    const int status = mpg123_read(h, buffer, sizeof buffer, &bytes);
    // Cuts the last block to what is still wanted. The subtraction cannot wrap, as the loop ends
    // once the wanted count is reached.
    const size_t count = std::min(bytes / sizeof(int16_t), wanted - audio.samples.size());
    const auto* samples = reinterpret_cast<const int16_t*>(buffer);
    audio.samples.insert(audio.samples.end(), samples, samples + count);
    // Tested after the insert, because the final read may deliver samples along with its status.
    if (audio.samples.size() >= wanted || status == MPG123_DONE) break;
    if (status == MPG123_NEW_FORMAT && mpg123_getformat(h, &rate, &channels, &encoding) == MPG123_OK &&
        rate == Fingerprinter::frameSampleRate && channels == 1 && encoding == MPG123_ENC_SIGNED_16)
      continue;
    // A format the fingerprinter cannot follow, or an error ffmpeg may read past.
    if (status != MPG123_OK) return std::nullopt;
  }
  if (audio.samples.empty()) return std::nullopt;
  readTags(h, audio);
  return audio;
}

} // namespace tunewright::MpegAudio
