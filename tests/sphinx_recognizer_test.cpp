// Recognition on the machine, without an audio server: recorded speech appended the way a tap
// appends it, in the formats capture can deliver.
#include "platform/linux/recognition/sphinx_recognizer.h"

#include <gtest/gtest.h>
#include <pocketsphinx.h>
#include <samplerate.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/linux/adaptation/learning.h"
#include "platform/linux/capture/rate_converter.h"
#include "platform/linux/recognition/decoder_estimate.h"
#include "platform/linux/recognition/sphinx_worker.h"
#include "platform/linux/recognition/word_levels.h"
#include "platform/linux/state/estimate_store.h"

namespace quillmate::linux_platform {
namespace {

using namespace std::chrono_literals;

const std::string kModel = std::string(QUILLMATE_MODEL_ROOT) + "/en-us";
const char* kGoForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

std::vector<float> speech() {
  std::ifstream file(kGoForward, std::ios::binary);
  std::vector<int16_t> raw((std::istreambuf_iterator<char>(file)), {});
  std::vector<char> bytes(raw.begin(), raw.end());
  std::vector<float> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    int16_t value = static_cast<int16_t>((static_cast<uint8_t>(bytes[2 * i + 1]) << 8) |
                                         static_cast<uint8_t>(bytes[2 * i]));
    samples[i] = value / 32768.0f;
  }
  return samples;
}

// Collects what the task reports, from the task's own thread.
struct Results {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> partials;
  std::optional<std::string> final;
  std::optional<std::string> error;
  int calls = 0;

  ResultHandler handler() {
    return [this](std::optional<RecognitionResult> result, std::optional<Error> failure) {
      std::lock_guard lock(mutex);
      ++calls;
      if (failure) error = failure->localizedDescription;
      if (result && result->isFinal) final = result->bestTranscription.formattedString;
      if (result && !result->isFinal) partials.push_back(result->bestTranscription.formattedString);
      arrived.notify_all();
    };
  }

  bool waitForEnd(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [this] { return final || error; });
  }
};

// Appends `mono` 16 kHz speech as `rate` Hz audio with `channels` channels and the given
// sample type, in 1024-frame buffers from the capture device numbered `source`.
void append(RecognitionRequest& request, const std::vector<float>& mono, double rate,
            uint32_t channels, SampleType type, uint32_t source = 0) {
  std::vector<float> resampled(static_cast<std::size_t>(mono.size() * rate / 16000.0) + 64);
  SRC_DATA data{};
  data.data_in = mono.data();
  data.input_frames = static_cast<long>(mono.size());
  data.data_out = resampled.data();
  data.output_frames = static_cast<long>(resampled.size());
  data.src_ratio = rate / 16000.0;
  ASSERT_EQ(src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1), 0);
  resampled.resize(static_cast<std::size_t>(data.output_frames_gen));
  std::vector<float> floats;
  std::vector<int16_t> integers;
  for (float sample : resampled) {
    for (uint32_t channel = 0; channel < channels; ++channel) {
      floats.push_back(sample);
      integers.push_back(static_cast<int16_t>(sample * 32767.0f));
    }
  }
  for (std::size_t frame = 0; frame < resampled.size(); frame += 1024) {
    uint32_t frames = static_cast<uint32_t>(std::min<std::size_t>(1024, resampled.size() - frame));
    const void* at = type == SampleType::float32
                         ? static_cast<const void*>(floats.data() + frame * channels)
                         : static_cast<const void*>(integers.data() + frame * channels);
    AudioPCMBuffer buffer{{rate, channels}, type, at, frames};
    buffer.source = source;
    request.appendAudioPCMBuffer(buffer);
  }
}

TEST(SphinxRecognizer, RecognisesSpeechInEveryCaptureFormat) {
  const struct {
    double rate;
    uint32_t channels;
    SampleType type;
  } formats[] = {
      {16000, 1, SampleType::int16},
      {48000, 2, SampleType::float32},
      {44100, 1, SampleType::float32},
      {8000, 1, SampleType::int16},
  };
  std::vector<float> mono = speech();
  ASSERT_GT(mono.size(), 16000u);
  for (const auto& format : formats) {
    SCOPED_TRACE(::testing::Message() << format.rate << " Hz x" << format.channels);
    auto recognizer = makeSphinxRecognizer(ModelFiles::debianLayout(kModel));
    ASSERT_TRUE(recognizer->isAvailable());
    EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());
    auto request = makeSphinxRequest();
    Results results;
    auto task = recognizer->recognitionTask(request, results.handler());
    append(*request, mono, format.rate, format.channels, format.type);
    request->endAudio();
    ASSERT_TRUE(results.waitForEnd(30s));
    EXPECT_EQ(results.error, std::nullopt);
    if (format.rate >= 16000) {
      EXPECT_EQ(results.final, "Go forward ten meters");
    }
    EXPECT_FALSE(results.final->empty());
    EXPECT_FALSE(results.partials.empty());
    task->cancel();
  }
}

// What an append does with the decoder's thread asleep: with no batch set, every buffer wakes
// it; with one set, only a buffer that leaves at least a batch waiting. The end of audio always
// wakes it.
TEST(SphinxRequest, WakesTheDecoderForEachBufferOrOnceABatchIsWaiting) {
  const struct {
    std::size_t batch;
    int appends;  // of 1024 frames each
    uint32_t wakes;
  } cases[] = {{0, 5, 5}, {1024, 5, 5}, {4096, 3, 0}, {4096, 5, 2}, {3000, 5, 3}};
  const std::vector<int16_t> buffer(1024, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "batch " << c.batch << ", " << c.appends << " appends");
    SphinxRequest request;
    request.feed.setBatch(c.batch);
    for (int i = 0; i < c.appends; ++i) {
      request.appendAudioPCMBuffer(
          AudioPCMBuffer{{16000, 1}, SampleType::int16, buffer.data(), 1024});
    }
    EXPECT_EQ(request.feed.changeCount(), c.wakes);
    EXPECT_EQ(request.feed.lastBufferFrames(), 1024u);
    request.endAudio();
    EXPECT_EQ(request.feed.changeCount(), c.wakes + 1);
  }
}

// Speech in 20 ms buffers, each appended only once the decoder has taken all it was woken for:
// the decoder keeps up, as it does at real-time pace, however slow the build. Once words show it
// is woken about once for every seven buffers (128 ms), and the words come out as they do when
// it is woken for each.
TEST(SphinxRecognizer, OnceWordsShowTheDecoderIsWokenInBatches) {
  const std::vector<float> captured = speech();
  constexpr uint32_t kFrames = 320;
  auto recognizer = makeSphinxRecognizer(ModelFiles::debianLayout(kModel));
  auto request = makeSphinxRequest();
  Results results;
  auto task = recognizer->recognitionTask(request, results.handler());
  int appends = 0;
  uint32_t batchedWakes = 0;
  int batchedAppends = 0;
  for (std::size_t frame = 0; frame + kFrames <= captured.size(); frame += kFrames, ++appends) {
    const uint32_t before = request->feed.changeCount();
    const bool batching = request->feed.batch() > 0;
    request->appendAudioPCMBuffer(
        AudioPCMBuffer{{16000, 1}, SampleType::float32, captured.data() + frame, kFrames});
    const uint32_t wakes = request->feed.changeCount() - before;
    if (batching) {
      ++batchedAppends;
      batchedWakes += wakes;
    }
    if (batching && wakes == 0) continue;  // the decoder sleeps until a batch is waiting
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (request->feed.waiting() > 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the decoder stopped taking audio";
      std::this_thread::sleep_for(1ms);
    }
  }
  request->endAudio();
  ASSERT_TRUE(results.waitForEnd(30s));
  EXPECT_EQ(results.final, "Go forward ten meters");
  EXPECT_GT(batchedAppends, appends / 4) << "words never showed, or batches never began";
  EXPECT_LE(batchedWakes, static_cast<uint32_t>(batchedAppends / 4));
  std::lock_guard lock(results.mutex);
  EXPECT_FALSE(results.partials.empty());
  task->cancel();
}

// Speech scaled by `gain`, after `leadSeconds` of room noise whose samples stay within
// `noise` of zero, and with that noise under it; noise = 0 is digital silence.
std::vector<float> quiet(const std::vector<float>& speech, float gain, double leadSeconds,
                         float noise) {
  std::vector<float> audio(static_cast<std::size_t>(leadSeconds * 16000));
  for (float sample : speech) audio.push_back(sample * gain);
  uint32_t state = 12345;
  for (float& sample : audio) {
    state = state * 1664525u + 1013904223u;  // a fixed noise, the same on every run
    sample += noise * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
  }
  return audio;
}

// A stop that comes before the model has loaded: silence is answered at once, without the
// model, but anything that might be a word waits for it, and is recognised.
TEST(SphinxRecognizer, AnEarlyStopDropsNoQuietWord) {
  const std::vector<float> words = speech();
  const std::vector<float> onset(words.begin(), words.begin() + words.size() / 5);
  const float roomNoise = 0.0015f;  // about -56 dB of full scale
  const struct {
    const char* name;
    std::vector<float> audio;
    std::optional<std::string> begins;  // how the final result begins; none: any final result
  } cases[] = {
      {"digital silence", quiet({}, 0, 1.0, 0), ""},
      {"nothing captured at all", {}, ""},
      {"room noise alone", quiet({}, 0, 1.0, roomNoise), std::nullopt},
      {"a quiet sentence in silence", quiet(words, 0.1f, 0.5, 0), "Go "},
      {"a quiet sentence in room noise", quiet(words, 0.1f, 0.5, roomNoise), "Go "},
      {"a stop just before a word", quiet(onset, 1, 1.0, 0), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recognizer = makeSphinxRecognizer(ModelFiles::debianLayout(kModel));
    auto request = makeSphinxRequest();
    Results results;
    auto task = recognizer->recognitionTask(request, results.handler());
    if (!c.audio.empty()) append(*request, c.audio, 16000, 1, SampleType::float32);
    request->endAudio();
    ASSERT_TRUE(results.waitForEnd(30s));
    std::this_thread::sleep_for(100ms);  // room for a second final result, which must not come
    std::lock_guard lock(results.mutex);
    EXPECT_EQ(results.error, std::nullopt);
    ASSERT_TRUE(results.final);
    if (c.begins) {
      EXPECT_EQ(results.final->substr(0, c.begins->size()), *c.begins) << *results.final;
    }
    EXPECT_EQ(results.calls, static_cast<int>(results.partials.size()) + 1);
    task->cancel();
  }
}

TEST(SphinxRecognizer, CancelStopsTheTaskWithoutAnotherResult) {
  auto recognizer = makeSphinxRecognizer(ModelFiles::debianLayout(kModel));
  auto request = makeSphinxRequest();
  Results results;
  auto task = recognizer->recognitionTask(request, results.handler());
  append(*request, speech(), 16000, 1, SampleType::int16);
  task->cancel();
  task->cancel();  // harmless twice
  request->endAudio();
  std::this_thread::sleep_for(1500ms);
  std::lock_guard lock(results.mutex);
  EXPECT_EQ(results.final, std::nullopt);
  EXPECT_EQ(results.error, std::nullopt);
}

// One second at each rate the request takes comes out as one second at the model's rate, less
// the resampler's own delay: audio is never decoded at the rate it was captured in.
TEST(RateConverter, GivesTheModelsRateFromEveryCapturedRate) {
  for (uint32_t rate : {1u, 8000u, 16000u, 44100u, 48000u, 192000u}) {
    SCOPED_TRACE(rate);
    auto converter = RateConverter::make(rate, 2048);
    ASSERT_TRUE(converter);
    const std::vector<int16_t> second(rate, 1000);
    std::size_t made = 0;
    for (std::size_t at = 0; at < second.size(); at += 2048) {
      made += converter->convert(second.data() + at, std::min<std::size_t>(2048, rate - at)).second;
    }
    EXPECT_LE(made, kModelRate);
    EXPECT_GE(made, kModelRate * 97 / 100);
  }
}

// A converter that cannot start fails the task with the recognizer's message for a start that
// failed, once, and decodes nothing at the wrong speed.
TEST(SphinxRecognizer, AConverterThatCannotStartFailsTheTask) {
  auto recognition = std::make_shared<Recognition>();
  recognition->request = makeSphinxRequest();
  Results results;
  recognition->handler = results.handler();
  recognition->load = ModelLoad::start(ModelFiles::debianLayout(kModel));
  recognition->makeConverter = [](uint32_t, std::size_t) -> std::optional<RateConverter> {
    return std::nullopt;
  };
  std::thread worker(decode, recognition);
  append(*recognition->request, speech(), 48000, 2, SampleType::float32);
  recognition->request->endAudio();
  ASSERT_TRUE(results.waitForEnd(30s));
  worker.join();
  std::lock_guard lock(results.mutex);
  EXPECT_EQ(results.error, "Recognition could not start.");
  EXPECT_EQ(results.final, std::nullopt);
  EXPECT_EQ(results.calls, 1);
}

// The channel estimate follows the audio from the first words on, before any utterance has
// ended; without following, it would stay where it started until then.
TEST(SphinxRecognizer, TheEstimateFollowsTheAudioFromTheFirstWords) {
  const Decoder decoder = loadDecoder(ModelFiles::debianLayout(kModel));
  ASSERT_TRUE(decoder);
  const Estimate start = estimateInForce(decoder.get());
  for (bool follow : {true, false}) {
    SCOPED_TRACE(follow);
    applyEstimate(decoder.get(), start);
    auto recognition = std::make_shared<Recognition>();
    recognition->request = makeSphinxRequest();
    recognition->load = ModelLoad::loaded(decoder);
    recognition->channel.follow = follow;
    recognition->channel.freshFrames = 500;  // the library's weight, for both rows
    Results results;
    auto record = results.handler();
    std::optional<Estimate> atFirstWords;
    // On the worker's thread, which alone touches the decoder.
    recognition->handler = [&](std::optional<RecognitionResult> result,
                               std::optional<Error> error) {
      if (result && !atFirstWords) atFirstWords = estimateInForce(decoder.get());
      record(std::move(result), std::move(error));
    };
    std::thread worker(decode, recognition);
    append(*recognition->request, speech(), 16000, 1, SampleType::float32);
    recognition->request->endAudio();
    ASSERT_TRUE(results.waitForEnd(30s));
    worker.join();
    ps_end_utt(decoder.get());
    ASSERT_TRUE(atFirstWords);
    EXPECT_EQ(*atFirstWords != start, follow);
  }
}

// A decoder that has heard nothing yet holds the model's own estimate with the weight it is given:
// its first frames of speech move it in proportion, rather than replacing it outright, which
// left the first words decoded against the mean of a few frames.
TEST(SphinxRecognizer, AFreshEstimateCountsForTheFramesItIsGiven) {
  const Decoder decoder = loadDecoder(ModelFiles::debianLayout(kModel));
  ASSERT_TRUE(decoder);
  ps_decoder_t* ps = decoder.get();
  const Estimate model = estimateInForce(ps);
  std::vector<int16_t> words;
  for (float sample : speech()) words.push_back(static_cast<int16_t>(sample * 32767));
  // Where the estimate stands after the first 0.6 s of speech, weighed as `frames`.
  auto after = [&](int frames) {
    applyEstimate(ps, model);
    ps_start_utt(ps);
    cmn_t* cmn = ps_get_feat(ps)->cmn_struct;
    cmn->nframe = 0;  // as a decoder that has heard nothing
    for (int i = 0; i < cmn->veclen; ++i) cmn->sum[i] = 0;
    weighEstimate(ps, frames);
    ps_process_raw(ps, words.data() + 8000, 9600, FALSE, FALSE);
    refreshEstimate(ps);
    const Estimate moved = estimateInForce(ps);
    ps_end_utt(ps);
    return std::abs(moved[0] - model[0]);
  };
  const float replaced = after(0);
  const float weighed = after(500);
  ASSERT_GT(replaced, 0.5f);
  // About 60 frames against 500: an eighth of the way, far from all of it.
  EXPECT_LT(weighed, replaced / 4);
  EXPECT_GT(weighed, 0.0f);
}

struct KeptFolder {
  KeptFolder()
      : path(std::filesystem::path(::testing::TempDir()) / ("kept-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path);
  }
  ~KeptFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

std::shared_ptr<EstimateStore> storeIn(const std::string& folder, const ModelFiles& model) {
  return std::make_shared<EstimateStore>(folder, KeptModel{modelKey(model), model.acousticModel});
}

// One dictation of `pieces` in turn, each from the microphone it names, with the estimates kept
// in `store`; the final transcript.
struct Checked {
  std::string final;
  std::vector<std::string> partials;
};

// A dictation of `pieces`, each captured from the named microphone; by default, as 48 kHz stereo.
Checked dictateOn(const ModelFiles& model, std::shared_ptr<EstimateStore> store,
                  const std::vector<std::pair<std::string, std::vector<float>>>& pieces,
                  uint32_t rate = 48000, uint32_t channels = 2,
                  std::optional<double> userReachDb = std::nullopt,
                  std::optional<Adaptation> adaptation = std::nullopt) {
  auto recognition = std::make_shared<Recognition>();
  recognition->request = makeSphinxRequest();
  Results results;
  recognition->handler = results.handler();
  recognition->load = ModelLoad::start(model);
  recognition->estimates = store;
  recognition->userReachDb = userReachDb;
  recognition->adaptation = std::move(adaptation);
  auto devices = std::make_shared<CaptureDevices>();
  recognition->devices = devices;
  std::thread worker(decode, recognition);
  for (const auto& [device, audio] : pieces) {
    append(*recognition->request, audio, rate, channels, SampleType::float32,
           devices->connected(device));
  }
  recognition->request->endAudio();
  EXPECT_TRUE(results.waitForEnd(30s));
  worker.join();  // the estimates are written before the worker ends
  std::lock_guard lock(results.mutex);
  return {results.final.value_or(""), results.partials};
}

// Noise whose samples stay within this of zero: about -53 dB of full scale, the room that
// people talking across it fill.
constexpr float kOthersRoomNoise = 0.004f;

std::vector<float> quieter(std::vector<float> audio, float by) {
  for (float& sample : audio) sample *= by;
  return audio;
}

// The words of one dictation of `audio`, with or without the check of each word's level, and
// every partial line it showed.
Checked dictateChecked(const std::vector<float>& audio, std::optional<double> wordCheckDb) {
  auto recognition = std::make_shared<Recognition>();
  recognition->request = makeSphinxRequest();
  Results results;
  recognition->handler = results.handler();
  recognition->load = ModelLoad::start(ModelFiles::debianLayout(kModel));
  recognition->wordCheckDb = wordCheckDb;
  std::thread worker(decode, recognition);
  append(*recognition->request, audio, 16000, 1, SampleType::float32);
  recognition->request->endAudio();
  EXPECT_TRUE(results.waitForEnd(30s));
  worker.join();
  std::lock_guard lock(results.mutex);
  return {results.final.value_or(""), results.partials};
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> audio;
  for (const auto& part : parts) audio.insert(audio.end(), part.begin(), part.end());
  return audio;
}

std::vector<std::string> lowerWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    words.push_back(word);
  }
  return words;
}

// Someone else across the room, 20 dB below the user, before or after the user's sentence: of
// what is written without the check, their words are left out, in the final line and, once the
// user has spoken, in every partial one; the user's own are kept, loud or quiet. (Before the
// user's first word the dictation has nothing to judge against; their words go when it comes.)
TEST(SphinxRecognizer, WordsFarBelowTheUsersAreNotWritten) {
  const std::vector<float> user = speech();
  const std::vector<float> across = quieter(user, 0.1f);  // 20 dB below
  const std::vector<float> pause(16000, 0.0f);
  const std::vector<std::string> sentence = {"go", "forward", "ten", "meters"};
  const struct {
    const char* name;
    std::vector<float> audio;
    std::size_t othersFirst, othersLast;  // the other voice's words, at either end
  } cases[] = {
      {"another voice before the user", joined({across, pause, user}), 4, 0},
      {"another voice after the user", joined({user, pause, across}), 0, 4},
      {"the user alone", user, 0, 0},
      {"the user alone and quiet", across, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> all = lowerWords(dictateChecked(c.audio, std::nullopt).final);
    // Without the check the other voice is written: these rows can fail.
    ASSERT_GE(all.size(), c.othersFirst + c.othersLast + 4);
    if (c.othersFirst) {
      EXPECT_EQ(std::vector(all.begin(), all.begin() + 4), sentence);
    }
    if (c.othersLast) {
      EXPECT_EQ(std::vector(all.end() - 4, all.end()), sentence);
    }
    const std::vector<std::string> users(all.begin() + static_cast<long>(c.othersFirst),
                                         all.end() - static_cast<long>(c.othersLast));
    const Checked checked = dictateChecked(c.audio, kBelowUserDb);
    EXPECT_EQ(lowerWords(checked.final), users);
    if (c.othersFirst) continue;
    for (const std::string& partial : checked.partials) {
      EXPECT_LE(lowerWords(partial).size(), users.size()) << partial;
    }
  }
}

// With a reach, once a microphone has heard the user, a dictation there of someone else alone,
// 10 dB below them in a room they fill, writes nothing, not even a partial line; the user's next
// dictation is written as before. The same words in a quiet room are the user's, further off.
// Another microphone, and a kept level that is damaged, start from nothing learned.
TEST(SphinxRecognizer, ADictationOfOthersAloneWritesNothingOnceTheUsersLevelIsLearned) {
  const ModelFiles model = ModelFiles::debianLayout(kModel);
  KeptFolder state;
  auto store = storeIn(state.path, model);
  const std::vector<float> user = speech();
  // 10.5 dB below, in a room whose noise their words stand some 20 dB out of.
  const std::vector<float> others = quiet(user, 0.3f, 0.5, kOthersRoomNoise);
  auto dictate = [&](const std::string& device, const std::vector<float>& audio) {
    return dictateOn(model, store, {{device, audio}}, 16000, 1, kUserReachDb);
  };
  const std::string first = dictate("laptop", user).final;
  ASSERT_EQ(lowerWords(first).size(), 4u) << first;
  ASSERT_TRUE(store->level(13, "laptop"));
  EXPECT_FALSE(store->level(13, "laptop")->heldBack);

  // Without a learned level, the others' words are written: this row can fail.
  ASSERT_GE(lowerWords(dictate("headset", others).final).size(), 3u);

  const Checked alone = dictate("laptop", others);
  EXPECT_EQ(alone.final, "");
  for (const std::string& partial : alone.partials) EXPECT_EQ(partial, "");
  EXPECT_TRUE(store->level(13, "laptop")->heldBack);

  EXPECT_EQ(dictate("laptop", user).final, first);
  EXPECT_FALSE(store->level(13, "laptop")->heldBack);

  // In a quiet room the same words stand far out of it: the user, leaning back, is written, and
  // teaches the level nothing.
  const std::optional<UserLevel> before = store->level(13, "laptop");
  EXPECT_EQ(lowerWords(dictate("laptop", quieter(user, 0.3f)).final).size(), 4u);
  EXPECT_EQ(store->level(13, "laptop"), before);

  // A damaged level costs nothing but itself.
  std::string text;
  {
    std::ifstream in(store->path("laptop"), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  text.replace(text.find("level "), 6, "level x");
  std::ofstream(store->path("laptop"), std::ios::binary | std::ios::trunc) << text;
  EXPECT_GE(lowerWords(dictate("laptop", others).final).size(), 3u);
}

// A dictation leaves the speech of the words it wrote to learn from, and none of the others', under
// the microphone that heard them; learning starts there once enough is kept. A microphone's
// transform is applied to its own audio only, and a damaged one costs nothing.
TEST(SphinxRecognizer, ADictationLeavesItsWrittenSpeechToLearnFromUnderItsMicrophone) {
  const ModelFiles model = ModelFiles::debianLayout(kModel);
  KeptFolder state;
  auto learned = std::make_shared<AdaptationStore>(state.path + "/adaptation", modelKey(model));
  std::vector<std::string> started;
  const Adaptation adaptation{learned, *modelStreams(model.acousticModel),
                              [&started](const std::string& stem) { started.push_back(stem); }};
  const std::vector<float> user = speech(), pause(16000, 0.0f);
  const std::vector<float> across = quieter(user, 0.1f);  // someone 20 dB below
  // Without channel estimates kept, every dictation starts from the model's own: the same audio
  // gives the same words unless a transform is applied.
  auto dictate = [&](const std::vector<std::pair<std::string, std::vector<float>>>& pieces) {
    return dictateOn(model, nullptr, pieces, 16000, 1, std::nullopt, adaptation).final;
  };
  auto keptWords = [&](const std::string& stem) {
    std::vector<std::vector<std::string>> out;
    const auto kept = learned->speech(stem);
    if (!kept) return out;
    for (const SpokenUtterance& utterance : kept->utterances) {
      out.emplace_back();
      for (const SpokenWord& word : utterance.words) {
        // "and(2)": the decoder's name for the word's second pronunciation.
        out.back().push_back(word.word.substr(0, word.word.find('(')));
      }
    }
    return out;
  };
  const std::string laptop = learned->stem("laptop"), headset = learned->stem("headset");

  const std::string words = dictate({{"laptop", user}});
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(keptWords(laptop), std::vector<std::vector<std::string>>{lowerWords(words)});
  // The words' own audio and a little either side.
  const std::size_t frames = learned->speech(laptop)->utterances[0].frames();
  EXPECT_GT(frames, 100u);
  EXPECT_LT(frames, user.size() / 160 + 10);

  // Someone else, then the user: the other voice's utterance, whose words are left out, is not
  // kept.
  const std::string afterOthers = dictate({{"laptop", joined({across, pause, user})}});
  auto kept = keptWords(laptop);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1], lowerWords(afterOthers));
  EXPECT_TRUE(started.empty());

  // Enough of the user's speech: learning starts for that microphone alone.
  std::vector<float> more;
  for (int i = 0; i < 8; ++i) more = joined({more, user, pause});
  dictate({{"laptop", more}});
  EXPECT_EQ(started, std::vector<std::string>{laptop});
  EXPECT_FALSE(learned->speech(headset));

  // A transform far from this voice, but plausible, is applied to the laptop's audio: the
  // words change, so this row can fail. Another microphone's audio is decoded with the model's
  // own means.
  MeanTransform far = identity(adaptation.streams);
  for (StreamTransform& stream : far.streams) {
    for (std::size_t i = 0; i < stream.length; ++i) stream.a[i * stream.length + i] = 0.3;
  }
  ASSERT_TRUE(learned->replaceTransform(laptop, {learned->modelKey(), 1, far}));
  EXPECT_NE(dictate({{"laptop", user}}), words);
  EXPECT_EQ(dictate({{"headset", user}}), words);

  // A damaged transform is not applied.
  std::ofstream(state.path + "/adaptation/" + laptop + ".transform", std::ios::trunc)
      << "quillmate-dictate transform 1\nmodel " << learned->modelKey() << "\nlearned 1\n1\n3\n";
  EXPECT_EQ(dictate({{"laptop", user}}), words);
}

// A dictation starts from the estimate kept for the microphone that capture is on, and keeps its
// own under that microphone's name; a microphone never kept for starts from the one kept last,
// held lightly.
TEST(SphinxRecognizer, ADictationStartsFromItsMicrophonesEstimate) {
  const ModelFiles model = ModelFiles::debianLayout(kModel);
  KeptFolder state;
  auto store = storeIn(state.path, model);
  Estimate far(13, 0.0f);
  far[0] = 60.0f;  // far above what any speech here gives
  ASSERT_TRUE(store->write(far, "headset"));
  auto dictate = [&](const std::string& name) {
    dictateOn(model, store, {{name, speech()}});
    return store->read(13, name).value_or(Estimate{});
  };
  const Estimate headset = dictate("headset");
  const Estimate laptop = dictate("laptop");
  ASSERT_EQ(headset.size(), 13u);
  ASSERT_EQ(laptop.size(), 13u);
  // The same speech: the headset's estimate is still pulled toward where it started; the
  // laptop's started there too, but held lightly, and came most of the way to the speech.
  EXPECT_GT(headset[0], laptop[0] + 5) << headset[0] << " " << laptop[0];
  EXPECT_LT(headset[0], 60.0f);
  const Estimate again = dictate("usb");  // from the laptop's, where the speech left it
  EXPECT_NEAR(again[0], laptop[0], 2.0f);
  EXPECT_EQ(store->read(13, "headset"), headset);
}

// A dictation moved from one microphone to another keeps, for each, an estimate of its own
// audio: the same as a dictation on that microphone alone would keep, not one of the two mixed
// filed under either.
TEST(SphinxRecognizer, EachMicrophoneOfAMovedDictationKeepsAnEstimateOfItsOwnAudio) {
  const ModelFiles model = ModelFiles::debianLayout(kModel);
  const std::vector<float> desk = speech();
  const std::vector<float> phone = quieter(speech(), 0.05f);  // 26 dB down: another channel
  auto alone = [&](const std::string& name, const std::vector<float>& audio) {
    KeptFolder state;
    auto store = storeIn(state.path, model);
    dictateOn(model, store, {{name, audio}});
    return store->read(13, name).value_or(Estimate(13, 0.0f));
  };
  const Estimate deskAlone = alone("desk", desk);
  const Estimate phoneAlone = alone("phone", phone);
  const float apart = std::abs(deskAlone[0] - phoneAlone[0]);
  ASSERT_GT(apart, 3.0f);

  KeptFolder state;
  auto store = storeIn(state.path, model);
  const std::string words = dictateOn(model, store, {{"desk", desk}, {"phone", phone}}).final;
  EXPECT_EQ(words, "Go forward ten meters go forward ten meters");
  const auto deskKept = store->read(13, "desk");
  const auto phoneKept = store->read(13, "phone");
  ASSERT_TRUE(deskKept && phoneKept);
  EXPECT_LT(std::abs((*deskKept)[0] - deskAlone[0]), apart / 10) << (*deskKept)[0];
  EXPECT_LT(std::abs((*phoneKept)[0] - phoneAlone[0]), apart / 5) << (*phoneKept)[0];

  // Back on the desk after the phone: it goes on from where its own audio left it.
  KeptFolder back;
  auto backStore = storeIn(back.path, model);
  dictateOn(model, backStore, {{"desk", desk}, {"phone", phone}, {"desk", desk}});
  const auto deskAgain = backStore->read(13, "desk");
  ASSERT_TRUE(deskAgain);
  EXPECT_LT(std::abs((*deskAgain)[0] - deskAlone[0]), apart / 10) << (*deskAgain)[0];
}

// Every file of the installed model, found on disk rather than taken from the helper's own list,
// so that a file the readability check forgets is caught here.
std::vector<std::filesystem::path> modelFiles(const std::filesystem::path& model) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(model)) {
    if (entry.is_regular_file() && entry.path().filename() != "README") {
      files.push_back(entry.path().lexically_relative(model));
    }
  }
  return files;
}

// A model whose files link to the installed one, but for `broken`, which `breakage` spoils.
std::filesystem::path brokenModel(const std::filesystem::path& installed,
                                  const std::filesystem::path& broken,
                                  const std::string& breakage) {
  namespace fs = std::filesystem;
  fs::path model = fs::path(::testing::TempDir()) / ("broken-model-" + std::to_string(getpid()));
  fs::remove_all(model);
  for (const fs::path& file : modelFiles(installed)) {
    fs::create_directories((model / file).parent_path());
    if (file != broken) fs::create_symlink(installed / file, model / file);
  }
  if (breakage == "replaced by a folder") fs::create_directory(model / broken);
  if (breakage == "cut short") {
    std::ifstream in(installed / broken, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(model / broken, std::ios::binary).write(bytes.data(), bytes.size() / 2);
  }
  if (breakage == "unreadable") {
    fs::copy_file(installed / broken, model / broken);
    fs::permissions(model / broken, fs::perms::none);
  }
  return model;
}

// How a session on this model ends: "unavailable", "one answer" (exactly one final result or
// error), or how the process died. Runs in a child process, so that a decoder library that takes
// the process down cannot take the test with it.
std::string outcome(const std::filesystem::path& model) {
  std::string seen = "no outcome";
  // A child that runs the test again from its start made a model of its own, which it removes
  // on its way out.
  auto end = [&model](int status) {
    std::error_code ignored;
    std::filesystem::remove_all(model, ignored);
    std::_Exit(status);
  };
  EXPECT_EXIT(
      {
        auto recognizer = makeSphinxRecognizer(ModelFiles::debianLayout(model.string()));
        if (!recognizer->isAvailable()) end(10);
        auto request = makeSphinxRequest();
        Results results;
        auto task = recognizer->recognitionTask(request, results.handler());
        append(*request, speech(), 16000, 1, SampleType::int16);
        request->endAudio();
        if (!results.waitForEnd(60s)) end(12);
        std::this_thread::sleep_for(50ms);
        std::lock_guard lock(results.mutex);
        end(results.calls - static_cast<int>(results.partials.size()) == 1 ? 11 : 13);
      },
      [&seen](int status) {
        if (WIFSIGNALED(status)) {
          seen = "killed by signal " + std::to_string(WTERMSIG(status));
        } else if (WEXITSTATUS(status) == 10) {
          seen = "unavailable";
        } else if (WEXITSTATUS(status) == 11) {
          seen = "one answer";
        } else {
          seen = "exit " + std::to_string(WEXITSTATUS(status));
        }
        return true;
      },
      "");
  return seen;
}

// Every file of the model, broken in each way a disk or an installer can break it. A broken
// install must never take the process down: each breakage makes the recognizer unavailable, or
// the session ends with exactly one answer.
TEST(SphinxRecognizer, EveryModelFileBrokenEndsInOneAnswer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path installed = std::string(QUILLMATE_MODEL_ROOT) + "/en-us";
  std::vector<std::string> breakages = {"missing", "replaced by a folder", "cut short"};
  // Root reads any file, so an unreadable one can only be made for someone else; the process
  // tests cover it as another user.
  if (geteuid() != 0) breakages.push_back("unreadable");
  // Cut in half, these files can end the process inside the decoder's library, before any check
  // of the helper's could see them: a known fault of the library, kept in view here. The library
  // then reads past what it loaded, so whether it dies depends on what lies there.
  // (Seen here: mdef and sendump segfault, transition_matrices calls exit(1).)
  const std::set<std::string> libraryFaults = {"en-us/mdef", "en-us/sendump",
                                               "en-us/transition_matrices"};
  // Installed beside the model but never read by the decoder: nothing of it matters.
  const std::string unread = "en-us-phone.lm.bin";
  std::vector<std::filesystem::path> files = modelFiles(installed);
  ASSERT_GE(files.size(), 9u);
  for (const auto& file : files) {
    for (const std::string& breakage : breakages) {
      SCOPED_TRACE(file.string() + " " + breakage);
      auto model = brokenModel(installed, file, breakage);
      std::string expected = breakage == "cut short" ? "one answer" : "unavailable";
      if (file.filename() == "en-us.lm.bin" && breakage == "cut short") expected = "unavailable";
      if (file == unread) expected = "one answer";
      // The library reads these only when they are there: a model may come without them.
      bool optional = file.filename() == "noisedict" || file.filename() == "feat.params";
      if (optional && breakage == "missing") expected = "one answer";
      std::string seen = outcome(model);
      // Whether and how it dies there also depends on the build: a sanitizer turns the crash
      // into its own report and exit status, or stalls the loading thread (the session's grace
      // period still ends such a session). What the helper controls still holds: never two
      // answers.
      bool libraryFault = breakage == "cut short" && libraryFaults.count(file.string());
      if (libraryFault && seen != "one answer" && seen != "exit 13") continue;
      EXPECT_EQ(seen, expected);
    }
  }
  std::filesystem::remove_all(std::filesystem::path(::testing::TempDir()) /
                              ("broken-model-" + std::to_string(getpid())));
}

TEST(SphinxRecognizer, AMissingModelIsUnavailableAndFailsReadably) {
  auto recognizer = makeSphinxRecognizer(ModelFiles::debianLayout("/nonexistent/model"));
  EXPECT_FALSE(recognizer->isAvailable());
  auto request = makeSphinxRequest();
  Results results;
  auto task = recognizer->recognitionTask(request, results.handler());
  ASSERT_TRUE(results.waitForEnd(30s));
  EXPECT_EQ(results.error, "The speech model could not be loaded.");
}

}  // namespace
}  // namespace quillmate::linux_platform
