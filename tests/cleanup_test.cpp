#include "bench/cleanup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace quillmate::linux_platform;

namespace {

// Steady noise throughout, and a tone as loud as speech from 2 s to 3 s.
std::vector<int16_t> noiseThenTone(double noiseLevel, double toneHz) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, noiseLevel);
  std::vector<int16_t> audio(4 * 16000);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    double value = noise(random);
    if (i >= 32000 && i < 48000)
      value += 6000 * std::sin(2 * std::numbers::pi * toneHz * i / 16000);
    audio[i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
  return audio;
}

double rms(const std::vector<int16_t>& audio, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(audio[i]) * audio[i];
  return std::sqrt(sum / double(to - from));
}

double decibels(double ratio) { return 20 * std::log10(ratio); }

// The audio through `cleanup`, fed in uneven pieces, as the decoder's steps come.
std::vector<int16_t> cleaned(AudioCleanup& cleanup, const std::vector<int16_t>& audio) {
  std::vector<int16_t> out;
  for (std::size_t at = 0, piece = 1; at < audio.size(); piece = piece * 7 % 1500 + 1) {
    const std::size_t count = std::min(piece, audio.size() - at);
    auto part = cleanup.clean(audio.data() + at, count);
    out.insert(out.end(), part.begin(), part.end());
    at += count;
  }
  auto rest = cleanup.flush();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(AudioCleanup, GivesBackEverySampleInOrder) {
  AudioCleanup off(CleanupSettings{});
  std::vector<int16_t> audio(12345);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<int16_t>(i * 13);
  EXPECT_EQ(cleaned(off, audio), audio);  // nothing turned on: the audio as it came
  AudioCleanup on(CleanupSettings{15, 100, {}});
  EXPECT_EQ(cleaned(on, audio).size(), audio.size());
}

// speexdsp's suppressor, and WebRTC's, each fed its own frames out of the stage's.
TEST(AudioCleanup, TakesSteadyNoiseDownAndLeavesSpeechLevel) {
  const auto audio = noiseThenTone(300, 440);
  for (CleanupSettings settings : {CleanupSettings{15, 0, {}}, CleanupSettings{0, 0, {2}}}) {
    AudioCleanup cleanup(settings);
    const auto out = cleaned(cleanup, audio);
    ASSERT_EQ(out.size(), audio.size());
    // Once the suppressor has learned the noise, it is at least 8 dB lower...
    EXPECT_LT(decibels(rms(out, 16000, 32000) / rms(audio, 16000, 32000)), -8);
    // ...and the tone within 2 dB of its level.
    EXPECT_NEAR(decibels(rms(out, 36000, 46000) / rms(audio, 36000, 46000)), 0, 2);
  }
}

TEST(AudioCleanup, HighPassTakesOffHumAndKeepsVoiceBand) {
  struct Row {
    double hz;
    double mostDb, leastDb;  // the tone's change in level
  };
  for (Row row : {Row{50, -12, -100}, Row{1000, 0.5, -0.5}}) {
    const auto audio = noiseThenTone(0, row.hz);
    AudioCleanup cleanup(CleanupSettings{0, 120, {}});
    const auto out = cleaned(cleanup, audio);
    const double change = decibels(rms(out, 36000, 46000) / rms(audio, 36000, 46000));
    EXPECT_LT(change, row.mostDb) << row.hz << " Hz";
    EXPECT_GT(change, row.leastDb) << row.hz << " Hz";
  }
}

}  // namespace
