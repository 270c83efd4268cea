/*
 * Keeps each model's channel estimates, one list of floats per microphone, as small text files in
 * the state folder. The format is a version line, a line naming the key, then the values separated
 * by spaces. EstimateStore names each file by the model key and a hash of the device's name. It
 * reads a device's file before the model's file for no device, and after each write it removes
 * that file and the files of the microphones used longest ago. ExitWaitsForWrite counts the writes
 * under way, and an exit handler waits briefly for them.
 */
#include "platform/linux/recognition/channel_estimate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/linux/state/kept_files.h"

namespace quillmate::linux_platform {
namespace {

constexpr std::string_view kFirstLine = "quillmate-dictate channel estimate 1\n";
constexpr std::string_view kModelPrefix = "model ";
constexpr const char* kSuffix = ".cmn";
constexpr std::size_t kSuffixLength = 4;

// The writes under way, which the process's exit waits for. Never destroyed: the exit handler
// may run after static destructors have begun.
struct Writes {
  std::mutex mutex;
  std::condition_variable done;
  int underWay = 0;
};

Writes& writes() {
  static Writes* all = new Writes();
  return *all;
}

void awaitWrites() {
  Writes& all = writes();
  std::unique_lock lock(all.mutex);
  // Waits at most half a second, so a write that never ends cannot keep the process from exiting.
  all.done.wait_for(lock, std::chrono::milliseconds(500), [&] { return all.underWay == 0; });
}

}  // namespace

std::optional<std::string> stateFolder(const std::function<const char*(const char*)>& variable) {
  return xdgFolder(variable, "XDG_STATE_HOME", ".local/state");
}

// Hashes the resolved folder together with the size and nanosecond modification time of four
// files; a file that cannot be stat'ed adds only its name.
std::string modelKey(const ModelFiles& model) {
  char* resolved = realpath(model.acousticModel.c_str(), nullptr);
  std::string identity = resolved ? resolved : model.acousticModel;
  std::free(resolved);
  for (const char* file : {"feat.params", "mdef", "means", "variances"}) {
    struct stat status {};
    identity += '\n';
    identity += file;
    if (stat((model.acousticModel + "/" + file).c_str(), &status) != 0) continue;
    identity += ' ' + std::to_string(status.st_size) + ' ' + std::to_string(status.st_mtim.tv_sec) +
                '.' + std::to_string(status.st_mtim.tv_nsec);
  }
  return hex(fnv1a(identity));
}

std::string formatEstimate(std::string_view key, const Estimate& estimate) {
  std::string text(kFirstLine);
  text += kModelPrefix;
  text += key;
  text += '\n';
  for (std::size_t i = 0; i < estimate.size(); ++i) {
    char value[32];
    // Nine significant digits are enough for every float to read back as the same value.
    std::snprintf(value, sizeof value, "%.9g", static_cast<double>(estimate[i]));
    if (i > 0) text += ' ';
    text += value;
  }
  text += '\n';
  return text;
}

std::optional<Estimate> parseEstimate(std::string_view text, std::string_view key,
                                      std::size_t length) {
  // The size is checked before anything is parsed; a wrong version line, or a key for another
  // model or microphone, rejects the text.
  if (text.size() > kMostEstimateBytes || !text.starts_with(kFirstLine)) return std::nullopt;
  text.remove_prefix(kFirstLine.size());
  std::string modelLine = std::string(kModelPrefix) + std::string(key) + '\n';
  if (!text.starts_with(modelLine)) return std::nullopt;
  text.remove_prefix(modelLine.size());
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  Estimate estimate;
  // The bound stops parsing at length + 1 values, so an overlong list is rejected below without
  // reading all of it.
  while (!text.empty() && estimate.size() <= length) {
    float value = 0;
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || !std::isfinite(value) ||
        std::fabs(value) > kMostEstimateMagnitude) {
      return std::nullopt;
    }
    estimate.push_back(value);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (text.empty()) break;
    // Values are separated by exactly one space: "1 2" with length 2 parses, while a leading,
    // doubled or trailing space fails here or in from_chars.
    if (text.front() != ' ') return std::nullopt;
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  }
  if (!text.empty() || estimate.size() != length) return std::nullopt;
  return estimate;
}

EstimateStore::EstimateStore(std::string folder, std::string modelKey)
    : folder(std::move(folder)), modelKey(std::move(modelKey)) {
  // Armed here, on the thread that makes the recognizer, before any write could be under way.
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(awaitWrites); });
}

// The device's name is hashed into the key, never written as it is: the server's names may hold
// any byte.
std::string EstimateStore::deviceKey(std::string_view device) const {
  return modelKey + "." + hex(fnv1a(device));
}

std::string EstimateStore::path(std::string_view device) const {
  return folder + "/" + deviceKey(device) + kSuffix;
}

std::string EstimateStore::unsortedPath() const { return folder + "/" + modelKey + kSuffix; }

std::optional<Estimate> EstimateStore::readFile(const std::string& path, std::string_view key,
                                                std::size_t length) const {
  // Non-blocking, so that a FIFO in the file's place cannot hold the load up; no link followed.
  int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  struct stat status {};
  std::string text;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size <= static_cast<off_t>(kMostEstimateBytes)) {
    // One byte more than the limit, so a file that grew after fstat ends up over it and
    // parseEstimate rejects it.
    char buffer[kMostEstimateBytes + 1];
    ssize_t got = 0;
    while (text.size() <= kMostEstimateBytes) {
      got = ::read(descriptor, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    if (got < 0) text.clear();
  }
  close(descriptor);
  return parseEstimate(text, key, length);
}

std::optional<Estimate> EstimateStore::read(std::size_t length, std::string_view device) const {
  // The device's own file first, then the model's file kept for no device.
  if (auto kept = readFile(path(device), deviceKey(device), length)) return kept;
  return readFile(unsortedPath(), modelKey, length);
}

std::vector<std::string> EstimateStore::byAge(int directory) const {
  // A copy, because fdopendir takes over the descriptor and closedir closes it; the caller's
  // directory stays open.
  int listing = dup(directory);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) close(listing);
    return {};
  }
  const std::string prefix = modelKey + ".";
  std::vector<std::pair<timespec, std::string>> found;
  while (dirent* entry = readdir(entries)) {
    std::string_view name = entry->d_name;
    // Only device files pass: the model's own file, the key plus ".cmn", is 17 characters short of
    // this length, so it is never listed or removed by age.
    if (!name.starts_with(prefix) || !name.ends_with(kSuffix) ||
        name.size() != prefix.size() + 16 + kSuffixLength) {
      continue;
    }
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW dates a link by the link itself.
    if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    found.emplace_back(status.st_mtim, std::string(name));
  }
  closedir(entries);
  // Newest first; files with the same time come in no set order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.tv_sec, a.first.tv_nsec) > std::tie(b.first.tv_sec, b.first.tv_nsec);
  });
  std::vector<std::string> names;
  for (auto& [time, name] : found) names.push_back(std::move(name));
  return names;
}

// Removes this model's estimates of the microphones used longest ago, past kMostMicrophones.
// Another model's files, and anything not named as ours, are left alone.
void EstimateStore::forgetOldest(int directory) const {
  const std::vector<std::string> names = byAge(directory);
  // The first kMostMicrophones names, the newest, are kept, and every later one is removed.
  for (std::size_t i = kMostMicrophones; i < names.size(); ++i) {
    unlinkat(directory, names[i].c_str(), 0);
  }
}

std::optional<Estimate> EstimateStore::latest(std::size_t length) const {
  int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return std::nullopt;
  std::optional<Estimate> found;
  for (const std::string& name : byAge(directory)) {
    // The file's name without its suffix is the key its model line must carry, so a file copied
    // under another name is not taken.
    const std::string key = name.substr(0, name.size() - kSuffixLength);
    // The newest file that parses wins; older ones are tried only when it fails.
    if ((found = readFile(folder + "/" + name, key, length))) break;
  }
  close(directory);
  return found;
}

bool EstimateStore::write(const Estimate& estimate, std::string_view device) const {
  const std::string key = deviceKey(device);
  if (!replaceFile(folder, key + kSuffix, formatEstimate(key, estimate))) return false;
  int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory >= 0) {
    // Once any device has a file, the model's file for no device is removed, so read no longer
    // falls back to it.
    unlinkat(directory, (modelKey + kSuffix).c_str(), 0);
    forgetOldest(directory);
    close(directory);
  }
  // Success means only that the estimate was written; the clean-up is skipped when the folder
  // cannot be opened.
  return true;
}

ExitWaitsForWrite::ExitWaitsForWrite() {
  std::lock_guard lock(writes().mutex);
  ++writes().underWay;
}

ExitWaitsForWrite::~ExitWaitsForWrite() {
  {
    std::lock_guard lock(writes().mutex);
    --writes().underWay;
  }
  writes().done.notify_all();
}

}  // namespace quillmate::linux_platform
