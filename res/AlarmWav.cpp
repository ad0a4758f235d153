/*
 * Synthesises a 1.2 s two-tone alarm, one sample at a time, as 16-bit little-endian mono PCM. It
 * then puts a 44-byte RIFF/WAVE header in front, built with the little-endian writers put16 and
 * put32.
 */
#include "AlarmWav.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace resgen {
namespace {

constexpr int kRate = 22050;
constexpr double kSeconds = 1.2;

// Writes the low byte first, which is the byte order WAV requires.
void put16(QByteArray& b, uint16_t v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

QByteArray makeAlarmWav() {
  // 22050 × 1.2 gives 26460 samples of two bytes each.
  const int samples = static_cast<int>(kRate * kSeconds);
  QByteArray pcm;
  pcm.reserve(samples * 2);
  double phase = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Four beeps a loop, alternating high and low; each fades in and out so the loop has no clicks.
    const int beep = static_cast<int>(t / 0.3);
    const double within = t - beep * 0.3;
    const double freq = (beep % 2 == 0) ? 960.0 : 720.0;
    // The gain rises linearly over the first 20 ms of each 0.3 s beep and falls over its last 40
    // ms. For example, within = 0.28 gives 0.5. std::max stops the gain going negative if within
    // reaches 0.3.
    const double env = within < 0.02   ? within / 0.02
                       : within > 0.26 ? std::max(0.0, (0.3 - within) / 0.04)
                                       : 1.0;
    // The phase is accumulated rather than taken from t, so the change between 960 and 720 Hz does
    // not jump the waveform.
    phase += 2 * std::numbers::pi * freq / kRate;
    // A third harmonic is added at quarter strength. Dividing by 1.25 keeps the sum within ±1, so
    // the peak is ±0.55 of full scale and lround(v * 32767) fits in int16.
    const double v = 0.55 * env * (std::sin(phase) + 0.25 * std::sin(3 * phase)) / 1.25;
    put16(pcm, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  }

  QByteArray wav;
  wav.append("RIFF");
  // The RIFF size is the file length minus 8: the 36 header bytes after this field plus the data.
  put32(wav, static_cast<uint32_t>(36 + pcm.size()));
  wav.append("WAVEfmt ");
  put32(wav, 16);
  put16(wav, 1);  // PCM
  put16(wav, 1);  // mono
  put32(wav, kRate);
  // The byte rate is the sample rate × 2 bytes per mono 16-bit sample. Block align 2 and 16 bits
  // per sample follow.
  put32(wav, kRate * 2);
  put16(wav, 2);
  put16(wav, 16);
  wav.append("data");
  put32(wav, static_cast<uint32_t>(pcm.size()));
  wav.append(pcm);
  return wav;
}

}  // namespace resgen
