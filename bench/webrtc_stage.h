// WebRTC's audio processing as one stage of a room's clean-up: its noise suppressor, its
// high-pass filter and its automatic gain, each on or off, on the model's 16 kHz audio in its
// own 10 ms frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace webrtc {
class AudioProcessing;
}

namespace quillmate::linux_platform {

struct WebrtcSettings {
  // The suppressor's level, 0 (low) to 3 (very high); below 0, off.
  int suppressLevel = -1;
  bool highPass = false;
  // The adaptive digital gain, which brings quiet speech up towards a fixed level.
  bool gain = false;

  bool any() const { return suppressLevel >= 0 || highPass || gain; }
};

class WebrtcStage {
 public:
  static constexpr std::size_t kFrame = 160;

  // Nothing when the library cannot be set up as asked.
  static std::unique_ptr<WebrtcStage> make(WebrtcSettings settings);
  ~WebrtcStage();

  // One frame of kFrame samples, cleaned in place; left as it was if the library fails.
  void process(int16_t* frame);

 private:
  explicit WebrtcStage(webrtc::AudioProcessing* processing) : processing(processing) {}
  webrtc::AudioProcessing* processing;
};

}  // namespace quillmate::linux_platform
