// The level of each word the decoder recognised, tied to the audio through the decoder's own
// frame counts, and which words are too quiet to be the user's.
#include "platform/linux/recognition/word_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmate::linux_platform {
namespace {

// `frames` 10 ms frames of a square wave at `dbfs` (a square wave's power is its amplitude
// squared).
std::vector<int16_t> frames(int count, double dbfs) {
  const auto amplitude = static_cast<int16_t>(32768.0 * std::pow(10.0, dbfs / 20.0));
  std::vector<int16_t> audio;
  for (int i = 0; i < count * int(FrameLevels::kFrameSamples); ++i) {
    audio.push_back(i % 2 ? amplitude : static_cast<int16_t>(-amplitude));
  }
  return audio;
}

TEST(FrameLevels, TheDecodersFramesFallOnTheLatestAudioOfEachStep) {
  FrameLevels levels;
  // 30 frames of silence the detector removes, then 20 of speech at -20 dBFS of which it gives
  // out 25 frames at once (5 of them from before the speech, as its pre-speech padding), then
  // 10 frames at -40 dBFS given out as they come.
  levels.add(frames(30, -60));
  levels.decoded(0);
  levels.add(frames(20, -20));
  levels.decoded(25);
  levels.add(frames(10, -40));
  levels.decoded(35);
  EXPECT_NEAR(*levels.level(5, 24), -20.0, 0.1);
  EXPECT_NEAR(*levels.level(25, 34), -40.0, 0.1);
  EXPECT_NEAR(*levels.level(0, 4), -60.0, 0.3);
  // Half of each: the mean power, so the loud half carries it.
  EXPECT_NEAR(*levels.level(20, 29), 10 * std::log10((0.01 + 0.0001) / 2), 0.1);
  EXPECT_EQ(levels.level(5, 4), std::nullopt);

  // The next utterance counts its frames from 0 again.
  levels.utteranceStarted();
  levels.add(frames(10, -30));
  levels.decoded(10);
  EXPECT_NEAR(*levels.level(0, 9), -30.0, 0.1);
}

// The room is the quietest stretch of the dictation: a pause shorter than the stretch, inside
// speech, does not make a room quiet.
TEST(FrameLevels, TheRoomIsTheQuietestStretchOfTheDictation) {
  FrameLevels levels;
  levels.add(frames(FrameLevels::kRoomFrames - 1, -50));
  EXPECT_EQ(levels.background(), std::nullopt);
  levels.add(frames(1, -50));
  EXPECT_NEAR(*levels.background(), -50.0, 0.1);

  FrameLevels talking;
  for (int i = 0; i < 10; ++i) {
    talking.add(frames(30, -20));
    talking.add(frames(20, -60));
  }
  // Never a whole stretch of the pauses: at the least 20 of its frames are speech.
  EXPECT_NEAR(*talking.background(), 10 * std::log10((20 * 0.01 + 20 * 1e-6) / 40), 0.1);
  talking.add(frames(FrameLevels::kRoomFrames, -60));
  EXPECT_NEAR(*talking.background(), -60.0, 0.3);
  // Digital silence counts as a room far below anything heard, not as no room.
  FrameLevels silent;
  silent.add(std::vector<int16_t>(FrameLevels::kRoomFrames * FrameLevels::kFrameSamples, 0));
  EXPECT_LE(*silent.background(), kQuietestLevel);
}

TEST(WordCheck, TheLoudestWordOfEachMicrophoneDecidesEveryWordOfTheDictation) {
  const struct {
    const char* name;
    std::vector<std::vector<HeardWord>> committed;  // utterance by utterance
    std::vector<HeardWord> open;
    std::string written;
  } cases[] = {
      {"nothing heard", {}, {}, ""},
      {"the user alone, a few dB apart",
       {{{"call", -20}, {"mom", -26}}},
       {{"today", -24}},
       "call mom today"},
      // Another voice before the user: written at first, gone once the user speaks.
      {"others first, alone", {}, {{"weather", -35}, {"today", -36}}, "weather today"},
      {"others first, then the user",
       {{{"weather", -35}, {"today", -36}}},
       {{"call", -20}},
       "call"},
      {"others between the user's utterances",
       {{{"call", -20}}, {{"the", -33}, {"game", -34}}},
       {{"mom", -22}},
       "call mom"},
      {"just within", {{{"call", -20}}}, {{"the", -30}}, "call the"},
      // The user's unstressed words fall far below their stressed ones, but between them.
      {"the user's quieter words between their own in one utterance",
       {{{"call", -20}, {"in", -36}, {"his", -34}, {"office", -22}}},
       {{"now", -21}, {"at", -35}, {"ten", -21}},
       "call in his office now at ten"},
      {"quieter words after the user's last one",
       {{{"call", -20}, {"the", -35}, {"game", -36}}},
       {},
       "call"},
      {"quieter words before the user's first one", {}, {{"weather", -35}, {"call", -20}}, "call"},
      {"quieter words still open after the user's", {}, {{"call", -20}, {"the", -35}}, "call"},
      {"between words of another microphone",
       {{{"call", -15, 1}, {"mom", -15, 2}, {"far", -40, 2}, {"now", -15, 1}}},
       {},
       "call mom now"},
      {"a word whose level is not known stays", {{{"call", -20}}}, {{"x", std::nullopt}}, "call x"},
      // A second microphone hears the user at its own level: a quiet headset after a loud
      // laptop keeps its words.
      {"each microphone its own",
       {{{"call", -15, 1}}},
       {{"mom", -40, 2}, {"now", -42, 2}},
       "call mom now"},
      {"others on the second microphone",
       {{{"call", -15, 1}}},
       {{"mom", -30, 2}, {"noise", -45, 2}},
       "call mom"},
  };
  for (const auto& c : cases) {
    WordCheck check(kBelowUserDb);
    for (const auto& utterance : c.committed) check.commit(utterance);
    EXPECT_EQ(check.text(c.open), c.written) << c.name;
    // What was open and is now committed is judged the same.
    check.commit(c.open);
    EXPECT_EQ(check.text({}), c.written) << c.name;
  }
}

// Once the user's level on a microphone is learned, a dictation there whose words never come
// near it writes nothing of that microphone, partial lines included; and what the dictation
// leaves to keep of the level.
TEST(WordCheck, ALearnedLevelHoldsBackADictationOfOthersAlone) {
  const UserLevel user{-20, false};
  const struct {
    const char* name;
    std::map<uint32_t, UserLevel> learned;
    std::vector<HeardWord> partial;  // shown first, alone
    std::vector<HeardWord> words;    // the whole dictation
    std::string partialWritten, written;
    std::optional<UserLevel> kept;  // for microphone 0
  } cases[] = {
      {"nothing learned: judged within",
       {},
       {{"weather", -33}},
       {{"weather", -33}, {"today", -34}},
       "weather",
       "weather today",
       UserLevel{-33, false}},
      {"others alone, far below the user",
       {{0, user}},
       {{"weather", -33}},
       {{"weather", -33}, {"today", -30}},
       "",
       "",
       UserLevel{-20, true}},
      {"the user, a little quieter than usual",
       {{0, user}},
       {{"call", -25}},
       {{"call", -25}, {"mom", -30}},
       "call",
       "call mom",
       UserLevel{-22.5, false, 2.5}},
      {"just within reach",
       {{0, user}},
       {{"call", -27}},
       {{"call", -27}},
       "call",
       "call",
       UserLevel{-23.5, false, 3.5}},
      {"others before the user's first word",
       {{0, user}},
       {{"weather", -34}},
       {{"weather", -34}, {"call", -21}, {"mom", -24}},
       "",
       "call mom",
       UserLevel{-20.5, false, 0.5}},
      {"louder than the level: it follows",
       {{0, user}},
       {},
       {{"call", -12}},
       "",
       "call",
       UserLevel{-16, false, 4}},
      // A user who moved further off loses one dictation: the next is judged within itself and
      // teaches the level anew, and how far it moved.
      {"after a dictation held back",
       {{0, {-20, true, 1}}},
       {{"call", -35}},
       {{"call", -35}},
       "call",
       "call",
       UserLevel{-35, false, 8}},
      // Where the user's loudest word moves a lot between dictations, the reach grows with it.
      {"a microphone whose users vary",
       {{0, {-20, false, 4}}},
       {{"call", -29}},
       {{"call", -29}},
       "call",
       "call",
       UserLevel{-24.5, false, 6.5}},
      {"beyond even a wider reach",
       {{0, {-20, false, 4}}},
       {{"weather", -31}},
       {{"weather", -31}},
       "",
       "",
       UserLevel{-20, true, 4}},
      {"a steady user: the reach is never narrower than the least",
       {{0, {-20, false, 1}}},
       {{"weather", -28}},
       {{"weather", -28}},
       "",
       "",
       UserLevel{-20, true, 1}},
      {"no word with a level: not judged, and the level kept as it was",
       {{0, user}},
       {{"x", std::nullopt}},
       {{"x", std::nullopt}, {"y", std::nullopt}},
       "x",
       "x y",
       user},
      {"another microphone's level says nothing of this one",
       {{1, user}},
       {{"call", -40}},
       {{"call", -40}},
       "call",
       "call",
       UserLevel{-40, false}},
  };
  for (const auto& c : cases) {
    WordCheck check(kBelowUserDb, kUserReachDb);
    for (const auto& [microphone, level] : c.learned) check.learned(microphone, level);
    EXPECT_EQ(check.text(c.partial), c.partialWritten) << c.name;
    EXPECT_EQ(check.text(c.words), c.written) << c.name;
    check.commit(c.words);
    EXPECT_EQ(check.text({}), c.written) << c.name;
    EXPECT_EQ(check.toKeep(0), c.kept) << c.name;
  }

  // Far below the level, but standing far out of a quiet room: the user further off than
  // usual is written, and teaches the level nothing, as it may as well have been someone else.
  // In a room where others talk, the same words are held back.
  const struct {
    const char* name;
    double room;
    std::string written;
    UserLevel kept;
  } rooms[] = {
      {"a quiet room", -31 - kStandsOutDb, "call mom", user},
      {"a room where others talk", -31 - kStandsOutDb + 1, "", UserLevel{-20, true}},
  };
  for (const auto& room : rooms) {
    WordCheck check(kBelowUserDb, kUserReachDb);
    check.learned(0, user);
    check.room(room.room);
    check.commit({{"call", -31}, {"mom", -33}});
    EXPECT_EQ(check.text({}), room.written) << room.name;
    EXPECT_EQ(check.toKeep(0), room.kept) << room.name;
  }

  // Without a reach the level is learned, and holds nothing back.
  WordCheck off(kBelowUserDb);
  off.learned(0, user);
  EXPECT_EQ(off.text({{"weather", -33}}), "weather");
  EXPECT_EQ(off.toKeep(0), (UserLevel{-26.5, false, 6.5}));
}

}  // namespace
}  // namespace quillmate::linux_platform
