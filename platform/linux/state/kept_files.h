// The files the helper keeps for its user, and how it reads and writes them: folders where the
// XDG Base Directory rules put them, reads that a damaged or odd file cannot hold up, and writes
// that leave a whole file or none.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmate::linux_platform {

using Variable = std::function<const char*(const char*)>;

// The helper's own folder under the XDG folder `xdgName` names ("XDG_STATE_HOME"), else under
// `$HOME/homeDefault` (".local/state"): ".../quillmate-dictate". A relative or empty variable is
// ignored, as the rules ask; none when neither gives an absolute folder.
std::optional<std::string> xdgFolder(const Variable& variable, const char* xdgName,
                                     const char* homeDefault);

// The folder for kept state: $XDG_STATE_HOME/quillmate-dictate, by default
// ~/.local/state/quillmate-dictate.
inline std::optional<std::string> stateFolder(const Variable& variable) {
  return xdgFolder(variable, "XDG_STATE_HOME", ".local/state");
}

// Up to `most` bytes of the regular file at `path`; when it is longer, its text up to the last
// line end within them. None when it is missing, unreadable or not a regular file (a pipe in its
// place is never waited on). With `followLinks` false, a link in its place is not read either.
std::optional<std::string> readBounded(const std::string& path, std::size_t most,
                                       bool followLinks = true);

// The whole regular file at `path`, if it is at most `most` bytes long; none when it is longer,
// missing, unreadable, not a regular file, or a link.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t most);

// The entries of the folder open as `directory`, each with its status (a link's own), read from
// the folder's start.
struct FolderEntry {
  std::string name;
  struct stat status;
};
std::vector<FolderEntry> listFolder(int directory);

// Makes each missing folder of `path` with mode 0700, as the XDG rules ask.
void makeFolders(const std::string& path);

// Replaces `folder/name` with `text` in one step, with mode 0600, making the folder if need be
// and following no link: a temporary file that only this process can see until it is whole,
// then a rename. A helper killed part way leaves nothing behind; where the file system cannot
// make an unnamed file, the next write removes what it left. False when nothing was kept.
bool replaceFile(const std::string& folder, const std::string& name, std::string_view text);

// FNV-1a, 64 bits: a name for a file's key, not a secret.
uint64_t fnv1a(std::string_view text);
std::string hex(uint64_t value);

}  // namespace quillmate::linux_platform
