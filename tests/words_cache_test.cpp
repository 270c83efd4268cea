// The kept pronunciations of the user's words: the file's form and what a damaged, foreign or
// stale one costs (nothing: it is made again), and a load that reuses, rebuilds and keeps them.
#include "platform/linux/words/words_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/models/model_files.h"
#include "platform/linux/recognition/model_load.h"
#include "platform/linux/written/written_forms.h"

namespace quillmate::linux_platform {
namespace {

namespace fs = std::filesystem;

const Pronunciations kSome = {{"Larchmere", "L AA R CH M IH R"}, {"Zo\u00EB", "Z OW IY"}};

TEST(WordsCache, WhatIsWrittenIsReadBackForItsKeyOnly) {
  const std::string text = formatWordsCache("k1", kSome);
  EXPECT_EQ(parseWordsCache(text, "k1"), kSome);
  EXPECT_EQ(parseWordsCache(formatWordsCache("k1", {}), "k1"), Pronunciations());
  EXPECT_FALSE(parseWordsCache(text, "k2"));  // another file, model or helper
}

TEST(WordsCache, ADamagedFileIsNeverUsed) {
  const std::string good = formatWordsCache("k1", kSome);
  std::string flipped = good;
  flipped[good.find("CH")] = 'X';  // a phone no longer the model's, checksum and all
  std::string edited = good;
  edited[good.find("IY")] = 'Y';  // a phone of the model, but not what was written
  const std::string rows[] = {
      "",
      good.substr(0, good.size() - 1),  // no last line end
      good.substr(0, good.rfind("end ")),
      good.substr(0, good.find("Zo")) + good.substr(good.rfind("end ")),
      flipped,
      edited,
      std::string("\0", 1) + good,
      good + "Larchmere\tL AA R CH M IH R\n",
      "quillmate-dictate pronunciations 2\n" + good.substr(good.find('\n') + 1),
  };
  for (const std::string& text : rows) EXPECT_FALSE(parseWordsCache(text, "k1")) << text;
  // A file that is whole but holds what no pronunciation could.
  EXPECT_FALSE(parseWordsCache(formatWordsCache("k1", {{"Larch", "L AA R CH pau"}}), "k1"));
  EXPECT_FALSE(parseWordsCache(formatWordsCache("k1", {{"Lar ch", "L AA R CH"}}), "k1"));
}

TEST(WordsCache, TheKeyChangesWithTheFileTheModelAndNothingElse) {
  const std::string key = wordsCacheKey("Larchmere\n", "model-a");
  EXPECT_EQ(wordsCacheKey("Larchmere\n", "model-a"), key);
  EXPECT_NE(wordsCacheKey("Larchmere\nZo\u00EB\n", "model-a"), key);
  EXPECT_NE(wordsCacheKey("Larchmere\n", "model-b"), key);
}

TEST(WordsCache, ASourceUsesWhatWasKeptAndSaysWhenTheFileIsStale) {
  const Dictionary noWords = noDictionary();
  // A kept pronunciation is used as it is, even where the rules would say it otherwise.
  PronunciationSource kept(Pronunciations{{"Larchmere", "L AA R CH M IY R"}});
  EXPECT_EQ(kept.of("Larchmere", noWords), "L AA R CH M IY R");
  EXPECT_FALSE(kept.changed());

  PronunciationSource more(Pronunciations{{"Larchmere", "L AA R CH M IY R"}});
  EXPECT_EQ(more.of("Zo\u00EB", noWords), "Z OW IY");
  EXPECT_TRUE(more.changed());  // one made

  PronunciationSource fewer(Pronunciations{{"Larchmere", "L AA R CH M IY R"}, {"Gone", "G AO N"}});
  fewer.of("Larchmere", noWords);
  EXPECT_TRUE(fewer.changed());  // one no longer in the file
  EXPECT_EQ(fewer.toKeep(), (Pronunciations{{"Larchmere", "L AA R CH M IY R"}}));

  PronunciationSource unsayable;
  EXPECT_FALSE(unsayable.of("\u0418\u0432\u0430\u043D", noWords));
  EXPECT_FALSE(unsayable.changed());  // nothing worth keeping

  // Prepared together, made once: what `of` gives is what was prepared, and counts as made.
  PronunciationSource prepared(Pronunciations{{"Larchmere", "L AA R CH M IY R"}});
  prepared.prepare({"Larchmere", "Zo\u00EB", "H2"}, noWords);
  EXPECT_EQ(prepared.of("Larchmere", noWords), "L AA R CH M IY R");
  EXPECT_EQ(prepared.of("Zo\u00EB", noWords), "Z OW IY");
  EXPECT_EQ(prepared.of("H2", noWords), "EY CH T UW");
  EXPECT_TRUE(prepared.changed());
}

class KeptPronunciations : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("words-cache-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "config");
    files = {(folder / "config" / "words.txt").string(), (folder / "cache").string()};
    cache = folder / "cache" / kWordsCacheName;
  }
  void TearDown() override { fs::remove_all(folder); }

  void writeWords(const std::string& text) { std::ofstream(files.file) << text; }

  // Loads as the helper does and waits for the load and for what it keeps.
  std::shared_ptr<const UserSpellings> load() {
    auto started = ModelLoad::start(model, files);
    for (int i = 0; i < 600 && !started->decoderOrWake([] {}); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(started->decoderOrWake([] {}).value_or(nullptr));
    // The file is kept after the load is done: give it generous time.
    for (int i = 0; i < 100 && !fs::exists(cache); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return started->spellings();
  }

  std::string kept() {
    std::ifstream in(cache);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ino_t inode() {
    struct stat status {};
    return stat(cache.c_str(), &status) == 0 ? status.st_ino : 0;
  }

  const ModelFiles model = ModelFiles::debianLayout(std::string(QUILLMATE_MODEL_ROOT) + "/en-us");
  fs::path folder, cache;
  UserWordsFiles files;
};

TEST_F(KeptPronunciations, KeptAtTheFirstLoadReusedAfterRebuiltWhenTheFileChanges) {
  writeWords("Larchmere\nZo\u00EB\n");
  EXPECT_EQ(writtenForms("call larchmere", *load()), "Call Larchmere");
  const std::string first = kept();
  ASSERT_TRUE(parseWordsCache(first, wordsCacheKey("Larchmere\nZo\u00EB\n", modelKey(model))));
  EXPECT_NE(first.find("Larchmere\tL AA R CH M IH R\n"), std::string::npos);
  // The dictionary's own words need nothing made.
  EXPECT_EQ(first.find("Zo"), std::string::npos);

  // Nothing changed: used as it is, not written again.
  const ino_t before = inode();
  EXPECT_EQ(writtenForms("call larchmere", *load()), "Call Larchmere");
  EXPECT_EQ(inode(), before);

  // The file changed: made again for it.
  writeWords("Larchmere\nQuarrington\n");
  EXPECT_EQ(writtenForms("call quarrington", *load()), "Call Quarrington");
  EXPECT_NE(kept().find("Quarrington\t"), std::string::npos);
}

TEST_F(KeptPronunciations, ADamagedOrForeignFileCostsNothing) {
  writeWords("Larchmere\n");
  for (const std::string& damage :
       {std::string("garbage\n"), formatWordsCache("another key", {{"Larchmere", "B IY"}})}) {
    fs::create_directories(cache.parent_path());
    std::ofstream(cache) << damage;
    EXPECT_EQ(writtenForms("call larchmere", *load()), "Call Larchmere");
    EXPECT_NE(kept().find("Larchmere\tL AA R CH M IH R\n"), std::string::npos);
  }
  // A folder in the file's place: nothing kept, and the words still come.
  fs::remove(cache);
  fs::create_directories(cache);
  EXPECT_EQ(writtenForms("call larchmere", *load()), "Call Larchmere");
}

}  // namespace
}  // namespace quillmate::linux_platform
