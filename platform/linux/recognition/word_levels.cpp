/*
 * Measures the power of the decoded audio and uses it to decide which recognized words to write.
 * FrameLevels turns samples into per-frame mean power, maps the decoder's frame numbers back onto
 * those audio frames, and gives a word's level and the room's quietest stretch in dB. WordCheck
 * keeps the loudest word level of each microphone, compares it with the user's level learned
 * there, and writes only words near that loudest level. Committed utterances are judged again on
 * each call to text, so a later louder word can drop earlier ones.
 */
#include "platform/linux/recognition/word_levels.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quillmate::linux_platform {

// Samples are scaled to [-1, 1) and squared; each kFrameSamples of them become one frame's mean
// power, and a partial frame carries over to the next call.
void FrameLevels::add(std::span<const int16_t> audio) {
  for (int16_t sample : audio) {
    const double value = sample / 32768.0;
    partialSum += value * value;
    if (++partialCount == kFrameSamples) {
      const double mean = partialSum / kFrameSamples;
      power.push_back(static_cast<float>(mean));
      latestSum += mean;
      // latestSum is a running sum of the last kRoomFrames powers; the quietest window average
      // becomes the background.
      if (power.size() > kRoomFrames) latestSum -= power[power.size() - 1 - kRoomFrames];
      if (power.size() >= kRoomFrames) {
        // Repeated subtraction can leave a tiny negative float, so it is clamped at zero.
        const double stretch = std::max(latestSum, 0.0) / kRoomFrames;
        quietest = quietest ? std::min(*quietest, stretch) : stretch;
      }
      partialSum = 0;
      partialCount = 0;
    }
  }
}

void FrameLevels::decoded(int frames) {
  // A step that gave out no new frames only moves where its frames end in the audio, so steps keep
  // strictly rising frame counts.
  if (!steps.empty() && steps.back().frames == frames) {
    steps.back().audioFrames = power.size();
    return;
  }
  steps.push_back({frames, power.size()});
}

void FrameLevels::utteranceStarted() { steps.clear(); }

std::size_t FrameLevels::audioFrame(int frame) const {
  // The first step by whose end the decoder had given out the frame: it is that step's
  // `frames - frame`-th latest.
  auto step = std::upper_bound(steps.begin(), steps.end(), frame,
                               [](int f, const Step& s) { return f < s.frames; });
  // A frame that no step has given out yet is placed past the last measured frame.
  if (step == steps.end()) return power.size();
  // Example: a step ending at decoder frame 10 with 25 audio frames puts frame 9 at audio frame 24
  // and frame 7 at 22.
  const std::size_t back = static_cast<std::size_t>(step->frames - frame);
  return step->audioFrames >= back ? step->audioFrames - back : 0;
}

std::optional<double> FrameLevels::level(int first, int last) const {
  if (first < 0 || last < first || power.empty()) return std::nullopt;
  const std::size_t from = audioFrame(first);
  const std::size_t to = std::min(audioFrame(last) + 1, power.size());
  if (from >= to) return std::nullopt;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += power[i];
  const double mean = sum / static_cast<double>(to - from);
  // The 1e-12 floor keeps silence at -120 dB instead of taking the log of zero.
  return 10.0 * std::log10(std::max(mean, 1e-12));
}

std::optional<double> FrameLevels::background() const {
  if (!quietest) return std::nullopt;
  return 10.0 * std::log10(std::max(*quietest, 1e-12));
}

void WordCheck::learned(uint32_t microphone, UserLevel level) { levels[microphone] = level; }

WordCheck::Heard WordCheck::heardAs(uint32_t microphone) const {
  auto learned = levels.find(microphone);
  // Without a reach or a learned level, or after a dictation that was held back, nothing is held
  // back.
  if (!reachDb || learned == levels.end() || learned->second.heldBack) return Heard::judgedWithin;
  // Words none of whose levels is known are not judged: the check never holds back what it
  // cannot measure.
  auto heard = loudest.find(microphone);
  // The reach is the larger of reachDb and kReachSpreads spreads, so a microphone whose users vary
  // more allows more.
  if (heard == loudest.end() || heard->second >= learned->second.loudest - reach(learned->second)) {
    return Heard::withinReach;
  }
  // Too quiet for the user, yet standing kStandsOutDb above the background, the words still count
  // as the user's.
  if (background && heard->second - *background >= kStandsOutDb) return Heard::inAQuietRoom;
  return Heard::others;
}

bool WordCheck::userHeard(uint32_t microphone) const {
  return heardAs(microphone) != Heard::others;
}

double WordCheck::reach(const UserLevel& level) const {
  return std::max(reachDb.value_or(0), kReachSpreads * level.spread);
}

std::optional<UserLevel> WordCheck::toKeep(uint32_t microphone) const {
  auto learned = levels.find(microphone);
  auto heard = loudest.find(microphone);
  if (heard == loudest.end()) {
    if (learned == levels.end()) return std::nullopt;
    return learned->second;
  }
  // A first dictation on a microphone sets its level with no spread.
  if (learned == levels.end()) return UserLevel{heard->second, false, 0};
  const UserLevel& level = learned->second;
  const Heard heardAs = this->heardAs(microphone);
  if (heardAs == Heard::others) return UserLevel{level.loudest, true, level.spread};
  // Taken for the user's only as it stood out of a quiet room: it may as well have been
  // someone else's, and teaches nothing.
  if (heardAs == Heard::inAQuietRoom) return level;
  // After a dictation held back, the level starts again from this one's; how far it lies from
  // the level before still tells how much the users of this microphone vary.
  const double distance = heard->second - level.loudest;
  // The spread moves kLevelFollows of the way toward this distance, and a level not held back
  // moves its loudest by the same share.
  const double spread = level.spread + kLevelFollows * (std::fabs(distance) - level.spread);
  if (level.heldBack) return UserLevel{heard->second, false, spread};
  return UserLevel{level.loudest + kLevelFollows * distance, false, spread};
}

void WordCheck::hear(const HeardWord& word) {
  if (!word.level) return;
  // Each microphone's entry holds the loudest level heard there, so a word only raises it.
  auto [at, added] = loudest.emplace(word.microphone, *word.level);
  if (!added) at->second = std::max(at->second, *word.level);
}

void WordCheck::commit(std::vector<HeardWord> words) {
  for (const HeardWord& word : words) hear(word);
  committed.push_back(std::move(words));
}

bool WordCheck::nearLoudest(const HeardWord& word) const {
  auto level = loudest.find(word.microphone);
  // A word or microphone with no known level is always taken as near.
  return !word.level || level == loudest.end() || *word.level >= level->second - belowDb;
}

std::vector<bool> WordCheck::writtenOf(const std::vector<HeardWord>& utterance) const {
  const std::size_t count = utterance.size();
  std::vector<bool> near(count), nearAfter(count), out(count);
  std::set<uint32_t> seen;
  // Backward pass: nearAfter marks words with a near word later on the same microphone.
  for (std::size_t i = count; i-- > 0;) {
    near[i] = nearLoudest(utterance[i]);
    nearAfter[i] = seen.contains(utterance[i].microphone);
    if (near[i]) seen.insert(utterance[i].microphone);
  }
  seen.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const HeardWord& word = utterance[i];
    // A quiet word between two near words of its microphone is kept: with levels near, below,
    // near, all three are written, but a trailing quiet word is not.
    const bool between = seen.contains(word.microphone) && nearAfter[i];
    if (near[i]) seen.insert(word.microphone);
    out[i] = userHeard(word.microphone) && (near[i] || between);
  }
  return out;
}

void WordCheck::write(const std::vector<HeardWord>& utterance, std::string& written) const {
  const std::vector<bool> kept = writtenOf(utterance);
  for (std::size_t i = 0; i < utterance.size(); ++i) {
    if (!kept[i]) continue;
    if (!written.empty()) written += ' ';
    written += utterance[i].word;
  }
}

std::vector<bool> WordCheck::written(std::size_t utterance) const {
  // An utterance number the check never committed gives an empty list.
  if (utterance >= committed.size()) return {};
  return writtenOf(committed[utterance]);
}

std::string WordCheck::text(const std::vector<HeardWord>& open) {
  // The open words' levels are heard before anything is written, so they can hold back committed
  // words too.
  for (const HeardWord& word : open) hear(word);
  std::string written;
  for (const auto& utterance : committed) write(utterance, written);
  write(open, written);
  return written;
}

}  // namespace quillmate::linux_platform
