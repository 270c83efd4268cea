// Which acoustic-model folders the decoder's library can be given: every layout it loads, and
// none that would make it end the process.
#include "platform/linux/models/model_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quillmate::linux_platform {
namespace {

namespace fs = std::filesystem;

// How each name of a layout is there: a file, a folder in its place, or a link to nowhere.
enum class As { file, folder, danglingLink };

// One case for acousticModelProblem: the entries made in an empty folder, and the reason it is
// expected to give.
struct Layout {
  const char* name;
  std::vector<std::pair<std::string, As>> entries;
  const char* problem;  // the first reason it cannot be loaded; "" when it can
};

constexpr const char* kLoads = "";

// Makes every name a plain file. The names are taken by value so each one can be moved into its
// pair.
std::vector<std::pair<std::string, As>> files(std::vector<std::string> names) {
  std::vector<std::pair<std::string, As>> entries;
  for (auto& name : names) entries.emplace_back(std::move(name), As::file);
  return entries;
}

// Takes the entries by value and returns a longer copy, so `core` and `debian` can be extended in
// each row without changing them. Nesting two calls adds two entries.
std::vector<std::pair<std::string, As>> with(std::vector<std::pair<std::string, As>> entries,
                                             std::string name, As as) {
  entries.emplace_back(std::move(name), as);
  return entries;
}

TEST(ModelFiles, AcceptsEveryAcousticModelLayoutTheLibraryLoadsAndNamesWhyNot) {
  // The four files every layout needs. On their own they lack any source of mixture weights, as
  // the row "neither sendump nor mixture_weights" expects.
  const auto core = files({"mdef", "means", "variances", "transition_matrices"});
  // The core files plus sendump, feat.params and noisedict.
  const auto debian = files(
      {"mdef", "means", "variances", "transition_matrices", "sendump", "feat.params", "noisedict"});
  const Layout layouts[] = {
      {"Debian's", debian, kLoads},
      {"mixture_weights instead of sendump", with(core, "mixture_weights", As::file), kLoads},
      {"both sources of mixture weights",
       with(with(core, "sendump", As::file), "mixture_weights", As::file), kLoads},
      {"no feat.params or noisedict", with(core, "sendump", As::file), kLoads},
      {"every optional file",
       with(with(debian, "feature_transform", As::file), "mixture_weights", As::file), kLoads},
      {"senmgau beside mixture_weights",
       with(with(core, "mixture_weights", As::file), "senmgau", As::file), kLoads},
      {"neither sendump nor mixture_weights", core, "neither sendump nor mixture_weights"},
      {"mdef missing", files({"means", "variances", "transition_matrices", "sendump"}),
       "mdef: not a readable file"},
      {"means missing", files({"mdef", "variances", "transition_matrices", "sendump"}),
       "means: not a readable file"},
      {"variances missing", files({"mdef", "means", "transition_matrices", "sendump"}),
       "variances: not a readable file"},
      {"transition_matrices missing", files({"mdef", "means", "variances", "sendump"}),
       "transition_matrices: not a readable file"},
      {"a required file that is a folder",
       with(files({"means", "variances", "transition_matrices", "sendump"}), "mdef", As::folder),
       "mdef: not a readable file"},
      {"noisedict a folder", with(with(core, "sendump", As::file), "noisedict", As::folder),
       "noisedict: not a readable file"},
      {"feat.params a folder", with(with(core, "sendump", As::file), "feat.params", As::folder),
       "feat.params: not a readable file"},
      {"feature_transform a folder",
       with(with(core, "sendump", As::file), "feature_transform", As::folder),
       "feature_transform: not a readable file"},
      {"senmgau a folder", with(with(core, "mixture_weights", As::file), "senmgau", As::folder),
       "senmgau: not a readable file"},
      {"an optional file that is a link to nowhere",
       with(with(core, "sendump", As::file), "noisedict", As::danglingLink),
       "noisedict: not a readable file"},
      {"sendump a folder beside good mixture weights",
       with(with(core, "mixture_weights", As::file), "sendump", As::folder),
       "sendump: not a readable file"},
      {"senmgau without mixture_weights, which it alone reads",
       with(with(core, "sendump", As::file), "senmgau", As::file),
       "senmgau without mixture_weights, the only weights it reads"},
  };
  // The process id keeps runs of the test binary that share one TempDir from using the same
  // folder.
  const fs::path base =
      fs::path(::testing::TempDir()) / ("model-files-" + std::to_string(getpid()));
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    // Emptied and made again for each row, so no entry from the row before, or from an earlier
    // run, is left behind.
    fs::remove_all(base);
    fs::create_directories(base);
    for (const auto& [name, as] : layout.entries) {
      // A file holds a single byte. These rows therefore pass only if acousticModelProblem judges
      // the acoustic files by their presence and type, not by their contents.
      if (as == As::file) std::ofstream(base / name) << "x";
      if (as == As::folder) fs::create_directory(base / name);
      // The link points at base/nowhere, which is never created, so it dangles.
      if (as == As::danglingLink) fs::create_symlink(base / "nowhere", base / name);
    }
    EXPECT_EQ(acousticModelProblem(base.string()).value_or(kLoads), std::string(layout.problem));
  }
  // EXPECT_EQ does not stop the test when it fails, so this cleanup still runs after a failing
  // row.
  fs::remove_all(base);
}

// The language model and the dictionary, with Debian's acoustic model: each reason names the file.
TEST(ModelFiles, NamesTheLanguageModelOrDictionaryThatCannotBeGiven) {
  const fs::path base = fs::path(::testing::TempDir()) / ("model-lm-" + std::to_string(getpid()));
  // The smallest whole text model: a header line, one unigram and the end marker. The cuts below
  // drop the last 8 characters ("\n\n\\end\\\n") or the first 7 (the "\\data\\\n" header).
  const std::string arpa = "\\data\\\nngram 1=1\n\n\\1-grams:\n-1 a\n\n\\end\\\n";
  const struct {
    const char* name;
    const char* file;  // the language model's name
    std::string contents;
    // Whether dictionary.dict is written. Only the last row leaves it out.
    bool dictionary;
    std::string problem;  // after the folder and a slash; "" when it loads
  } cases[] = {
      {"a binary model that ends with a NUL", "language-model.lm.bin", std::string("x\0", 2), true,
       ""},
      {"a binary model cut short", "language-model.lm.bin", "xy", true,
       "language-model.lm.bin: not a whole language model"},
      {"a whole text model", "language-model.lm", arpa, true, ""},
      {"a text model cut short", "language-model.lm", arpa.substr(0, arpa.size() - 8), true,
       "language-model.lm: not a whole language model"},
      {"a text model without its header", "language-model.lm", arpa.substr(7), true,
       "language-model.lm: not a whole language model"},
      {"no dictionary", "language-model.lm", arpa, false, "dictionary.dict: not a readable file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base);
    fs::create_directories(base);
    // The acoustic model is a link to the installed English model, so only the language model and
    // the dictionary change from row to row.
    fs::create_directory_symlink(std::string(QUILLMATE_MODEL_ROOT) + "/en-us/en-us",
                                 base / "acoustic-model");
    // Opened in binary mode so that the NUL and every other byte are written as given.
    std::ofstream(base / c.file, std::ios::binary) << c.contents;
    // A pronunciation for "a", the one word of the text model.
    if (c.dictionary) std::ofstream(base / "dictionary.dict") << "a AH\n";
    const ModelFiles model = ModelFiles::installedLayout(base.string());
    // firstProblem gives the full path before the reason, so the expected value is built from the
    // folder, a slash and the row's problem.
    EXPECT_EQ(model.firstProblem().value_or(""),
              c.problem.empty() ? "" : base.string() + "/" + c.problem);
  }
  fs::remove_all(base);
}

// A task model beside the language model: absent, in either form, or damaged as a language model
// can be, with Debian's acoustic model and a whole general model.
TEST(ModelFiles, TakesATaskModelInEitherFormAndNamesADamagedOne) {
  const fs::path base = fs::path(::testing::TempDir()) / ("model-task-" + std::to_string(getpid()));
  const std::string arpa = "\\data\\\nngram 1=1\n\n\\1-grams:\n-1 a\n\n\\end\\\n";
  // Two bytes ending in NUL. This is the form that loads as a binary model in the test above.
  const std::string binary("x\0", 2);
  // In the "both forms" row the text file holds only "x", which is not a whole model. The row
  // expects no problem, so it passes only if the binary file is taken and the text one is left
  // unread.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> task;  // file name, contents ("/": a folder)
    const char* taken;    // the task model's file name; "" for none
    std::string problem;  // after the folder and a slash; "" when it loads
  } cases[] = {
      {"none", {}, "", ""},
      {"binary", {{"task-language-model.lm.bin", binary}}, "task-language-model.lm.bin", ""},
      {"text", {{"task-language-model.lm", arpa}}, "task-language-model.lm", ""},
      {"both forms: the binary one",
       {{"task-language-model.lm", "x"}, {"task-language-model.lm.bin", binary}},
       "task-language-model.lm.bin",
       ""},
      {"binary cut short",
       {{"task-language-model.lm.bin", "xy"}},
       "task-language-model.lm.bin",
       "task-language-model.lm.bin: not a whole language model"},
      {"text cut short",
       {{"task-language-model.lm", arpa.substr(0, arpa.size() - 8)}},
       "task-language-model.lm",
       "task-language-model.lm: not a whole language model"},
      {"empty",
       {{"task-language-model.lm.bin", ""}},
       "task-language-model.lm.bin",
       "task-language-model.lm.bin: not a whole language model"},
      {"a folder",
       {{"task-language-model.lm.bin", "/"}},
       "task-language-model.lm.bin",
       "task-language-model.lm.bin: not a readable file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base);
    fs::create_directories(base);
    fs::create_directory_symlink(std::string(QUILLMATE_MODEL_ROOT) + "/en-us/en-us",
                                 base / "acoustic-model");
    std::ofstream(base / "language-model.lm") << arpa;
    std::ofstream(base / "dictionary.dict") << "a AH\n";
    for (const auto& [name, contents] : c.task) {
      // Contents of "/" make a folder in place of the file, as the row "a folder" needs.
      if (contents == "/") {
        fs::create_directory(base / name);
      } else {
        std::ofstream(base / name, std::ios::binary) << contents;
      }
    }
    const ModelFiles model = ModelFiles::installedLayout(base.string());
    // An absent task model maps to the folder and a slash. That equals the expected path when
    // `taken` is "".
    EXPECT_EQ(model.taskLanguageModel.value_or(base.string() + "/"), base.string() + "/" + c.taken);
    EXPECT_EQ(model.firstProblem().value_or(""),
              c.problem.empty() ? "" : base.string() + "/" + c.problem);
  }
  fs::remove_all(base);
}

// Debian's English model takes the helper's own task folder when it is installed, and its
// dictionary with it.
TEST(ModelFiles, DebiansModelTakesTheHelpersTaskFolderWhenInstalled) {
  // Removed first, so the first call sees no task folder.
  const fs::path tasks = fs::path(::testing::TempDir()) / ("tasks-" + std::to_string(getpid()));
  fs::remove_all(tasks);
  const ModelFiles without = ModelFiles::debianLayout("/debian/en-us", tasks.string());
  EXPECT_FALSE(without.taskLanguageModel);
  EXPECT_EQ(without.dictionary, "/debian/en-us/cmudict-en-us.dict");
  EXPECT_FALSE(ModelFiles::debianLayout("/debian/en-us").taskLanguageModel);
  // The folder holds no files here. Only its existence moves the task model and the dictionary
  // into it, while the general language model stays Debian's.
  fs::create_directories(tasks);
  const ModelFiles with = ModelFiles::debianLayout("/debian/en-us", tasks.string());
  EXPECT_EQ(with.taskLanguageModel.value_or(""), (tasks / "task-language-model.lm.bin").string());
  EXPECT_EQ(with.dictionary, (tasks / "dictionary.dict").string());
  EXPECT_EQ(with.languageModel, "/debian/en-us/en-us.lm.bin");
  fs::remove_all(tasks);
}

}  // namespace
}  // namespace quillmate::linux_platform
