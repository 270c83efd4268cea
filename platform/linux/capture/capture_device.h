// The capture devices a dictation's stream has been on, as the audio server names them
// ("alsa_input.usb-0c76_USB_Headset-00.mono-fallback"), each under the number its audio
// carries. The capture gives a device its number when the stream connects to it or the server
// moves the stream there; the recognizer looks the name up when audio with a new number reaches
// it, to key what it keeps about that microphone. Any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quillmate::linux_platform {

class CaptureDevices {
 public:
  // The stream is now on `name`: the number its audio carries from here on, never 0.
  uint32_t connected(std::string name) {
    std::lock_guard lock(mutex);
    names.push_back(std::move(name));
    return static_cast<uint32_t>(names.size());
  }
  // The device audio numbered `source` came from; empty for 0 or a number never given.
  std::string name(uint32_t source) const {
    std::lock_guard lock(mutex);
    return source >= 1 && source <= names.size() ? names[source - 1] : std::string();
  }

 private:
  mutable std::mutex mutex;
  std::vector<std::string> names;
};

}  // namespace quillmate::linux_platform
