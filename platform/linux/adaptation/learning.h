// Learning a microphone's transform from the speech kept there: Debian's training tools (`bw`
// for the statistics, `mllr_solve` for the transform) run as programs of their own, in a process
// of its own started after the final line, so that neither the dictation nor its exit waits.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmate::linux_platform {

// What to learn: the store's folder, the model's folder and key, and the microphone's files.
struct LearnRequest {
  std::string folder;
  std::string modelFolder;
  std::string modelKey;
  std::string stem;
};

// The programs learning runs, as Debian installs them.
struct LearnTools {
  std::string statistics = "/usr/lib/sphinxtrain/bw";
  std::string solve = "/usr/lib/sphinxtrain/mllr_solve";
  std::string mdefConvert = "/usr/bin/pocketsphinx_mdef_convert";
};

enum class Learned { notDue, busy, failed, discarded, learned };

// Learns and keeps a new transform when enough new speech is kept on the microphone. One
// learner at a time works in a folder: a second one finds it busy and leaves the speech to the
// next dictation. A transform that is not plausible is discarded, never kept.
Learned learn(const LearnRequest& request, const LearnTools& tools = {});

// The learner's arguments for `request`, and back; none for arguments that do not name a
// microphone's files in a store.
std::vector<std::string> learnArguments(const LearnRequest& request);
std::optional<LearnRequest> parseLearnArguments(const std::vector<std::string>& arguments);

// The lengths of the feature streams of the model installed in `modelFolder`, from its means.
std::optional<std::vector<std::size_t>> modelStreams(const std::string& modelFolder);

// The learning program installed with the helper, if there is one: in the package's own folder
// beside `bin/`, or beside the helper in a build.
std::optional<std::string> learnerProgram();

// Starts `program` to learn `request` in a session of its own, with nothing of the helper's
// open, and does not wait for it: it outlives the helper's exit. Whether it started.
bool startLearning(const std::string& program, const LearnRequest& request);

}  // namespace quillmate::linux_platform
