// The model's audio cleaned before the decoder hears it: a noise suppressor that takes off the
// steady noise of a room (a fan, an air conditioner, a distant road) and a high-pass filter for
// rumble and hum below the lowest band the model listens to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bench/webrtc_stage.h"

struct SpeexPreprocessState_;

namespace quillmate::linux_platform {

struct CleanupSettings {
  // The most the suppressor lowers what it takes for noise, in decibels; 0 turns it off. It
  // trades noise for distortion of the speech, which a recognizer trained on clean speech hears
  // too: a deeper cut takes off more noise and costs more words than it saves.
  int suppressDecibels = 0;
  // The high-pass filter's corner; 0 turns it off.
  double highPassHz = 0;
  // WebRTC's audio processing, after the rest.
  WebrtcSettings webrtc;

  bool any() const { return suppressDecibels != 0 || highPassHz > 0 || webrtc.any(); }
};

// On the decoder's thread, one dictation's audio in order. Takes the model's 16 kHz samples in
// any count and gives back as many, a frame later: the suppressor works on whole frames. With
// nothing turned on, the samples pass as they are, at once.
class AudioCleanup {
 public:
  // 20 ms of the model's audio: the suppressor's frame.
  static constexpr std::size_t kFrame = 320;

  explicit AudioCleanup(CleanupSettings settings);
  ~AudioCleanup();
  AudioCleanup(const AudioCleanup&) = delete;
  AudioCleanup& operator=(const AudioCleanup&) = delete;

  // The cleaned samples of every whole frame so far; the rest waits for the next call. Valid
  // until the next call.
  std::span<const int16_t> clean(const int16_t* samples, std::size_t count);
  // At the end of audio: the samples still waiting, cleaned as a frame padded with silence.
  std::span<const int16_t> flush();

 private:
  void filter(int16_t* frame);

  CleanupSettings settings;
  SpeexPreprocessState_* suppressor = nullptr;
  std::unique_ptr<WebrtcStage> webrtc;
  std::vector<int16_t> waiting;  // less than a frame
  std::vector<int16_t> cleaned;
  // The high-pass biquad's coefficients and state (direct form I).
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

}  // namespace quillmate::linux_platform

namespace quillmate::linux_platform {

// What every dictation's audio goes through: nothing, for now. Measured on task phrases through
// rooms of fans, a kitchen, people talking, an echo and a distant laptop, the suppressor lost
// more words to the distortion it adds than it saved (the echo and the distant laptop most, and
// quiet speech too), and the high-pass filter won nothing the decoder's own pre-emphasis and
// lowest band had not; the recognizer's channel estimate, which follows the audio, won most.
// `bench/rooms.py` measures both again for any change.
inline constexpr CleanupSettings kRoomCleanup{};

}  // namespace quillmate::linux_platform
