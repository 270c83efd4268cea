// The platform of the product on Linux: PulseAudio capture and pocketsphinx recognition.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/capture/capture_device.h"
#include "platform/linux/models/model_search.h"
#include "platform/linux/state/pending_writes.h"
#include "platform/linux/words/user_words.h"
#include "platform/platform.h"

namespace quillmate::linux_platform {

class LinuxPlatform final : public Platform {
 public:
  // Speech models are looked for where `models` says; the recognizer keeps its channel estimate
  // in `stateFolder`, if there is one, and an English one learns the user's own words from
  // `userWordsFiles`, if there are.
  LinuxPlatform(ModelSearch models, std::optional<std::string> stateFolder,
                std::optional<UserWordsFiles> userWordsFiles = std::nullopt);

  std::shared_ptr<AudioEngine> makeAudioEngine() override;
  std::shared_ptr<SpeechRecognizer> makeSpeechRecognizer(const Locale& locale) override;
  std::shared_ptr<RecognitionRequest> makeRecognitionRequest() override;
  int64_t authorizationStatusForMediaType(MediaType type) override;
  void requestAccessForMediaType(MediaType type, std::function<void(bool)> answer) override;
  void requestAuthorization(std::function<void(int64_t)> answer) override;
  // What a Linux user needs is a model folder, not a system setting.
  std::optional<std::string> unavailableMessage() override;
  // What the recognizer keeps of a dictation is written after the final line; the exit waits
  // for it, within a bound.
  void beforeExit() override;

 private:
  ModelSearch models;
  std::optional<std::string> stateFolder;
  std::optional<UserWordsFiles> userWordsFiles;
  // The microphones capture has been on, for what the recognizer keeps about each.
  std::shared_ptr<CaptureDevices> devices = std::make_shared<CaptureDevices>();
  std::shared_ptr<PendingWrites> writes = std::make_shared<PendingWrites>();
};

}  // namespace quillmate::linux_platform
