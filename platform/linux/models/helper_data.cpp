/*
 * Finds the helper's data folder from the path of the running executable.
 */
#include "platform/linux/models/helper_data.h"

#include <unistd.h>

#include <array>

namespace quillmate::linux_platform {

std::optional<std::string> englishTasksFolder() {
  std::array<char, 4096> path;
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink does not report truncation, so a path that fills the whole buffer is refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
  std::string executable(path.data(), static_cast<std::size_t>(length));
  std::size_t binFolder = executable.rfind('/');
  if (binFolder == std::string::npos || binFolder == 0) return std::nullopt;
  // For /usr/bin/quillmate-dictate, the two slashes give /usr, and the folder becomes
  // /usr/share/quillmate-dictate/english-tasks.
  std::size_t prefix = executable.rfind('/', binFolder - 1);
  if (prefix == std::string::npos) return std::nullopt;
  return executable.substr(0, prefix) + "/share/quillmate-dictate/english-tasks";
}

}  // namespace quillmate::linux_platform
