/*
 * Runs one learning pass for a microphone. Under the store folder's lock, it checks that enough
 * kept speech makes a new transform due, and it prepares the training tools' copies of the model
 * once per model. It then writes the speech as features, control, transcripts and dictionary into
 * a fresh work folder, runs the statistics tool and then the solver, and keeps the parsed
 * transform only when it is plausible. The rest turns a request into program arguments and back,
 * finds the learner program and starts it without waiting for it.
 */
#include "platform/linux/adaptation/learning.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/linux/adaptation/adaptation_store.h"
#include "platform/linux/adaptation/mixture_weights.h"
#include "platform/linux/processes/spawn_setup.h"
#include "platform/linux/state/kept_files.h"
#include "platform/linux/words/program_output.h"

extern char** environ;

namespace quillmate::linux_platform {
namespace {

using namespace std::chrono_literals;

// Three minutes of speech take the tools a few seconds; past these they are stuck.
constexpr auto kMostToolTime = 300s;
constexpr std::size_t kMostToolOutput = 16 << 20;
constexpr std::size_t kMostModelFileBytes = 64 << 20;
constexpr std::size_t kMostParamsBytes = 64 * 1024;

// The model's feature parameters, "-name value" a line.
std::map<std::string, std::string> featureParameters(const std::string& modelFolder) {
  std::map<std::string, std::string> parameters;
  // A missing or unreadable feat.params gives an empty map, so `statisticsArguments` falls back to
  // its defaults.
  auto text = readSmallFile(modelFolder + "/feat.params", kMostParamsBytes);
  if (!text) return parameters;
  std::istringstream lines(*text);
  std::string name, value;
  while (lines >> name >> value) parameters[name] = value;
  return parameters;
}

// The training tools' copies of what the model ships in the decoder's own forms, made once per
// model: the model definition as text and the mixture weights from the `sendump`.
std::optional<std::string> trainingModel(const LearnRequest& request, const LearnTools& tools) {
  // Both files are made once in this per-model folder; later runs find them readable and skip the
  // work.
  const std::string folder = request.folder + "/" + request.modelKey + ".model";
  const std::string mdef = folder + "/mdef.txt", weights = folder + "/mixture_weights";
  makeFolders(folder);
  if (access(mdef.c_str(), R_OK) != 0) {
    // Converted under a ".made" name and then renamed, so a conversion killed part way never
    // leaves a partial mdef.txt that the check above would take as done.
    const std::string made = mdef + ".made";
    if (!programOutput({tools.mdefConvert, "-text", request.modelFolder + "/mdef", made},
                       kMostToolOutput, kMostToolTime) ||
        rename(made.c_str(), mdef.c_str()) != 0) {
      unlink(made.c_str());
      return std::nullopt;
    }
  }
  if (access(weights.c_str(), R_OK) != 0) {
    // A model that ships its own mixture weights is copied as it is; otherwise they are decoded
    // from its sendump.
    auto own = readSmallFile(request.modelFolder + "/mixture_weights", kMostModelFileBytes);
    if (!own) {
      auto sendump = readSmallFile(request.modelFolder + "/sendump", kMostModelFileBytes);
      auto read = sendump ? readSendump(*sendump) : std::nullopt;
      if (!read) return std::nullopt;
      own = formatMixtureWeights(*read);
    }
    if (!replaceFile(folder, "mixture_weights", *own)) return std::nullopt;
  }
  return folder;
}

// The decoder's names for a word's other pronunciations, "read(2)", are the training tools'
// own notation for something else: each word is written as a plain token.
std::string token(const std::string& word) {
  std::string out = word;
  for (char& c : out) {
    // "read(2)" becomes "read_2_".
    if (c == '(' || c == ')') c = '_';
  }
  return out;
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // The stream's state after writing: false if the file could not be opened or written.
  return static_cast<bool>(out);
}

// The features, control file, transcripts and dictionary of `speech` in `work`.
bool writeTrainingData(const KeptSpeech& speech, const std::string& work) {
  std::filesystem::create_directories(work + "/features");
  std::string control, transcripts;
  std::map<std::string, std::string> dictionary;
  for (std::size_t i = 0; i < speech.utterances.size(); ++i) {
    const SpokenUtterance& utterance = speech.utterances[i];
    const std::string name = "u" + std::to_string(i);
    // The features file: the count of values, then the values.
    std::string features;
    // The count is of float values, not frames: 100 frames write 1300.
    const int32_t count = static_cast<int32_t>(utterance.cepstra.size());
    features.append(reinterpret_cast<const char*>(&count), sizeof count);
    features.append(reinterpret_cast<const char*>(utterance.cepstra.data()),
                    utterance.cepstra.size() * sizeof(float));
    if (!writeText(work + "/features/" + name + ".mfc", features)) return false;
    // The control file lists bare names; the tool finds each file through -cepdir and -cepext.
    control += name + "\n";
    transcripts += "<s>";
    for (const SpokenWord& word : utterance.words) {
      transcripts += " " + token(word.word);
      // A word spelled the same in several utterances keeps the phones seen last.
      dictionary[token(word.word)] = word.phones;
    }
    // A line such as "<s> hello world </s> (u0)".
    transcripts += " </s> (" + name + ")\n";
  }
  std::string words;
  for (const auto& [word, phones] : dictionary) words += word + " " + phones + "\n";
  return writeText(work + "/control", control) && writeText(work + "/transcripts", transcripts) &&
         writeText(work + "/dictionary", words);
}

std::vector<std::string> statisticsArguments(const LearnRequest& request, const LearnTools& tools,
                                             const std::string& model, const std::string& work) {
  auto parameters = featureParameters(request.modelFolder);
  auto parameter = [&](const std::string& name, const std::string& otherwise) {
    auto found = parameters.find(name);
    return found == parameters.end() ? otherwise : found->second;
  };
  // Picks the codebook mapping passed to -ts2cbfn, ".cont." by default.
  const std::string kind = parameter("-model", "cont");
  const std::string& own = request.modelFolder;
  std::vector<std::string> arguments = {
      tools.statistics, "-moddeffn", model + "/mdef.txt", "-ts2cbfn", "." + kind + ".", "-mixwfn",
      model + "/mixture_weights", "-meanfn", own + "/means", "-varfn", own + "/variances",
      "-tmatfn", own + "/transition_matrices", "-dictfn", work + "/dictionary", "-fdictfn",
      own + "/noisedict", "-ctlfn", work + "/control", "-lsnfn", work + "/transcripts", "-cepdir",
      work + "/features", "-cepext", "mfc", "-accumdir", work + "/statistics", "-feat",
      parameter("-feat", "1s_c_d_dd"),
      // Each utterance's own mean: what the decoder's live estimate comes to by its end.
      "-cmn", "current", "-agc", parameter("-agc", "none"), "-varnorm",
      parameter("-varnorm", "no")};
  // Passed only when the model's parameters name one.
  if (parameters.contains("-svspec")) {
    arguments.insert(arguments.end(), {"-svspec", parameters["-svspec"]});
  }
  return arguments;
}

// Holds the folder's lock for as long as it lives, if it could take it.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : file(open((folder + "/learning.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  0600)) {
    // Non-blocking, so a second learner is told at once that the folder is busy instead of
    // waiting; closing the descriptor in the destructor releases the lock.
    taken = file >= 0 && flock(file, LOCK_EX | LOCK_NB) == 0;
  }
  ~FolderLock() {
    if (file >= 0) close(file);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return taken; }

 private:
  int file;
  bool taken = false;
};

constexpr std::string_view kWorkPrefix = "learning-";

// What a learner killed part way left: no other is working while the lock is held.
void removeAbandonedWork(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().starts_with(kWorkPrefix)) {
      std::filesystem::remove_all(entry.path(), error);
    }
  }
}

// Only lowercase hex digits and dots, with no leading dot and no "..", so a key or stem cannot
// name a path outside the store folder.
bool plainName(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef.") == std::string::npos &&
         text.find("..") == std::string::npos && text.front() != '.';
}

}  // namespace

Learned learn(const LearnRequest& request, const LearnTools& tools) {
  makeFolders(request.folder);
  FolderLock lock(request.folder);
  if (!lock.held()) return Learned::busy;
  removeAbandonedWork(request.folder);
  const AdaptationStore store(request.folder, request.modelKey);
  auto streams = modelStreams(request.modelFolder);
  auto speech = store.speech(request.stem);
  // Unreadable model streams, no kept speech, or not yet enough new speech all give notDue.
  if (!streams || !speech ||
      !AdaptationStore::due(*speech, store.transform(request.stem, *streams))) {
    return Learned::notDue;
  }
  auto model = trainingModel(request, tools);
  if (!model) return Learned::failed;
  // mkdtemp fills in the X's; the prefix lets `removeAbandonedWork` find the folder if this
  // process is killed.
  std::string work = request.folder + "/" + std::string(kWorkPrefix) + "XXXXXX";
  if (!mkdtemp(work.data())) return Learned::failed;
  std::optional<MeanTransform> transform;
  std::filesystem::create_directories(work + "/statistics");
  if (writeTrainingData(*speech, work) &&
      programOutput(statisticsArguments(request, tools, *model, work), kMostToolOutput,
                    kMostToolTime)) {
    const std::string solved = work + "/transform";
    auto ran = programOutput({tools.solve, "-meanfn", request.modelFolder + "/means", "-varfn",
                              request.modelFolder + "/variances", "-outmllrfn", solved, "-accumdir",
                              work + "/statistics"},
                             kMostToolOutput, kMostToolTime);
    auto text = ran ? readSmallFile(solved, 1 << 20) : std::nullopt;
    // The solver's output is checked against the model's stream lengths.
    if (text) transform = parseTransform(*text, *streams);
  }
  // The work goes before the transform is kept: once it is there, nothing else is left.
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  // failed covers any tool, write or parse step going wrong; discarded means a transform came out
  // but did not look plausible.
  if (!transform) return Learned::failed;
  if (!plausible(*transform)) return Learned::discarded;
  // Kept with the `keptFrames` it was learned from, so `due` can later tell how much speech has
  // come since.
  if (!store.replaceTransform(request.stem, {request.modelKey, speech->keptFrames, *transform})) {
    return Learned::failed;
  }
  return Learned::learned;
}

std::optional<std::vector<std::size_t>> modelStreams(const std::string& modelFolder) {
  std::ifstream means(modelFolder + "/means", std::ios::binary);
  // Only the first 4096 bytes are read; a shorter file yields whatever `gcount` reports.
  std::string header(4096, '\0');
  means.read(header.data(), static_cast<std::streamsize>(header.size()));
  header.resize(static_cast<std::size_t>(means.gcount()));
  return meansStreamLengths(header);
}

std::vector<std::string> learnArguments(const LearnRequest& request) {
  return {request.folder, request.modelFolder, request.modelKey, request.stem};
}

std::optional<LearnRequest> parseLearnArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() != 4) return std::nullopt;
  LearnRequest request{arguments[0], arguments[1], arguments[2], arguments[3]};
  // Both folders must be absolute, and the stem must begin with the model key and a dot.
  if (request.folder.empty() || request.folder.front() != '/' || request.modelFolder.empty() ||
      request.modelFolder.front() != '/' || !plainName(request.modelKey) ||
      !plainName(request.stem) || !request.stem.starts_with(request.modelKey + ".")) {
    return std::nullopt;
  }
  return request;
}

std::optional<std::string> learnerProgram() {
  std::error_code error;
  // The running executable's own path, so the learner is looked for relative to it.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const auto folder = self.parent_path();
  for (const auto& candidate : {folder / "../lib/quillmate-dictate/quillmate-dictate-learn",
                                folder / "quillmate-dictate-learn"}) {
    // The installed layout is tried before the build layout; the first executable candidate wins.
    if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
  }
  return std::nullopt;
}

bool startLearning(const std::string& program, const LearnRequest& request) {
  // Started in a session of its own: a host that stops the helper's process group does not stop
  // learning, and nothing of the helper's is open in it.
  SpawnSetup setup(std::nullopt, true);
  std::vector<std::string> arguments = learnArguments(request);
  // argv[0] is the program's own path, followed by the request's four arguments.
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // The child's id is not waited on here; only whether the spawn succeeded is returned.
  const bool started = posix_spawn(&child, program.c_str(), &setup.files, &setup.attributes,
                                   argv.data(), environ) == 0;
  return started;
}

}  // namespace quillmate::linux_platform
