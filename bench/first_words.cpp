// Where the time goes before the first words, for a user who starts talking at once: the Linux
// recognizer is made (which starts the model load) and a recording is appended from that moment
// on, after --silence S seconds of silence, as a 16 kHz capture appends it in 10 ms buffers at
// real-time pace. Watched from beside it, without touching the worker: when the load is done,
// when the decoder has caught up with capture, and every transcript it reports.
//
//   first_words [--silence S] [--words FILE] [--no-follow] [--weigh FRAMES]
//               [--transform FILE] RECORDING.raw
//
// --transform applies a kept transform (a microphone's ".transform" file) when the audio
// begins, as the helper applies the microphone's own. --no-follow and --weigh set how the channel
// estimate follows the audio and how heavily the model's own counts at the start, as room_decode's
// options of the same names do.
//
// Prints one JSON object: times in ms from the start, the speech onset (the first 10 ms whose
// RMS is ten times that of the first 100 ms), each report, and "firstWords", from the onset to
// the first transcript with words.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/adaptation/learning.h"
#include "platform/linux/models/helper_data.h"
#include "platform/linux/models/model_files.h"
#include "platform/linux/recognition/model_load.h"
#include "platform/linux/recognition/sphinx_worker.h"

using namespace quillmate;
using namespace quillmate::linux_platform;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<int16_t> samples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  std::vector<int16_t> audio(bytes.size() / 2);
  std::memcpy(audio.data(), bytes.data(), audio.size() * 2);
  return audio;
}

double rms(const std::vector<int16_t>& audio, std::size_t from, std::size_t count) {
  double sum = 0;
  for (std::size_t at = from; at < from + count && at < audio.size(); ++at) {
    sum += static_cast<double>(audio[at]) * audio[at];
  }
  return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(count, 1)));
}

// The first 10 ms whose RMS is ten times that of the first 100 ms, in seconds.
double onsetOf(const std::vector<int16_t>& audio) {
  const double floor = std::max(rms(audio, 0, 1600), 1.0);
  for (std::size_t at = 0; at + 160 <= audio.size(); at += 160) {
    if (rms(audio, at, 160) > 10 * floor) return at / 16000.0;
  }
  return 0;
}

struct Report {
  double ms;
  std::string text;
  bool isFinal;
};

}  // namespace

int main(int argc, char** argv) {
  double silence = 0;
  bool follow = true;
  int weigh = kFreshEstimateFrames;
  std::optional<std::string> wordsFile, transformFile;
  std::string recording;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--silence" && i + 1 < argc) {
      silence = std::atof(argv[++i]);
    } else if (argument == "--no-follow") {
      follow = false;
    } else if (argument == "--weigh" && i + 1 < argc) {
      weigh = std::atoi(argv[++i]);
    } else if (argument == "--words" && i + 1 < argc) {
      wordsFile = argv[++i];
    } else if (argument == "--transform" && i + 1 < argc) {
      transformFile = argv[++i];
    } else {
      recording = argument;
    }
  }
  std::vector<int16_t> audio(static_cast<std::size_t>(silence * 16000), 0);
  const std::vector<int16_t> speech = samples(recording);
  audio.insert(audio.end(), speech.begin(), speech.end());
  const double onset = silence + onsetOf(speech);

  const Clock::time_point start = Clock::now();
  auto since = [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::optional<UserWordsFiles> files;
  if (wordsFile) files = UserWordsFiles{*wordsFile, std::nullopt};
  auto recognition = std::make_shared<Recognition>();
  recognition->request = std::make_shared<SphinxRequest>();
  recognition->channel.follow = follow;
  recognition->channel.freshFrames = weigh;
  const ModelFiles model =
      ModelFiles::debianLayout(std::string(QUILLMATE_MODEL_ROOT) + "/en-us", englishTasksFolder());
  recognition->load = ModelLoad::start(model, files);
  std::string kept;
  if (transformFile) {
    // The microphone's kept transform, applied when its audio begins, as the helper applies it.
    char folder[] = "/tmp/quillmate-first-words-XXXXXX";
    kept = mkdtemp(folder);
    auto store = std::make_shared<AdaptationStore>(kept, modelKey(model));
    std::ifstream in(*transformFile, std::ios::binary);
    std::ofstream(kept + "/" + store->stem("") + std::string(AdaptationStore::kTransformSuffix))
        << in.rdbuf();
    recognition->adaptation = Adaptation{
        store, modelStreams(model.acousticModel).value_or(std::vector<std::size_t>{}), {}};
  }
  std::mutex mutex;
  std::vector<Report> reports;
  std::atomic<bool> ended{false};
  recognition->handler = [&](std::optional<RecognitionResult> result, std::optional<Error>) {
    std::lock_guard lock(mutex);
    if (result) {
      reports.push_back({since(), result->bestTranscription.formattedString, result->isFinal});
      if (result->isFinal) ended = true;
    } else {
      ended = true;
    }
  };
  std::thread worker(decode, recognition);

  // Watched from beside: the load is done once it gives its decoder (asked with the wake-up the
  // worker itself leaves, so the worker is woken as it would be), and the decoder has caught up
  // once less than one buffer is waiting.
  std::atomic<double> loaded{-1}, caughtUp{-1};
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    auto wakeFeed = [weak = std::weak_ptr<SphinxRequest>(recognition->request)] {
      if (auto waiting = weak.lock()) waiting->feed.wake();
    };
    while (watching) {
      if (loaded < 0 && recognition->load->decoderOrWake(wakeFeed)) loaded = since();
      if (loaded >= 0 && caughtUp < 0 && recognition->request->undecodedSeconds() < 0.01) {
        caughtUp = since();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  // 10 ms buffers at real-time pace from the start, as a pipe source brings them.
  constexpr std::size_t kBuffer = 160;
  for (std::size_t at = 0, buffers = 0; at < audio.size(); at += kBuffer, ++buffers) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * buffers));
    const uint32_t frames = static_cast<uint32_t>(std::min(kBuffer, audio.size() - at));
    recognition->request->appendAudioPCMBuffer(
        AudioPCMBuffer{{16000.0, 1}, SampleType::int16, audio.data() + at, frames});
  }
  recognition->request->endAudio();
  worker.join();
  watching = false;
  watcher.join();

  if (!kept.empty()) std::filesystem::remove_all(kept);
  std::lock_guard lock(mutex);
  nlohmann::json out = {
      {"onsetMs", onset * 1000}, {"loadedMs", loaded.load()}, {"caughtUpMs", caughtUp.load()}};
  nlohmann::json all = nlohmann::json::array();
  std::optional<double> first;
  for (const Report& report : reports) {
    all.push_back({{"ms", report.ms}, {"text", report.text}, {"final", report.isFinal}});
    if (!first && !report.text.empty()) first = report.ms - onset * 1000;
  }
  out["reports"] = all;
  out["firstWords"] = first.value_or(-1);
  std::puts(out.dump().c_str());
  return first ? 0 : 1;
}
