/*
 * Builds a WebRTC audio processor set up from WebrtcSettings and runs 160-sample frames through it
 * in place. make creates the processor and applies each setting in turn: the high-pass filter
 * always takes its on or off flag, while noise suppression and adaptive digital gain are touched
 * only when asked for. Any library error makes make return nothing. process wraps each frame as 16
 * kHz mono, processes it, and copies the result back only on success.
 */
#include "bench/webrtc_stage.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace quillmate::linux_platform {

std::unique_ptr<WebrtcStage> WebrtcStage::make(WebrtcSettings settings) {
  webrtc::AudioProcessing* processing = webrtc::AudioProcessing::Create();
  if (!processing) return nullptr;
  // Wrapped before any setting is applied, so each early return below deletes the processor
  // through the destructor.
  std::unique_ptr<WebrtcStage> stage(new WebrtcStage(processing));
  static constexpr webrtc::NoiseSuppression::Level kLevels[] = {
      webrtc::NoiseSuppression::kLow, webrtc::NoiseSuppression::kModerate,
      webrtc::NoiseSuppression::kHigh, webrtc::NoiseSuppression::kVeryHigh};
  const int ok = webrtc::AudioProcessing::kNoError;
  if (processing->high_pass_filter()->Enable(settings.highPass) != ok) return nullptr;
  if (settings.suppressLevel >= 0) {
    // Levels above 3 are clamped, so 7 picks index 3, kVeryHigh.
    const int level = std::min(settings.suppressLevel, 3);
    if (processing->noise_suppression()->set_level(kLevels[level]) != ok ||
        processing->noise_suppression()->Enable(true) != ok) {
      return nullptr;
    }
  }
  if (settings.gain) {
    if (processing->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital) != ok ||
        processing->gain_control()->Enable(true) != ok) {
      return nullptr;
    }
  }
  return stage;
}

WebrtcStage::~WebrtcStage() { delete processing; }

void WebrtcStage::process(int16_t* frame) {
  webrtc::AudioFrame audio;
  audio.sample_rate_hz_ = 16000;
  audio.num_channels_ = 1;
  audio.samples_per_channel_ = kFrame;
  std::copy(frame, frame + kFrame, audio.data_);
  // On an error the caller's frame keeps its original samples.
  if (processing->ProcessStream(&audio) != webrtc::AudioProcessing::kNoError) return;
  std::copy(audio.data_, audio.data_ + kFrame, frame);
}

}  // namespace quillmate::linux_platform
