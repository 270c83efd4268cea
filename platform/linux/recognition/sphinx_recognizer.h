// On-device recognition with pocketsphinx: the recognizer and its task. The model's files are in
// model_files.h, the request in sphinx_request.h, the worker in sphinx_worker.h.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/capture/capture_device.h"
#include "platform/linux/capture/sphinx_request.h"
#include "platform/linux/models/model_files.h"
#include "platform/linux/recognition/formatting.h"
#include "platform/linux/state/pending_writes.h"
#include "platform/linux/words/user_words.h"
#include "platform/platform.h"

namespace quillmate::linux_platform {

// A recognizer for one model. When the model is readable it starts loading it at once, on a
// thread of its own, so that the load overlaps start-up instead of delaying "listening". With a
// state folder, each microphone's audio starts from the channel estimate kept there for this
// model and that microphone, as `devices` names the numbers its audio carries, and each
// microphone that gave enough speech keeps its own at the end (channel_policy.h,
// state/estimate_store.h), in writes that `writes` holds the exit for. The load reads the user's
// words from `userWordsFiles`, if given and there (words/user_words.h). Every transcript it
// delivers is the model's words written by `format`, with the user's spellings of their words.
std::shared_ptr<SpeechRecognizer> makeSphinxRecognizer(
    ModelFiles model, std::optional<std::string> stateFolder = std::nullopt,
    Formatter format = formatLikeDictation, std::shared_ptr<const CaptureDevices> devices = nullptr,
    std::optional<UserWordsFiles> userWordsFiles = std::nullopt,
    std::shared_ptr<PendingWrites> writes = nullptr);

// A request that takes what the tap appends (any rate, any channels, float or 16-bit samples)
// without allocating or waiting; its task turns it into the 16 kHz mono audio the model needs.
std::shared_ptr<SphinxRequest> makeSphinxRequest();

}  // namespace quillmate::linux_platform
