// The capture device that a dictation's stream is connected to, as the audio server names it
// ("alsa_input.usb-0c76_USB_Headset-00.mono-fallback"). The capture writes it when its stream
// connects or the server moves the stream to another device; the recognizer reads it to key
// what it keeps about the microphone. Any thread.
#pragma once

#include <mutex>
#include <string>

namespace quillmate::linux_platform {

class CaptureDevice {
 public:
  void set(std::string name) {
    std::lock_guard lock(mutex);
    current = std::move(name);
  }
  // Empty until a stream has connected.
  std::string name() const {
    std::lock_guard lock(mutex);
    return current;
  }

 private:
  mutable std::mutex mutex;
  std::string current;
};

}  // namespace quillmate::linux_platform
