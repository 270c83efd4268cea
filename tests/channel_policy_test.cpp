// Where each microphone's channel estimate starts, when it follows the audio, and what is kept
// at the end, decided without a decoder: each estimate here is one number, the microphone's
// sound as the decoder would have measured it by the end of that microphone's audio.
#include "platform/linux/recognition/channel_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/capture/decoder_feed.h"

namespace quillmate::linux_platform {
namespace {

using From = ChannelStart::From;
constexpr double kRate = 100;  // samples a second, so that speech reads in hundredths

// A stretch of one microphone's audio: how much of it was speech, and where the decoder's
// estimate stood at its end.
struct Stretch {
  std::string device;
  double speechSeconds;
  float liveAtEnd;
};

struct Start {
  From from;
  std::optional<float> value;  // none for the model's own and for unchanged
  int frames;
  bool operator==(const Start&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Start& start) {
  return out << int(start.from) << " " << start.value.value_or(-1) << " " << start.frames;
}

struct Case {
  const char* name;
  std::map<std::string, float> kept;  // estimates kept before, by microphone
  std::optional<float> latest;        // the one kept last
  bool borrow;
  std::vector<Stretch> stretches;
  std::vector<Start> starts;  // one for each stretch
  std::vector<bool> followsAtEnd;
  std::vector<std::pair<std::string, float>> keeps;
};

TEST(ChannelPolicy, WhereEachMicrophoneStartsAndWhatIsKept) {
  const int fresh = kFreshEstimateFrames;
  const Case cases[] = {
      {"fresh: nothing kept",
       {},
       std::nullopt,
       true,
       {{"desk", 3, 7}},
       {{From::model, std::nullopt, fresh}},
       {true},
       {{"desk", 7}}},
      {"kept for this microphone, held at the library's weight",
       {{"desk", 5}, {"headset", 9}},
       9,
       true,
       {{"desk", 3, 6}},
       {{From::kept, 5, 0}},
       {true},
       {{"desk", 6}}},
      {"borrowed: a new microphone starts from the one kept last, held lightly",
       {{"headset", 9}},
       9,
       true,
       {{"usb", 3, 4}},
       {{From::borrowed, 9, fresh}},
       {true},
       {{"usb", 4}}},
      {"not borrowing: the model's own",
       {{"headset", 9}},
       9,
       false,
       {{"usb", 3, 4}},
       {{From::model, std::nullopt, fresh}},
       {true},
       {{"usb", 4}}},
      {"moved during the load: the first audio was the desk's, then the phone's",
       {{"desk", 5}},
       5,
       true,
       {{"desk", 0, 5}, {"phone", 4, 2}},
       {{From::kept, 5, 0}, {From::borrowed, 5, fresh}},
       {true, true},
       {{"phone", 2}}},
      {"moved mid-dictation to a microphone kept for: its own, each kept from its own audio",
       {{"desk", 5}, {"phone", 1}},
       1,
       true,
       {{"desk", 4, 6}, {"phone", 4, 2}},
       {{From::kept, 5, 0}, {From::kept, 1, 0}},
       {true, true},
       {{"desk", 6}, {"phone", 2}}},
      {"moved after 10 s: the new microphone is young again and followed",
       {{"desk", 5}},
       5,
       true,
       {{"desk", 12, 6}, {"phone", 4, 2}},
       {{From::kept, 5, 0}, {From::borrowed, 6, fresh}},
       {false, true},
       {{"desk", 6}, {"phone", 2}}},
      {"back to a microphone heard earlier: where its own audio left it",
       {},
       std::nullopt,
       true,
       {{"desk", 3, 6}, {"phone", 3, 2}, {"desk", 3, 6.5}},
       {{From::model, std::nullopt, fresh}, {From::borrowed, 6, fresh}, {From::earlier, 6, 0}},
       {true, true, true},
       {{"phone", 2}, {"desk", 6.5}}},
      {"put on the same microphone again: its estimate goes on",
       {{"desk", 5}},
       5,
       true,
       {{"desk", 2, 6}, {"desk", 2, 7}},
       {{From::kept, 5, 0}, {From::unchanged, std::nullopt, 0}},
       {true, true},
       {{"desk", 7}}},
      {"too little speech on one microphone: only the other is kept",
       {},
       std::nullopt,
       true,
       {{"desk", 0.5, 6}, {"phone", 3, 2}},
       {{From::model, std::nullopt, fresh}, {From::borrowed, 6, fresh}},
       {true, true},
       {{"phone", 2}}},
      {"too little speech at all: nothing is kept",
       {{"desk", 5}},
       5,
       true,
       {{"desk", 0.9, 6}},
       {{From::kept, 5, 0}},
       {true},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LatestKept latest = [&]() -> std::optional<Estimate> {
      if (!c.latest) return std::nullopt;
      return Estimate{*c.latest};
    };
    ChannelSettings settings;
    settings.borrow = c.borrow;
    ChannelPolicy policy(settings, latest, kRate);
    Estimate live;
    for (std::size_t i = 0; i < c.stretches.size(); ++i) {
      const Stretch& stretch = c.stretches[i];
      std::optional<Estimate> kept;
      if (auto found = c.kept.find(stretch.device); found != c.kept.end()) kept = {found->second};
      const ChannelStart start = policy.begin(stretch.device, live, kept);
      std::optional<float> value;
      if (!start.estimate.empty()) value = start.estimate.front();
      EXPECT_EQ((Start{start.from, value, start.frames}), c.starts[i]) << i;
      EXPECT_TRUE(policy.follows()) << i;
      policy.heard(static_cast<uint64_t>(stretch.speechSeconds * kRate));
      EXPECT_EQ(policy.follows(), c.followsAtEnd[i]) << i;
      live = {stretch.liveAtEnd};
    }
    std::vector<std::pair<std::string, float>> keeps;
    for (const auto& [device, estimate] : policy.toKeep(live)) {
      keeps.emplace_back(device, estimate.front());
    }
    EXPECT_EQ(keeps, c.keeps);
  }
}

TEST(ChannelPolicy, AStreamMovedOverAndOverCountsTheRestAsTheMicrophoneInUse) {
  ChannelPolicy policy({}, {}, kRate);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NE(policy.begin("microphone " + std::to_string(i), {float(i)}).from, From::unchanged);
  }
  EXPECT_EQ(policy.begin("one more", {16}).from, From::unchanged);
  EXPECT_EQ(policy.begin("microphone 3", {17}).from, From::earlier);
}

// The feed hands the decoder each microphone's audio apart: a take never crosses from one to
// the next, and every sample comes with the number of the microphone it came from, however the
// two threads meet.
TEST(DecoderFeed, EachTakeIsOneMicrophonesAudio) {
  DecoderFeed feed(1 << 20);
  constexpr int kBuffers = 400;
  constexpr std::size_t kFrames = 97;
  std::thread audio([&] {
    std::vector<int16_t> samples(kFrames);
    for (int buffer = 0; buffer < kBuffers; ++buffer) {
      // A move every 5 buffers, more than the feed marks; each sample says which microphone
      // it came from.
      const uint32_t source = 1 + buffer / 5;
      samples.assign(kFrames, static_cast<int16_t>(source));
      feed.push(samples.data(), samples.size(), source);
      feed.bufferDone(kFrames);
    }
    feed.end();
  });
  std::vector<int16_t> taken(500);
  std::size_t total = 0;
  uint32_t last = 0;
  for (;;) {
    const auto look = feed.look();
    const auto [count, source] = feed.take(taken.data(), taken.size());
    if (count == 0) {
      if (look.ended) break;
      std::this_thread::yield();
      continue;
    }
    // Past the last mark that fits, the rest is the last marked microphone's.
    const uint32_t expected = std::min<uint32_t>(static_cast<uint32_t>(taken[0]), 64);
    EXPECT_EQ(source, expected);
    EXPECT_GE(source, last);
    for (std::size_t i = 0; i < count; ++i) {
      if (taken[i] <= 64) {
        ASSERT_EQ(taken[i], static_cast<int16_t>(source)) << total + i;
      }
    }
    last = source;
    total += count;
  }
  audio.join();
  EXPECT_EQ(total, kBuffers * kFrames);
  EXPECT_EQ(last, 64u);
}

}  // namespace
}  // namespace quillmate::linux_platform
