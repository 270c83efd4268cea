#include "platform/linux/words/program_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

namespace quillmate::linux_platform {
namespace {

using namespace std::chrono_literals;

TEST(ProgramOutput, GivesWhatTheProgramPrintedOrNothing) {
  struct Row {
    const char* what;
    const char* script;
    std::optional<std::string> output;
  };
  const std::vector<Row> rows = {
      {"its output", "printf 'pau z ow1 iy pau\\n'", "pau z ow1 iy pau\n"},
      {"its error output dropped", "echo said; echo noise >&2", "said\n"},
      {"its input empty", "cat; echo end", "end\n"},
      {"an exit that is not 0", "echo half; exit 3", std::nullopt},
      {"killed by a signal", "kill -9 $$", std::nullopt},
      {"more than it may write", "head -c 70000 /dev/zero", std::nullopt},
      {"too slow", "echo early; sleep 30", std::nullopt},
      // The helper's own files are not the program's: descriptor 9 is open here (below).
      {"none of the helper's files", "(echo x >&9) 2>/dev/null && echo open || echo closed",
       "closed\n"},
  };
  const int helperFile = open("/dev/null", O_WRONLY);
  ASSERT_GE(helperFile, 0);
  ASSERT_EQ(dup2(helperFile, 9), 9);
  for (const Row& row : rows) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(programOutput({"/bin/sh", "-c", row.script}, 64 * 1024, 2s), row.output) << row.what;
    // A program that outlives its bound is killed, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << row.what;
  }
  EXPECT_EQ(programOutput({"/nonexistent/t2p", "zoe"}, 1024, 2s), std::nullopt);
  EXPECT_EQ(programOutput({}, 1024, 2s), std::nullopt);
  close(9);
  close(helperFile);
}

TEST(ProgramOutput, AnIgnoredBrokenPipeIsNotPassedOn) {
  // The helper ignores SIGPIPE, and exec passes an ignored signal on; a program it runs must
  // start with the default, as it would from a shell.
  struct sigaction old {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  const std::optional<std::string> status =
      programOutput({"/bin/sh", "-c", "grep SigIgn /proc/self/status"}, 1024, 10s);
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(status);
  const unsigned long long ignored =
      std::stoull(status->substr(status->find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << *status;
}

}  // namespace
}  // namespace quillmate::linux_platform
