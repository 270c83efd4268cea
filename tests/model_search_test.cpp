// Where the helper finds the model for a locale: folders installed on the XDG data path, in the
// XDG order, then Debian's model; the first folder found is the model, broken or not.
#include "platform/linux/models/model_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace quillmate::linux_platform {
namespace {

namespace fs = std::filesystem;

// A scratch folder with a home, two data folders and a stand-in for Debian's model root.
class Machine {
 public:
  // Each Machine clears any leftover folder of the same name and then makes its own. The
  // debian/en-us folder exists but is empty, so Debian's model is found by its folder alone.
  Machine() : base(fs::path(::testing::TempDir()) / ("model-search-" + std::to_string(getpid()))) {
    fs::remove_all(base);
    for (const char* folder : {"home", "data1", "data2", "debian/en-us"}) {
      fs::create_directories(base / folder);
    }
  }
  // Each case builds its own Machine, so the folders one case installs are gone before the next
  // case starts.
  ~Machine() { fs::remove_all(base); }

  // Installs a model folder `tag` under `root`'s quillmate-dictate/models.
  void install(const std::string& root, const std::string& tag) {
    // The tag folder gets an acoustic-model folder but no files, so what is found here does not
    // depend on whether it is readable.
    fs::create_directories(base / root / "quillmate-dictate/models" / tag / "acoustic-model");
  }

  // The map is taken by value, so the "@" substitution does not change the row's own map.
  ModelSearch search(std::map<std::string, std::string> environment) {
    for (auto& [name, value] : environment) {
      // Each "@" that starts "@/" is replaced by the scratch path. "@/data1:@/data2" becomes
      // base/data1:base/data2, with both entries rewritten.
      std::size_t at;
      while ((at = value.find("@/")) != std::string::npos) value.replace(at, 1, base.string());
    }
    // The lookup behaves like getenv: nullptr for a name the map lacks. The second argument is
    // Debian's model root under the scratch folder.
    return ModelSearch::fromEnvironment(
        [&environment](const char* name) -> const char* {
          auto found = environment.find(name);
          return found == environment.end() ? nullptr : found->second.c_str();
        },
        (base / "debian").string());
  }

  // Where a found model lives, relative to the scratch folder, or "none".
  std::string where(const std::optional<ModelFiles>& model) {
    if (!model) return "none";
    // A found model is located by its dictionary's folder. An installed folder's dictionary.dict
    // gives "data1/quillmate-dictate/models/fr". Debian's cmudict-en-us.dict gives "debian/en-us".
    return fs::path(model->dictionary).parent_path().lexically_relative(base).string();
  }

  const fs::path base;
};

TEST(ModelSearch, TakesTheFirstFolderInXdgOrderThenDebians) {
  const struct {
    const char* name;
    // Each pair becomes base/root/quillmate-dictate/models/tag. The relative-entries row leaves
    // "home/share" and "data1" without "@", so they stay relative and must be skipped.
    std::vector<std::pair<std::string, std::string>> installed;  // root, tag
    std::map<std::string, std::string> environment;              // "@/x" is the scratch folder's x
    std::string identifier;
    std::string found;
  } cases[] = {
      {"home over the data folders over Debian's",
       {{"home/share", "en-US"}, {"data1", "en-US"}},
       {{"XDG_DATA_HOME", "@/home/share"}, {"XDG_DATA_DIRS", "@/data1:@/data2"}},
       "en_US",
       "home/share/quillmate-dictate/models/en-US"},
      {"the first data folder over the second",
       {{"data1", "fr"}, {"data2", "fr"}},
       {{"XDG_DATA_DIRS", "@/data1:@/data2"}},
       "fr",
       "data1/quillmate-dictate/models/fr"},
      {"a data folder over Debian's",
       {{"data2", "en"}},
       {{"XDG_DATA_DIRS", "@/data1:@/data2"}},
       "en-US",
       "data2/quillmate-dictate/models/en"},
      {"Debian's model last, for US English and English only",
       {},
       {{"XDG_DATA_DIRS", "@/data1"}},
       "en-US",
       "debian/en-us"},
      {"Debian's US English model does not stand in for British English", {}, {}, "en-GB", "none"},
      {"region first, then the language alone",
       {{"data1", "pt"}, {"data1", "pt-BR"}},
       {{"XDG_DATA_DIRS", "@/data1"}},
       "pt_BR.UTF-8",
       "data1/quillmate-dictate/models/pt-BR"},
      {"the language alone serves every region",
       {{"data1", "fr"}},
       {{"XDG_DATA_DIRS", "@/data1"}},
       "fr-CA",
       "data1/quillmate-dictate/models/fr"},
      {"without XDG_DATA_HOME, ~/.local/share",
       {{"home/.local/share", "de"}},
       {{"HOME", "@/home"}, {"XDG_DATA_DIRS", "@/data1"}},
       "de-DE",
       "home/.local/share/quillmate-dictate/models/de"},
      {"relative and empty entries are ignored",
       {{"data2", "es"}},
       {{"XDG_DATA_HOME", "home/share"}, {"HOME", "home"}, {"XDG_DATA_DIRS", ":data1::@/data2"}},
       "es",
       "data2/quillmate-dictate/models/es"},
      {"a malformed identifier finds nothing, not even a folder named like it",
       {{"data1", "en-US/.."}},
       {{"XDG_DATA_DIRS", "@/data1"}},
       "en-US/..",
       "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    for (const auto& [root, tag] : c.installed) machine.install(root, tag);
    // The found model is compared as its folder relative to the scratch folder, or "none".
    EXPECT_EQ(machine.where(machine.search(c.environment).find(c.identifier)), c.found);
  }
}

TEST(ModelSearch, TheDefaultDataFoldersAreUsrLocalShareThenUsrShare) {
  Machine machine;
  // Only HOME is set, so the home root comes from it and the data folders fall back to their
  // defaults. Debian's root is not among `roots`.
  ModelSearch search = machine.search({{"HOME", "/home/someone"}});
  EXPECT_EQ(search.roots,
            (std::vector<std::string>{"/home/someone/.local/share/quillmate-dictate/models",
                                      "/usr/local/share/quillmate-dictate/models",
                                      "/usr/share/quillmate-dictate/models"}));
}

// data2 holds a complete folder for en-US. data1, which is first in XDG_DATA_DIRS, holds an empty
// en-US folder and a dangling link named en.
TEST(ModelSearch, ABrokenFolderIsTheModelAndDoesNotFallThrough) {
  Machine machine;
  machine.install("data2", "en-US");
  // Installed for this locale, but holding nothing the decoder can read.
  fs::create_directories(machine.base / "data1/quillmate-dictate/models/en-US");
  // A dangling link counts as installed too.
  fs::create_directories(machine.base / "data1/quillmate-dictate/models");
  // base/nowhere is never made, so the link leads nowhere.
  fs::create_symlink(machine.base / "nowhere", machine.base / "data1/quillmate-dictate/models/en");
  ModelSearch search = machine.search({{"XDG_DATA_DIRS", "@/data1:@/data2"}});
  for (const char* identifier : {"en-US", "en"}) {
    SCOPED_TRACE(identifier);
    auto model = search.find(identifier);
    ASSERT_TRUE(model);
    // The dictionary's grandparent is data1's models folder, so data1's entry was taken even
    // though data2's is whole.
    EXPECT_EQ(fs::path(model->dictionary).parent_path().parent_path(),
              machine.base / "data1/quillmate-dictate/models");
    // Both identifiers find an entry in data1, and neither entry is readable.
    EXPECT_FALSE(model->readable());
  }
}

// installedLayout names its files by fixed names under the folder, whether they exist or not. Once
// language-model.lm.bin is present, it is named in place of language-model.lm.
TEST(ModelSearch, AnInstalledFolderNamesItsFiles) {
  Machine machine;
  fs::path folder = machine.base / "model";
  fs::create_directories(folder);
  ModelFiles text = ModelFiles::installedLayout(folder.string());
  EXPECT_EQ(text.acousticModel, (folder / "acoustic-model").string());
  EXPECT_EQ(text.languageModel, (folder / "language-model.lm").string());
  EXPECT_EQ(text.dictionary, (folder / "dictionary.dict").string());
  std::ofstream(folder / "language-model.lm.bin") << "x";
  EXPECT_EQ(ModelFiles::installedLayout(folder.string()).languageModel,
            (folder / "language-model.lm.bin").string());
}

}  // namespace
}  // namespace quillmate::linux_platform
