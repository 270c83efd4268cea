/*
 * Starts a program with posix_spawn, reads what it writes into a pipe under one deadline and one
 * byte limit, and then reaps it. Output is given only when the pipe was read to its end and the
 * program exited with status 0.
 */
#include "platform/linux/words/program_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/processes/spawn_setup.h"

extern char** environ;

namespace quillmate::linux_platform {
namespace {

using Clock = std::chrono::steady_clock;

bool exitedWell(pid_t child) {
  int status = 0;
  // Retried on EINTR, so a signal during the wait does not leave the child unreaped.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the pipe until the program closes it; false when it writes too much or takes too long.
bool readAll(int input, std::string& output, std::size_t mostBytes, Clock::time_point deadline) {
  char chunk[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{input, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno != EINTR) return false;
    // A timed-out or interrupted poll loops back, where the time left is measured again and a
    // passed deadline ends the read.
    if (polled <= 0) continue;
    const ssize_t got = read(input, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    // Checked before appending, so output never grows past mostBytes: with 4000 bytes held, a
    // limit of 8000 and 4096 just read, the read fails.
    if (output.size() + static_cast<std::size_t>(got) > mostBytes) return false;
    output.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::optional<std::string> programOutput(const std::vector<std::string>& arguments,
                                         std::size_t mostBytes,
                                         std::chrono::milliseconds mostTime) {
  if (arguments.empty()) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + mostTime;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  int started;
  {
    SpawnSetup setup(pipeEnds[1], false);
    started = posix_spawn(&child, argv[0], &setup.files, &setup.attributes, argv.data(), environ);
  }
  // Closing the parent's write end lets read return 0 once the child closes its copy; while it
  // stays open, the read would run on to the deadline.
  close(pipeEnds[1]);
  if (started != 0) {
    close(pipeEnds[0]);
    return std::nullopt;
  }
  std::string output;
  const bool whole = readAll(pipeEnds[0], output, mostBytes, deadline);
  close(pipeEnds[0]);
  // Killed first, so the wait below cannot block on a program that is still running.
  if (!whole) kill(child, SIGKILL);
  const bool well = exitedWell(child);
  if (!whole || !well) return std::nullopt;
  return output;
}

}  // namespace quillmate::linux_platform
