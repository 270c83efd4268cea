// The files of one speech model, where each layout keeps them, and whether the decoder's
// library can be given them.
#pragma once

#include <optional>
#include <string>

namespace quillmate::linux_platform {

struct ModelFiles {
  std::string acousticModel;  // a folder
  std::string languageModel;
  std::string dictionary;
  // A model of what tasks sound like, mixed with the general language model when present.
  std::optional<std::string> taskLanguageModel;

  // The layout of Debian's pocketsphinx models: `en-us/`, `en-us.lm.bin` and
  // `cmudict-en-us.dict` in one folder. With the helper's own English task folder, its
  // `task-language-model.lm.bin` is mixed in and its `dictionary.dict`, which holds the
  // pronunciations of just the words the two models can say, replaces Debian's.
  static ModelFiles debianLayout(const std::string& folder,
                                 const std::optional<std::string>& englishTasks = std::nullopt);
  // The layout of a model folder installed for the helper: `acoustic-model/`, a binary
  // `language-model.lm.bin` or else a text ARPA `language-model.lm`, and `dictionary.dict`;
  // and, when present, a task model in `task-language-model.lm.bin` or else
  // `task-language-model.lm`.
  static ModelFiles installedLayout(const std::string& folder);

  // The first reason the decoder's library cannot be given these files, naming the file, or
  // none. Every file the decoder will read must be a readable regular file (after links are
  // followed): the acoustic model's required files, at least one source of mixture weights,
  // each optional file that is present, the language models and the dictionary; and each
  // language model must be whole.
  std::optional<std::string> firstProblem() const;
  bool readable() const { return !firstProblem(); }
};

// What identifies an acoustic model's features: the folder it is in, links resolved, and the
// size and time of the files that define them. A model replaced in place gets another key; a
// folder with no model in it gets the key of none.
std::string modelKey(const std::string& acousticFolder);
inline std::string modelKey(const ModelFiles& model) { return modelKey(model.acousticModel); }
// The acoustic model's folder with links resolved; as given when it cannot be.
std::string resolvedFolder(const std::string& folder);

// The language model at `path` is not cut short: a binary one ends with its vocabulary's last
// NUL, a text (ARPA) one, named `.lm`, runs from "\data\" to "\end\". Reads a few kilobytes
// at most.
bool languageModelIsWhole(const std::string& path);

// Which files of an acoustic model folder the decoder reads. The library takes each file from
// the folder when a file of that name is there: the four below always; its mixture weights from
// `sendump` when present, else from `mixture_weights`; and the optional ones only when present.
// The general multi-stream computation that `senmgau` selects reads only `mixture_weights`.
// Gives the first reason the folder cannot be loaded, naming the file, or none.
std::optional<std::string> acousticModelProblem(const std::string& folder);

// Anything at the path, even a link that leads nowhere: the user put it there to be used.
bool pathPresent(const std::string& path);

}  // namespace quillmate::linux_platform
