/*
 * Cleans 16 kHz samples in whole 320-sample frames: clean() gathers input in `waiting` until a
 * frame is full, filters it and appends it to `cleaned`, and flush() pads what is left with zeros.
 * filter() applies the high-pass biquad, then the Speex suppressor, then the WebRTC stage, each
 * only when it is set. Every returned span points into `cleaned`, so the next call overwrites it.
 */
#include "bench/cleanup.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/linux/capture/rate_converter.h"

namespace quillmate::linux_platform {

AudioCleanup::AudioCleanup(CleanupSettings settings) : settings(settings) {
  waiting.reserve(kFrame);
  if (settings.suppressDecibels != 0) {
    // A null state leaves the suppressor off, since filter() and the destructor both check for it.
    suppressor = speex_preprocess_state_init(static_cast<int>(kFrame), kModelRate);
    // Only the suppressor: a gain control would undo the level the channel estimate learns, and
    // the decoder has a voice-activity detector of its own.
    int on = 1, off = 0, decibels = -std::abs(settings.suppressDecibels);
    if (suppressor) {
      speex_preprocess_ctl(suppressor, SPEEX_PREPROCESS_SET_DENOISE, &on);
      // The depth always goes in as a negative number, so 20 and -20 both become -20.
      speex_preprocess_ctl(suppressor, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &decibels);
      speex_preprocess_ctl(suppressor, SPEEX_PREPROCESS_SET_AGC, &off);
      speex_preprocess_ctl(suppressor, SPEEX_PREPROCESS_SET_VAD, &off);
      speex_preprocess_ctl(suppressor, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    }
  }
  if (settings.webrtc.any()) webrtc = WebrtcStage::make(settings.webrtc);
  if (settings.highPassHz > 0) {
    // A second-order Butterworth high-pass (the bilinear transform, as the audio cookbook has it).
    const double w = 2 * std::numbers::pi * settings.highPassHz / kModelRate;
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1 + alpha;
    // The coefficients are already divided by a0, so filter() runs the difference equation without
    // it.
    b0 = (1 + std::cos(w)) / 2 / a0;
    b1 = -(1 + std::cos(w)) / a0;
    b2 = b0;
    a1 = -2 * std::cos(w) / a0;
    a2 = (1 - alpha) / a0;
  }
}

AudioCleanup::~AudioCleanup() {
  if (suppressor) speex_preprocess_state_destroy(suppressor);
}

void AudioCleanup::filter(int16_t* frame) {
  if (settings.highPassHz > 0) {
    for (std::size_t i = 0; i < kFrame; ++i) {
      const double x = frame[i];
      // The input and output history carries across frames, so the filter has no seam at frame
      // edges.
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      // Clamping before the cast keeps an overshoot such as 40000 at 32767.
      frame[i] = static_cast<int16_t>(std::clamp(std::lround(y), -32768l, 32767l));
    }
  }
  if (suppressor) speex_preprocess_run(suppressor, frame);
  if (webrtc) {
    for (std::size_t at = 0; at < kFrame; at += WebrtcStage::kFrame) webrtc->process(frame + at);
  }
}

std::span<const int16_t> AudioCleanup::clean(const int16_t* samples, std::size_t count) {
  if (!settings.any()) return {samples, count};  // nothing to do: no copy, no frame's delay
  cleaned.clear();
  while (count > 0) {
    // For example, with 100 samples waiting and 500 given, this takes 220 to fill a frame, then
    // takes 280 and stops.
    const std::size_t taken = std::min(count, kFrame - waiting.size());
    waiting.insert(waiting.end(), samples, samples + taken);
    samples += taken;
    count -= taken;
    if (waiting.size() < kFrame) break;
    filter(waiting.data());
    cleaned.insert(cleaned.end(), waiting.begin(), waiting.end());
    waiting.clear();
  }
  return cleaned;
}

std::span<const int16_t> AudioCleanup::flush() {
  cleaned.clear();
  const std::size_t real = waiting.size();
  if (real == 0) return cleaned;
  waiting.resize(kFrame, 0);
  filter(waiting.data());
  // Only the real samples come back, not the zero padding.
  cleaned.assign(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(real));
  waiting.clear();
  return cleaned;
}

}  // namespace quillmate::linux_platform
