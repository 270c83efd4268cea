// Files installed with the helper itself, found beside its executable.
#pragma once

#include <optional>
#include <string>

namespace quillmate::linux_platform {

// The folder of the English task model that comes with the helper:
// `share/quillmate-dictate/english-tasks` under the folder above the one that holds the running
// executable, so that a build tree (build/bin) and an installed helper (/usr/bin) each find
// their own. None when the executable's path cannot be read.
std::optional<std::string> englishTasksFolder();

}  // namespace quillmate::linux_platform
