// Decodes recordings through the Linux recognizer's live path, the one the helper takes: the
// audio cleaned, split into utterances where the decoder hears pauses, each transcript written as
// the helper writes it. One model load serves every recording, fed as fast as the decoder takes
// it, so that rooms can be compared on many recordings in one run.
//
//   room_decode [--no-cleanup] [--suppress DB] [--high-pass HZ] [--webrtc-suppress LEVEL]
//               [--webrtc-high-pass] [--webrtc-gain] [--no-follow] [--weigh FRAMES]
//               [--weigh-kept FRAMES] [--no-borrow] [--set -NAME VALUE]... [--prime] [--state DIR]
//               [--words FILE [--words-cache DIR]] [--word-weight W] [--as-typed]
//               [--task-weight W] [--word-check DB | --no-word-check]
//               [--user-reach DB | --no-user-reach]
//               [--adapt STRENGTH [--adapt-ramp FRAMES]]
//               [[--device NAME] FILE.raw]...
//
// One line per file: FILE <TAB> TRANSCRIPT. Recordings are 16 kHz mono 16-bit raw samples. Each
// starts from the model's own channel estimate, as a new user's first dictation does. With
// --state, each starts from the estimate kept in DIR for the microphone that the last --device
// before it names, and keeps its own there, as the helper does from one dictation to the next.
// --prime decodes each recording twice and reports the second: the channel estimate then starts
// where the recording itself leaves it, the best any estimate kept from before could do.
// --words loads the user's words from FILE, as the helper loads its words file, with each word
// expected W times as much as a word seen once (the helper's own weight by default), and with
// --words-cache reuses and keeps their pronunciations in DIR as the helper does. Before the
// lines, standard error gets how long the model took to load. --as-typed writes transcripts as
// the helper writes English, with the user's spellings; otherwise in the model's words.
// --task-weight mixes the task model in at W instead of the helper's own weight. --word-check
// leaves out words more than DB below the loudest of their microphone, instead of the helper's
// own margin; --no-word-check writes every word. --user-reach writes a microphone's words only
// once one comes within DB (at the least) of the user's level learned there (with --state),
// instead of the helper's own margin; --no-user-reach holds nothing back. --adapt learns each
// microphone's transform as the helper does (with --state), but at once after each recording,
// and applies it at STRENGTH; with --adapt-ramp, a transform learned from fewer than FRAMES
// frames applies in proportion. --webrtc-* clean the audio with
// WebRTC's audio processing: its noise suppressor at LEVEL 0 (low) to 3 (very high), its high-pass
// filter, its adaptive digital gain.
#include <pocketsphinx.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/cleanup.h"
#include "platform/linux/adaptation/learning.h"
#include "platform/linux/capture/capture_device.h"
#include "platform/linux/capture/sphinx_request.h"
#include "platform/linux/models/helper_data.h"
#include "platform/linux/recognition/decoder_estimate.h"
#include "platform/linux/recognition/model_load.h"
#include "platform/linux/recognition/sphinx_recognizer.h"
#include "platform/linux/recognition/sphinx_worker.h"
#include "platform/linux/state/estimate_store.h"
#include "platform/linux/written/written_forms.h"

using namespace quillmate;
using namespace quillmate::linux_platform;

namespace {

std::vector<float> samples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  std::vector<float> mono;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    int16_t value;
    std::memcpy(&value, bytes.data() + at, 2);
    mono.push_back(value / 32768.0f);
  }
  return mono;
}

struct Final {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::string> text;
};

bool finished(Final& final) {
  std::lock_guard lock(final.mutex);
  return final.text.has_value();
}

bool follow = true;
std::optional<double> wordCheckDb = Recognition().wordCheckDb;
std::optional<double> userReachDb = Recognition().userReachDb;
int weigh = 0;
int weighKept = 0;
bool borrow = true;
double followSeconds = kFollowSeconds;
std::shared_ptr<const EstimateStore> store;
std::optional<Adaptation> adaptation;
auto devices = std::make_shared<CaptureDevices>();
uint32_t source = devices->connected("");

std::shared_ptr<const UserSpellings> spellings;
bool asTyped = false;

// The recording as a room's clean-up would give it to the decoder; as it is when none is on.
std::vector<float> cleaned(const std::vector<float>& audio, CleanupSettings settings) {
  if (!settings.any()) return audio;
  AudioCleanup cleanup(settings);
  std::vector<int16_t> samples;
  for (float value : audio) samples.push_back(static_cast<int16_t>(value * 32768.0f));
  std::vector<float> out;
  auto keep = [&](std::span<const int16_t> part) {
    for (int16_t value : part) out.push_back(value / 32768.0f);
  };
  keep(cleanup.clean(samples.data(), samples.size()));
  keep(cleanup.flush());
  return out;
}

std::string decodeOne(const Decoder& decoder, const std::vector<float>& audio) {
  auto final = std::make_shared<Final>();
  auto recognition = std::make_shared<Recognition>();
  recognition->request = makeSphinxRequest();
  recognition->load = ModelLoad::loaded(decoder, spellings);
  if (asTyped) recognition->format = writtenForms;
  recognition->channel.follow = follow;
  recognition->wordCheckDb = wordCheckDb;
  recognition->userReachDb = userReachDb;
  recognition->estimates = store;
  recognition->adaptation = adaptation;
  recognition->devices = devices;
  if (weigh > 0) recognition->channel.freshFrames = weigh;
  recognition->channel.keptFrames = weighKept;
  recognition->channel.borrow = borrow;
  recognition->channel.followSeconds = followSeconds;
  recognition->handler = [final](std::optional<RecognitionResult> result,
                                 std::optional<Error> error) {
    std::lock_guard lock(final->mutex);
    if (error) final->text = "error: " + error->localizedDescription;
    if (result && result->isFinal) final->text = result->bestTranscription.formattedString;
    final->arrived.notify_all();
  };
  std::thread worker(decode, recognition);
  constexpr uint32_t kFrames = 1024;
  for (std::size_t at = 0; at < audio.size(); at += kFrames) {
    // In step with the decoder, as a capture is with a decoder that keeps up: the next buffer
    // comes once it has taken the last, or while it waits for a batch. So the decoder takes the
    // same steps on every run, and hears the same pauses.
    const DecoderFeed& feed = recognition->request->feed;
    while (feed.waiting() > 0 && feed.waiting() >= feed.batch() && !finished(*final)) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const auto frames = static_cast<uint32_t>(std::min<std::size_t>(kFrames, audio.size() - at));
    AudioPCMBuffer buffer{{16000.0, 1}, SampleType::float32, audio.data() + at, frames};
    buffer.source = source;
    recognition->request->appendAudioPCMBuffer(buffer);
  }
  recognition->request->endAudio();
  worker.join();
  std::lock_guard lock(final->mutex);
  return final->text.value_or("error: no final result");
}

}  // namespace

int main(int argc, char** argv) {
  CleanupSettings cleanup = kRoomCleanup;
  DecoderSettings settings;
  std::optional<std::string> stateFolder;
  std::optional<double> adaptStrength;
  uint64_t adaptRamp = 0;
  bool prime = false;
  std::optional<std::string> wordsFile, wordsCache;
  float wordWeight = kUserWordWeight;
  float taskWeight = kTaskModelWeight;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--no-cleanup") {
      cleanup = {};
    } else if (argument == "--suppress" && i + 1 < argc) {
      cleanup.suppressDecibels = std::atoi(argv[++i]);
    } else if (argument == "--high-pass" && i + 1 < argc) {
      cleanup.highPassHz = std::atof(argv[++i]);
    } else if (argument == "--webrtc-suppress" && i + 1 < argc) {
      cleanup.webrtc.suppressLevel = std::atoi(argv[++i]);
    } else if (argument == "--webrtc-high-pass") {
      cleanup.webrtc.highPass = true;
    } else if (argument == "--webrtc-gain") {
      cleanup.webrtc.gain = true;
    } else if (argument == "--set" && i + 2 < argc) {
      settings.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (argument == "--word-check" && i + 1 < argc) {
      wordCheckDb = std::atof(argv[++i]);
    } else if (argument == "--user-reach" && i + 1 < argc) {
      userReachDb = std::atof(argv[++i]);
    } else if (argument == "--no-user-reach") {
      userReachDb.reset();
    } else if (argument == "--no-word-check") {
      wordCheckDb.reset();
    } else if (argument == "--no-follow") {
      follow = false;
    } else if (argument == "--weigh" && i + 1 < argc) {
      weigh = std::atoi(argv[++i]);
    } else if (argument == "--weigh-kept" && i + 1 < argc) {
      weighKept = std::atoi(argv[++i]);
    } else if (argument == "--follow-seconds" && i + 1 < argc) {
      followSeconds = std::atof(argv[++i]);
    } else if (argument == "--no-borrow") {
      borrow = false;
    } else if (argument == "--adapt" && i + 1 < argc) {
      adaptStrength = std::atof(argv[++i]);
    } else if (argument == "--adapt-ramp" && i + 1 < argc) {
      adaptRamp = std::strtoull(argv[++i], nullptr, 10);
    } else if (argument == "--prime") {
      prime = true;
    } else if (argument == "--state" && i + 1 < argc) {
      stateFolder = argv[++i];
    } else if (argument == "--task-weight" && i + 1 < argc) {
      taskWeight = std::stof(argv[++i]);
    } else if (argument == "--as-typed") {
      asTyped = true;
    } else if (argument == "--words" && i + 1 < argc) {
      wordsFile = argv[++i];
    } else if (argument == "--words-cache" && i + 1 < argc) {
      wordsCache = argv[++i];
    } else if (argument == "--word-weight" && i + 1 < argc) {
      wordWeight = std::stof(argv[++i]);
    } else if (argument == "--device" && i + 1 < argc) {
      files.push_back(argument);
      files.push_back(argv[++i]);
    } else {
      files.push_back(argument);
    }
  }
  const ModelFiles model =
      ModelFiles::debianLayout(std::string(QUILLMATE_MODEL_ROOT) + "/en-us", englishTasksFolder());
  if (stateFolder) {
    store = std::make_shared<EstimateStore>(
        *stateFolder, KeptModel{modelKey(model), resolvedFolder(model.acousticModel)});
    if (adaptStrength) {
      // As the helper learns, but at once: the next recording starts once learning is done.
      auto adapted =
          std::make_shared<AdaptationStore>(*stateFolder + "/adaptation", modelKey(model));
      const std::string acoustic = resolvedFolder(model.acousticModel);
      auto learnNow = [adapted, acoustic](const std::string& stem) {
        const Learned result = learn({adapted->folder(), acoustic, adapted->modelKey(), stem});
        std::fprintf(stderr, "learning %s: %d\n", stem.c_str(), static_cast<int>(result));
      };
      adaptation = Adaptation{adapted, modelStreams(acoustic).value_or(std::vector<std::size_t>{}),
                              learnNow, *adaptStrength, adaptRamp};
    }
  }
  auto spelled = std::make_shared<UserSpellings>();
  const auto loadStart = std::chrono::steady_clock::now();
  std::optional<UserWordsFiles> wordsFiles;
  if (wordsFile) wordsFiles = UserWordsFiles{*wordsFile, wordsCache};
  PreparedUserWords userWords(model, wordsFiles);
  userWords.toAdd.weight = wordWeight;
  const Decoder decoder =
      loadWithUserWords(model, taskWeight, settings, userWords.toAdd, spelled.get());
  const std::chrono::duration<double, std::milli> loadTime =
      std::chrono::steady_clock::now() - loadStart;
  userWords.keep();
  std::fprintf(stderr, "model load: %.1f ms\n", loadTime.count());
  spellings = spelled;
  if (!decoder) {
    std::fputs("room_decode: the model could not be loaded with those settings\n", stderr);
    return 1;
  }
  const Estimate initial = liveEstimate(decoder.get());
  for (std::size_t at = 0; at < files.size(); ++at) {
    const std::string& file = files[at];
    if (file == "--device") {
      source = devices->connected(files[++at]);
      continue;
    }
    // A dictation whose last utterance was long leaves it open, as the helper, which decodes
    // one dictation a process, may; the next must start a new one.
    ps_end_utt(decoder.get());
    applyEstimate(decoder.get(), initial);  // as a new process starts
    const auto audio = cleaned(samples(file), cleanup);
    if (prime) {
      auto kept = store;
      store = nullptr;
      decodeOne(decoder, audio);
      store = kept;
      ps_end_utt(decoder.get());
      // Where the first pass left the estimate, held as firmly as a kept one.
      applyEstimate(decoder.get(), liveEstimate(decoder.get()));
    }
    std::printf("%s\t%s\n", file.c_str(), decodeOne(decoder, audio).c_str());
    std::fflush(stdout);
  }
  return 0;
}
