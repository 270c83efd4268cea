// What a program prints, run as a process of its own: its standard input is empty, what it
// writes on its standard error is dropped, and it inherits none of the helper's files.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillmate::linux_platform {

// Runs `arguments` (the program's path first, not looked up in PATH) and gives its standard
// output. None when it cannot be started, exits other than with 0, writes more than `mostBytes`
// or is not done within `mostTime`; it is killed in the last two cases. Safe from any thread.
std::optional<std::string> programOutput(const std::vector<std::string>& arguments,
                                         std::size_t mostBytes, std::chrono::milliseconds mostTime);

}  // namespace quillmate::linux_platform
