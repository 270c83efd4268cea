#include "platform/linux/state/estimate_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/linux/state/kept_files.h"

namespace quillmate::linux_platform {
namespace {

constexpr std::string_view kFirstLine = "quillmate-dictate channel estimate 3\n";
// Files of before the user's level, and before the model's folder, was kept: read, and replaced
// at the next write.
constexpr std::string_view kFirstLineNoLevel = "quillmate-dictate channel estimate 2";
constexpr std::string_view kFirstLineBefore = "quillmate-dictate channel estimate 1";
constexpr std::string_view kModelPrefix = "model ";
constexpr std::string_view kFolderPrefix = "folder ";
constexpr std::string_view kLevelPrefix = "level ";
constexpr std::string_view kHeldBack = " held";
constexpr std::string_view kSpreadPrefix = " spread ";
constexpr std::size_t kModelKeyLength = 16;
constexpr const char* kSuffix = ".cmn";
constexpr std::size_t kSuffixLength = 4;

// A number that is all of `text`, within `low` to `high`.
std::optional<double> parseNumber(std::string_view text, double low, double high) {
  double value = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (problem != std::errc() || end != text.data() + text.size() ||
      !(value >= low && value <= high)) {
    return std::nullopt;
  }
  return value;
}

// "-23.500", "-23.500 spread 2.250", and either with " held" after it. Levels kept before the
// spread was have none: zero, as for a level learned from one dictation.
std::optional<UserLevel> parseLevel(std::string_view text) {
  UserLevel level;
  if (text.ends_with(kHeldBack)) {
    level.heldBack = true;
    text.remove_suffix(kHeldBack.size());
  }
  if (const std::size_t at = text.find(kSpreadPrefix); at != std::string_view::npos) {
    auto spread = parseNumber(text.substr(at + kSpreadPrefix.size()), 0, kWidestSpread);
    if (!spread) return std::nullopt;
    level.spread = *spread;
    text = text.substr(0, at);
  }
  auto loudest = parseNumber(text, kQuietestLevel, kLoudestLevel);
  if (!loudest) return std::nullopt;
  level.loudest = *loudest;
  return level;
}

}  // namespace

std::string formatEstimate(std::string_view key, std::string_view modelFolder,
                           const Estimate& estimate, std::optional<UserLevel> level) {
  std::string text(kFirstLine);
  text += kModelPrefix;
  text += key;
  text += '\n';
  // A folder whose name would break the line is not named: its estimates are then never
  // taken for a removed model's.
  if (modelFolder.find('\n') == std::string_view::npos) {
    text += kFolderPrefix;
    text += modelFolder;
    text += '\n';
  }
  if (level) {
    char value[32];
    std::snprintf(value, sizeof value, "%.3f", level->loudest);
    text += kLevelPrefix;
    text += value;
    std::snprintf(value, sizeof value, "%.3f", level->spread);
    text += kSpreadPrefix;
    text += value;
    if (level->heldBack) text += kHeldBack;
    text += '\n';
  }
  for (std::size_t i = 0; i < estimate.size(); ++i) {
    char value[32];
    std::snprintf(value, sizeof value, "%.9g", static_cast<double>(estimate[i]));
    if (i > 0) text += ' ';
    text += value;
  }
  text += '\n';
  return text;
}

std::optional<KeptEstimate> parseEstimate(std::string_view text) {
  if (text.size() > kMostEstimateBytes) return std::nullopt;
  KeptEstimate kept;
  std::optional<std::string_view> line;
  auto nextLine = [&]() -> std::optional<std::string_view> {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view found = text.substr(0, end);
    text.remove_prefix(end + 1);
    return found;
  };
  const auto first = nextLine();
  const bool withLevel = first == kFirstLine.substr(0, kFirstLine.size() - 1);
  const bool withFolder = withLevel || first == kFirstLineNoLevel;
  if (!withFolder && first != kFirstLineBefore) return std::nullopt;
  line = nextLine();
  if (!line || !line->starts_with(kModelPrefix)) return std::nullopt;
  kept.key = line->substr(kModelPrefix.size());
  line = nextLine();
  if (withFolder && line && line->starts_with(kFolderPrefix)) {
    kept.folder = line->substr(kFolderPrefix.size());
    line = nextLine();
  }
  if (withLevel && line && line->starts_with(kLevelPrefix)) {
    kept.level = parseLevel(line->substr(kLevelPrefix.size()));
    if (!kept.level) return std::nullopt;
    line = nextLine();
  }
  if (!line || !text.empty()) return std::nullopt;
  std::string_view values = *line;
  while (!values.empty()) {
    float value = 0;
    auto [end, problem] = std::from_chars(values.data(), values.data() + values.size(), value);
    if (problem != std::errc() || !std::isfinite(value) ||
        std::fabs(value) > kMostEstimateMagnitude) {
      return std::nullopt;
    }
    kept.values.push_back(value);
    values.remove_prefix(static_cast<std::size_t>(end - values.data()));
    if (values.empty()) break;
    if (values.front() != ' ') return std::nullopt;
    values.remove_prefix(1);
    if (values.empty()) return std::nullopt;
  }
  if (kept.values.empty()) return std::nullopt;
  return kept;
}

EstimateStore::EstimateStore(std::string folder, KeptModel model, ModelKeyOf keyOf)
    : folder(std::move(folder)), model(std::move(model)), keyOf(std::move(keyOf)) {}

// The device's name is hashed into the key, never written as it is: the server's names may hold
// any byte.
std::string EstimateStore::deviceKey(std::string_view device) const {
  return model.key + "." + hex(fnv1a(device));
}

std::string EstimateStore::path(std::string_view device) const {
  return folder + "/" + deviceKey(device) + kSuffix;
}

std::string EstimateStore::unsortedPath() const { return folder + "/" + model.key + kSuffix; }

std::optional<KeptEstimate> EstimateStore::readFile(const std::string& path, std::string_view key,
                                                    std::size_t length) const {
  auto text = readSmallFile(path, kMostEstimateBytes);
  if (!text) return std::nullopt;
  auto kept = parseEstimate(*text);
  if (!kept || kept->key != key || kept->values.size() != length) return std::nullopt;
  return kept;
}

EstimateStore::ForMicrophone EstimateStore::forMicrophone(std::size_t length,
                                                          std::string_view device) const {
  if (auto own = readFile(path(device), deviceKey(device), length)) {
    return {std::move(own->values), own->level};
  }
  auto unsorted = readFile(unsortedPath(), model.key, length);
  if (!unsorted) return {};
  return {std::move(unsorted->values), std::nullopt};
}

namespace {

// The names of the folder's estimate files, whatever their model, with their times.
std::vector<std::pair<timespec, std::string>> estimateFiles(int directory) {
  std::vector<std::pair<timespec, std::string>> found;
  for (FolderEntry& entry : listFolder(directory)) {
    if (entry.name.starts_with('.') || !entry.name.ends_with(kSuffix)) continue;
    found.emplace_back(entry.status.st_mtim, std::move(entry.name));
  }
  return found;
}

}  // namespace

std::vector<std::string> EstimateStore::byAge(int directory) const {
  const std::string prefix = model.key + ".";
  auto found = estimateFiles(directory);
  std::erase_if(found, [&](const auto& file) {
    return !file.second.starts_with(prefix) ||
           file.second.size() != prefix.size() + 16 + kSuffixLength;
  });
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.tv_sec, a.first.tv_nsec) > std::tie(b.first.tv_sec, b.first.tv_nsec);
  });
  std::vector<std::string> names;
  for (auto& [time, name] : found) names.push_back(std::move(name));
  return names;
}

// Removes this model's estimates of the microphones used longest ago, past kMostMicrophones.
void EstimateStore::forgetOldest(int directory) const {
  const std::vector<std::string> names = byAge(directory);
  for (std::size_t i = kMostMicrophones; i < names.size(); ++i) {
    unlinkat(directory, names[i].c_str(), 0);
  }
}

// Removes the estimates of models no longer installed where they were: a model removed, or
// replaced by another, never comes back to use them. A file that does not say where its model
// was is of a helper from before this was kept, and goes too; anything not named as ours stays.
void EstimateStore::forgetRemovedModels(int directory) const {
  if (!keyOf) return;
  std::vector<std::pair<std::string, bool>> installed;  // model keys already looked up
  for (const auto& [time, name] : estimateFiles(directory)) {
    if (name.size() < kModelKeyLength + kSuffixLength || name.starts_with(model.key)) continue;
    const std::string key = name.substr(0, kModelKeyLength);
    if (key.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    auto known = std::find_if(installed.begin(), installed.end(),
                              [&](const auto& seen) { return seen.first == key; });
    if (known == installed.end()) {
      auto text = readSmallFile(folder + "/" + name, kMostEstimateBytes);
      auto kept = text ? parseEstimate(*text) : std::nullopt;
      // Unreadable as an estimate: left for the model it belongs to, which replaces it.
      if (!kept) continue;
      known = installed.emplace(installed.end(), key, kept->folder && keyOf(*kept->folder) == key);
    }
    if (!known->second) unlinkat(directory, name.c_str(), 0);
  }
}

std::optional<Estimate> EstimateStore::latest(std::size_t length) const {
  std::optional<Estimate> found;
  int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return found;
  for (const std::string& name : byAge(directory)) {
    const std::string key = name.substr(0, name.size() - kSuffixLength);
    if (auto kept = readFile(folder + "/" + name, key, length)) {
      found = std::move(kept->values);
      break;
    }
  }
  close(directory);
  return found;
}

bool EstimateStore::write(const Estimate& estimate, std::string_view device,
                          std::optional<UserLevel> level) const {
  const std::string key = deviceKey(device);
  if (!replaceFile(folder, key + kSuffix, formatEstimate(key, model.folder, estimate, level))) {
    return false;
  }
  int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory >= 0) {
    unlinkat(directory, (model.key + kSuffix).c_str(), 0);
    forgetOldest(directory);
    forgetRemovedModels(directory);
    close(directory);
  }
  return true;
}

}  // namespace quillmate::linux_platform
