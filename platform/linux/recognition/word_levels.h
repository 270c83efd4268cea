// How loud each word the decoder recognised was, and which words are too quiet to be the user's.
//
// The decoder cannot tell a near voice from a far one: people talking across the room are words
// to it like the user's own. But the user speaks into their own microphone, and a voice a few
// metres further off reaches it some 10 dB quieter. The word, not the frame, is where to judge:
// a gate on frames cuts the user's own consonants, which are as quiet as the far voices, while a
// whole word's level is carried by its vowels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/state/estimate_store.h"

namespace quillmate::linux_platform {

// The level of the model's 16 kHz audio in 10 ms frames, as the decoder's frames fall on it.
// The decoder numbers its frames from each utterance's start and leaves out the silence its
// voice-activity detector removes; the frames it gave out in a step are the latest audio of
// that step, so each step's count ties them to the audio.
class FrameLevels {
 public:
  static constexpr std::size_t kFrameSamples = 160;

  // The audio of one decoding step, as the decoder was given it.
  void add(std::span<const int16_t> audio);
  // After the step: the decoder has given out `frames` frames of the open utterance in all.
  void decoded(int frames);
  // The whole frame of audio that the open utterance's frame `frame` was made of; past the
  // audio when it is not known.
  std::size_t audioFrame(int frame) const;
  // A new utterance: its frames count from 0.
  void utteranceStarted();
  // The level, in dB of full scale, of the open utterance's frames `first` to `last`: the mean
  // power of their audio. None when they are not known.
  std::optional<double> level(int first, int last) const;
  // How loud the room is: the level, in dB of full scale, of the quietest stretch of
  // kRoomFrames frames in the dictation so far. None before there is one.
  std::optional<double> background() const;
  static constexpr std::size_t kRoomFrames = 40;

 private:
  double latestSum = 0;            // of the power of the last kRoomFrames frames
  std::optional<double> quietest;  // the least mean power of kRoomFrames frames in a row
  std::vector<float> power;        // mean square of each whole frame of audio, full scale 1
  double partialSum = 0;           // of the frame still being filled
  std::size_t partialCount = 0;
  struct Step {
    int frames;               // the utterance's frames given out by the end of the step
    std::size_t audioFrames;  // whole frames of audio by the end of the step
  };
  std::vector<Step> steps;  // of the open utterance, in order
};

// A word of a hypothesis, its level, and the microphone that heard it.
struct HeardWord {
  std::string word;
  std::optional<double> level;  // dB of full scale; none: not known
  uint32_t microphone = 0;
};

// A word more than this far below the loudest word the same microphone heard in the dictation is
// not the user's, unless it lies between two of the user's words in one utterance: another voice
// in the room, or the room itself. A voice a few metres off reaches the microphone about 10 dB
// below the user's on average, so some 13 to 15 dB below the user's loudest word. A real
// speaker's unstressed words ("in his", "might be") can fall further below their stressed ones,
// but they come between them, in one stretch of speech; other people's come in the user's
// pauses, where the decoder ends its utterances.
inline constexpr double kBelowUserDb = 12.0;

// Once the user's level on a microphone is learned, a dictation there can be taken for the
// user's only when one of its words comes within this of it. Others a few metres off reach the
// microphone at least 10 dB below the user, so even their loudest words stay some 8 dB or more
// below the user's usual loudest; the user's own loudest word varies by a few dB from one
// dictation to the next. Below it, the microphone heard only others, or the room: none of its
// words are written, the partial lines before the user's first word neither. A user more than
// this much quieter than the level kept loses that dictation; the next is judged within itself.
inline constexpr double kUserReachDb = 7.0;
// A dictation whose loudest word stands at least this far out of the room (`background`) was
// spoken into a quiet room, and is the user's however far below their level it lies: someone
// quieter than usual in a quiet room is the user leaning back or turned away far more often
// than a colleague, and a lost dictation costs the user more than a few words to delete. Quiet
// rooms give the user's words 40 to 50 dB over the room; a room where others talk, or a fan
// runs, less than 25.
inline constexpr double kStandsOutDb = 30.0;
// How far each dictation of the user moves the learned level towards its own loudest word: the
// level follows a user who moves nearer or further within a few dictations. The spread follows
// the same way.
inline constexpr double kLevelFollows = 0.5;
// The reach grows to this many spreads where the user's loudest word moves more than a few dB
// from one dictation to the next: a microphone that several people share, or one its user
// speaks into from near and far, has its dictations judged within themselves again, rather than
// lose one of theirs each time a quieter one speaks. One user at one microphone stays within
// about two spreads of the level.
inline constexpr double kReachSpreads = 2.5;

// The words of a dictation so far, and those of them to write. The loudest word decides, so a
// word written early can go when the user's own, louder, come after it: the transcript is always
// written whole, as the latest text.
//
// With a reach, where the user's level on a microphone was learned, a dictation whose words never
// come within the reach of it, nor stand far out of a quiet room, writes nothing of that
// microphone. A user who has moved further off
// loses one dictation at most: the one after a dictation held back is judged within itself again,
// and teaches the level anew. Without one, the level is learned and nothing is held back.
class WordCheck {
 public:
  explicit WordCheck(double belowDb, std::optional<double> reachDb = std::nullopt)
      : belowDb(belowDb), reachDb(reachDb) {}

  // The level learned on `microphone` in earlier dictations.
  void learned(uint32_t microphone, UserLevel level);
  // How loud the room is, as the dictation's audio so far tells (`FrameLevels::background`).
  void room(std::optional<double> level) { background = level; }

  // A closed utterance's words.
  void commit(std::vector<HeardWord> words);
  // The committed words and then `open`, the open utterance's, without those far below the
  // loudest word their microphone heard, but for those between two of the user's words in one
  // utterance; space-separated.
  std::string text(const std::vector<HeardWord>& open);
  // Which words of the committed utterance numbered `utterance` (from 0) are written.
  std::vector<bool> written(std::size_t utterance) const;
  // After the dictation: the level to keep for `microphone`. Unchanged when none of its words
  // had a level; none when nothing is learned.
  std::optional<UserLevel> toKeep(uint32_t microphone) const;

 private:
  void hear(const HeardWord& word);
  bool nearLoudest(const HeardWord& word) const;
  // Which words of `utterance` are written.
  std::vector<bool> writtenOf(const std::vector<HeardWord>& utterance) const;
  // Appends the words of `utterance` to write to `written`.
  void write(const std::vector<HeardWord>& utterance, std::string& written) const;
  // How the dictation's words on `microphone` stand against the user's level learned there.
  enum class Heard {
    judgedWithin,  // no level to judge by: within the dictation
    withinReach,   // one of them came within reach of the level
    inAQuietRoom,  // far below it, but standing far out of a quiet room
    others,        // neither: others' voices, or the room
  };
  Heard heardAs(uint32_t microphone) const;
  bool userHeard(uint32_t microphone) const;
  // How far below `level` a dictation's loudest word may lie and still be the user's.
  double reach(const UserLevel& level) const;

  double belowDb;
  std::optional<double> reachDb;
  std::optional<double> background;
  std::vector<std::vector<HeardWord>> committed;  // utterance by utterance
  std::map<uint32_t, double> loudest;    // by microphone, of every word heard, open ones too
  std::map<uint32_t, UserLevel> levels;  // learned before this dictation
};

}  // namespace quillmate::linux_platform
