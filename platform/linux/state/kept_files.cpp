#include "platform/linux/state/kept_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace quillmate::linux_platform {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr time_t kTemporaryAbandonedSeconds = 60;

bool absolute(const char* path) { return path && path[0] == '/'; }

bool writeAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::optional<std::string> xdgFolder(const Variable& variable, const char* xdgName,
                                     const char* homeDefault) {
  const char* base = variable(xdgName);
  if (absolute(base)) return std::string(base) + "/quillmate-dictate";
  const char* home = variable("HOME");
  if (absolute(home)) return std::string(home) + "/" + homeDefault + "/quillmate-dictate";
  return std::nullopt;
}

namespace {

// Up to `most` bytes of the regular file at `path`, as they are.
std::optional<std::string> readUpTo(const std::string& path, std::size_t most, bool followLinks) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
  const int file = open(path.c_str(), flags);
  if (file < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat status {};
  if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    text.emplace(most, '\0');
    std::size_t filled = 0;
    while (filled < most) {
      const ssize_t got = read(file, text->data() + filled, most - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) text.reset();
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (text) text->resize(filled);
  }
  close(file);
  return text;
}

// Removes the temporary files of writes that never finished: a helper killed between making one
// and renaming it, on a file system that cannot make unnamed files. A write takes milliseconds,
// so one a minute old is no write under way.
void removeLeftTemporaries(int directory) {
  const time_t now = time(nullptr);
  for (const FolderEntry& entry : listFolder(directory)) {
    const std::string& name = entry.name;
    if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix) || name.size() < 6) continue;
    if (S_ISREG(entry.status.st_mode) &&
        now - entry.status.st_mtim.tv_sec >= kTemporaryAbandonedSeconds) {
      unlinkat(directory, name.c_str(), 0);
    }
  }
}

}  // namespace

std::vector<FolderEntry> listFolder(int directory) {
  int listing = dup(directory);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) close(listing);
    return {};
  }
  // A duplicate shares the folder's read position with every other one: from the start.
  rewinddir(entries);
  std::vector<FolderEntry> found;
  while (dirent* entry = readdir(entries)) {
    FolderEntry one{entry->d_name, {}};
    if (fstatat(directory, entry->d_name, &one.status, AT_SYMLINK_NOFOLLOW) == 0) {
      found.push_back(std::move(one));
    }
  }
  closedir(entries);
  return found;
}

std::optional<std::string> readBounded(const std::string& path, std::size_t most,
                                       bool followLinks) {
  auto text = readUpTo(path, most, followLinks);
  // A file cut at the bound ends with part of a line, which is not read.
  if (text && text->size() == most) text->resize(text->rfind('\n') + 1);
  return text;
}

std::optional<std::string> readSmallFile(const std::string& path, std::size_t most) {
  auto text = readUpTo(path, most + 1, false);
  if (text && text->size() > most) return std::nullopt;
  return text;
}

void makeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

bool replaceFile(const std::string& folder, const std::string& name, std::string_view text) {
  makeFolders(folder);
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return false;
  static std::atomic<unsigned> made{0};
  const std::string temporary = "." + name + "." + std::to_string(getpid()) + "." +
                                std::to_string(made.fetch_add(1)) + std::string(kTemporarySuffix);
  bool kept = false;
  // Unnamed until whole, where the file system can: nothing is left if the process dies.
  int file = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = file >= 0;
  if (!unnamed) {
    file = openat(directory, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (file >= 0) {
    // No fsync: a file cut short by a crash is ignored when read, and rebuilt.
    bool whole = writeAll(file, text);
    if (whole && unnamed) {
      const std::string self = "/proc/self/fd/" + std::to_string(file);
      whole = linkat(AT_FDCWD, self.c_str(), directory, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    kept = close(file) == 0 && whole &&
           renameat(directory, temporary.c_str(), directory, name.c_str()) == 0;
    if (!kept) unlinkat(directory, temporary.c_str(), 0);
  }
  removeLeftTemporaries(directory);
  close(directory);
  return kept;
}

uint64_t fnv1a(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

}  // namespace quillmate::linux_platform
