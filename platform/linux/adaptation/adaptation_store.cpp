/*
 * Keeps, per model key and microphone, a speech file and a transform file in one folder, and
 * decides when a new transform is due. keep reads the speech already kept, appends the new
 * utterances, replaces the file whole, prunes old microphones and then reports whether learning is
 * due. learnedAt reads only a transform's header line to find when it was learned, while transform
 * parses the whole file against the model's stream lengths. Every read is capped in size.
 */
#include "platform/linux/adaptation/adaptation_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "platform/linux/state/kept_files.h"

namespace quillmate::linux_platform {
namespace {

// A kept transform is text of a few streams' matrices.
constexpr std::size_t kMostTransformBytes = 64 * 1024;

}  // namespace

AdaptationStore::AdaptationStore(std::string folder, std::string modelKey)
    : root(std::move(folder)), key(std::move(modelKey)) {}

std::string AdaptationStore::stem(std::string_view device) const {
  // Hashing the device name keeps its arbitrary bytes out of the file name.
  return key + "." + hex(fnv1a(device));
}

std::optional<KeptSpeech> AdaptationStore::speech(const std::string& stem) const {
  auto bytes = readSmallFile(root + "/" + stem + std::string(kSpeechSuffix), kMostSpeechBytes);
  if (!bytes) return std::nullopt;
  return parseSpeech(*bytes, key);
}

bool AdaptationStore::keep(std::string_view device, std::vector<SpokenUtterance> utterances) const {
  const std::string name = stem(device);
  // A missing or unparsable file starts from empty speech at zero frames.
  KeptSpeech kept = speech(name).value_or(KeptSpeech{key, 0, {}});
  // A file read damaged starts afresh, but never behind the transform already learned there.
  kept.keptFrames = std::max(kept.keptFrames, learnedAt(name).value_or(0));
  linux_platform::keep(kept, std::move(utterances));
  if (!replaceFile(root, name + std::string(kSpeechSuffix), formatSpeech(kept))) return false;
  // Pruning runs after the write, so the file just written is the newest and is never removed.
  forgetOldest();
  // The transform's own streams are checked when it is applied; here only when it was learned.
  std::optional<KeptTransform> learned;
  // due reads only learnedAt, so a transform with no streams is enough here.
  if (auto at = learnedAt(name)) learned = KeptTransform{key, *at, {}};
  return due(kept, learned);
}

std::optional<uint64_t> AdaptationStore::learnedAt(const std::string& stem) const {
  auto text = readSmallFile(root + "/" + stem + std::string(kTransformSuffix), kMostTransformBytes);
  if (!text) return std::nullopt;
  const std::string prefix = "quillmate-dictate transform 1\nmodel " + key + "\nlearned ";
  // A transform of another model fails this prefix and counts as never learned.
  if (!text->starts_with(prefix)) return std::nullopt;
  const char* first = text->data() + prefix.size();
  uint64_t value = 0;
  auto [end, error] = std::from_chars(first, text->data() + text->size(), value);
  // The number must be followed directly by a newline: "learned 4000\n" gives 4000, while "learned
  // 40 \n" or an empty number gives nothing.
  if (error != std::errc() || end == first || *end != '\n') return std::nullopt;
  return value;
}

std::optional<KeptTransform> AdaptationStore::transform(
    const std::string& stem, const std::vector<std::size_t>& streamLengths) const {
  auto text = readSmallFile(root + "/" + stem + std::string(kTransformSuffix), kMostTransformBytes);
  if (!text) return std::nullopt;
  return parseKeptTransform(*text, key, streamLengths);
}

bool AdaptationStore::replaceTransform(const std::string& stem,
                                       const KeptTransform& transform) const {
  return replaceFile(root, stem + std::string(kTransformSuffix), formatKeptTransform(transform));
}

bool AdaptationStore::due(const KeptSpeech& speech, const std::optional<KeptTransform>& learned) {
  if (speech.frames() < kLearnAfterFrames) return false;
  // With a transform learned at 4000 frames, 5999 kept frames are not yet due and 6000 are.
  return !learned || speech.keptFrames >= learned->learnedAt + kLearnAfterFrames;
}

// The speech files of every model, the one written last first; a microphone's transform goes
// with its speech.
void AdaptationStore::forgetOldest() const {
  const int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is left unpruned.
  if (directory < 0) return;
  std::vector<std::pair<timespec, std::string>> kept;
  for (const FolderEntry& entry : listFolder(directory)) {
    if (S_ISREG(entry.status.st_mode) && entry.name.ends_with(kSpeechSuffix)) {
      kept.emplace_back(entry.status.st_mtim, entry.name);
    }
  }
  // Newest first, by seconds and then nanoseconds of the modification time.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.first.tv_sec != b.first.tv_sec) return a.first.tv_sec > b.first.tv_sec;
    return a.first.tv_nsec > b.first.tv_nsec;
  });
  // Speech files of all models count together; those past the eighth newest lose their speech and
  // their transform, and a stem that has no transform just fails the second unlink.
  for (std::size_t i = kMostMicrophones; i < kept.size(); ++i) {
    const std::string& name = kept[i].second;
    const std::string stem = name.substr(0, name.size() - kSpeechSuffix.size());
    unlinkat(directory, name.c_str(), 0);
    unlinkat(directory, (stem + std::string(kTransformSuffix)).c_str(), 0);
  }
  close(directory);
}

}  // namespace quillmate::linux_platform
