#include "platform/linux/recognition/channel_policy.h"

#include <algorithm>

namespace quillmate::linux_platform {

ChannelPolicy::ChannelPolicy(ChannelSettings settings, LatestKept latest, double sampleRate)
    : settings(settings), latest(std::move(latest)), sampleRate(sampleRate) {
  // Never moved once taken: `current` points into it.
  heardSoFar.reserve(16);
}

ChannelPolicy::Heard* ChannelPolicy::find(const std::string& device) {
  auto found = std::find_if(heardSoFar.begin(), heardSoFar.end(),
                            [&](const Heard& microphone) { return microphone.device == device; });
  return found == heardSoFar.end() ? nullptr : &*found;
}

bool ChannelPolicy::enoughToKeep(const Heard& microphone) const {
  return microphone.speech >= settings.speechToKeepSeconds * sampleRate;
}

ChannelStart ChannelPolicy::begin(const std::string& device, const Estimate& live,
                                  std::optional<Estimate> kept) {
  // The stream put on the device it was on (the server reconnected it): nothing moved.
  if (current && current->device == device) return {ChannelStart::From::unchanged, {}, 0};
  Estimate left;
  if (current) current->estimate = left = live;
  // Back on a microphone heard earlier in this dictation: where its own audio left it.
  if (Heard* earlier = find(device)) {
    current = earlier;
    const int frames = enoughToKeep(*earlier) ? settings.keptFrames : settings.freshFrames;
    return {ChannelStart::From::earlier, earlier->estimate, frames};
  }
  if (heardSoFar.size() == heardSoFar.capacity()) {
    // A stream moved this often is not worth telling apart any more: the rest counts as the
    // microphone in use.
    return {ChannelStart::From::unchanged, {}, 0};
  }
  heardSoFar.push_back({device, {}, 0});
  current = &heardSoFar.back();
  if (kept) return {ChannelStart::From::kept, std::move(*kept), settings.keptFrames};
  if (settings.borrow) {
    std::optional<Estimate> other;
    if (!left.empty()) {
      other = std::move(left);
    } else if (latest) {
      other = latest();
    }
    if (other) return {ChannelStart::From::borrowed, std::move(*other), settings.freshFrames};
  }
  return {ChannelStart::From::model, {}, settings.freshFrames};
}

bool ChannelPolicy::follows() const {
  return settings.follow && current && current->speech < settings.followSeconds * sampleRate;
}

void ChannelPolicy::heard(uint64_t samples) {
  if (current) current->speech += samples;
}

std::vector<std::pair<std::string, Estimate>> ChannelPolicy::toKeep(const Estimate& live) {
  if (current) current->estimate = live;
  std::vector<std::pair<std::string, Estimate>> keep;
  for (const Heard& microphone : heardSoFar) {
    if (&microphone == current || !enoughToKeep(microphone) || microphone.estimate.empty()) {
      continue;
    }
    keep.emplace_back(microphone.device, microphone.estimate);
  }
  if (current && enoughToKeep(*current) && !live.empty()) keep.emplace_back(current->device, live);
  return keep;
}

}  // namespace quillmate::linux_platform
