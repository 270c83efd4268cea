// The user's words file: what each kind of line gives, what a damaged or odd file costs
// (nothing), the pronunciations flite's phones become, and the words in the models.
#include "platform/linux/words/user_words.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pocketsphinx.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/recognition/model_load.h"
#include "platform/linux/words/add_words.h"
#include "platform/linux/words/phonemes.h"
#include "platform/linux/words/spoken_parts.h"
#include "platform/linux/written/written_forms.h"

namespace quillmate::linux_platform {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

const std::string kModel = std::string(QUILLMATE_MODEL_ROOT) + "/en-us";

UserWord entry(Words written, Words hint = {}) {
  return UserWord{std::move(written), std::move(hint)};
}

TEST(UserWords, EachKindOfLineGivesItsEntry) {
  struct Row {
    const char* line;
    std::vector<UserWord> entries;
  };
  const std::vector<Row> rows = {
      {"Larchmere", {entry({"Larchmere"})}},
      {"  Quarrington   Lane  ", {entry({"Quarrington", "Lane"})}},
      {"Quarrington\tLane", {entry({"Quarrington", "Lane"})}},
      {"Saoirse = seer sha", {entry({"Saoirse"}, {"seer", "sha"})}},
      {"Saoirse=seer sha # a colleague", {entry({"Saoirse"}, {"seer", "sha"})}},
      {"Saoirse =", {entry({"Saoirse"})}},
      {"H2 OKRs", {entry({"H2", "OKRs"})}},
      {"C# and C++", {entry({"C#", "and", "C++"})}},
      {"O'Brien-Smith Jr.", {entry({"O'Brien-Smith", "Jr."})}},
      {"Zoë Ångström", {entry({"Zoë", "Ångström"})}},
      {"Larchmere\r", {entry({"Larchmere"})}},
      // As people save and paste them: a byte-order mark, typographic apostrophes, Unicode's
      // spaces (non-breaking, thin, ideographic) and accents.
      {"\xEF\xBB\xBFLarchmere\nTerraform", {entry({"Larchmere"}), entry({"Terraform"})}},
      {"Larchmere\r\nTerraform\r\n", {entry({"Larchmere"}), entry({"Terraform"})}},
      {"O\u2019Brien", {entry({"O\u2019Brien"})}},
      {"O\u02BCBrien", {entry({"O\u02BCBrien"})}},
      {"Quarrington\u00A0Lane", {entry({"Quarrington", "Lane"})}},
      {"\u2009Quarrington\u3000Lane\u202F", {entry({"Quarrington", "Lane"})}},
      {"Saoirse\u00A0=\u00A0seer sha", {entry({"Saoirse"}, {"seer", "sha"})}},
      {"Jos\u00E9 N\u00FA\u00F1ez", {entry({"Jos\u00E9", "N\u00FA\u00F1ez"})}},
      // Nothing: comments, blanks, and lines that are not names.
      {"# Larchmere", {}},
      {"", {}},
      {"   \t ", {}},
      {"= seer sha", {}},
      {"word(2)", {}},
      {"Larch/mere", {}},
      {"\xF0\x9F\x98\x80", {}},  // an emoji
      {"Larch\x01mere", {}},     // a control character
      {"Larch\xC3mere", {}},     // not UTF-8
      {"one two three four five six seven", {}},
      {"---", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(parseUserWords(row.line), row.entries) << row.line;
}

TEST(UserWords, AFileKeepsEachPhraseOnceAndSkipsOnlyItsBadLines) {
  const std::string tooLong(kMostLineBytes + 1, 'a');
  const std::string text = "Larchmere\n" + tooLong +
                           "\nlarchmere\nBad\x01Line\nTerraform = tera form\n"
                           "Terraform\nQuarrington Lane\n";
  EXPECT_EQ(parseUserWords(text),
            (std::vector<UserWord>{entry({"Larchmere"}), entry({"Terraform"}, {"tera", "form"}),
                                   entry({"Quarrington", "Lane"})}));
}

TEST(UserWords, AHintedPhraseIsOneWordOfTheRecognizers) {
  EXPECT_EQ(saidWords(entry({"Quarrington", "Lane"})), (Words{"quarrington", "lane"}));
  EXPECT_EQ(saidWords(entry({"H2", "OKRs"}, {"h", "two", "okay", "ares"})), Words{"h2_okrs"});
  EXPECT_EQ(saidWords(entry({"Saoirse"}, {"seer", "sha"})), Words{"saoirse"});
}

TEST(UserWords, TheRecognizerHearsATypedWordWithItsLettersPlain) {
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"Larchmere", "larchmere"},
      {"O\u2019Brien", "o'brien"},
      {"O\u02BCBrien", "o'brien"},
      {"Zo\u00EB", "zoe"},
      {"Jos\u00E9", "jose"},
      {"Bj\u00F6rn", "bjorn"},
      {"\u00C5ngstr\u00F6m", "angstrom"},
      {"Gro\u00DFmann", "grossmann"},
      {"\u0141ukasz", "lukasz"},
      {"S\u00F8ren", "soren"},
      {"\u0418\u0432\u0430\u043D", "\u0418\u0432\u0430\u043D"},  // not Latin: kept, and never said
  };
  for (const auto& [typed, said] : rows) EXPECT_EQ(asSaid(typed), said) << typed;
}

class UserWordsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("user-words-" + std::to_string(getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return folder / name;
  }
  fs::path folder;
};

TEST_F(UserWordsFile, AnythingButAReadableFileGivesNoWords) {
  EXPECT_TRUE(readUserWords((folder / "missing.txt").string()).empty());
  EXPECT_TRUE(readUserWords(folder.string()).empty());  // a folder
  // A pipe with no writer would block a plain open for ever.
  const fs::path pipe = folder / "pipe.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_TRUE(readUserWords(pipe.string()).empty());
  const fs::path unreadable = write("unreadable.txt", "Larchmere\n");
  fs::permissions(unreadable, fs::perms::none);
  // Root reads it anyway.
  if (geteuid() != 0) {
    EXPECT_TRUE(readUserWords(unreadable.string()).empty());
  }
}

TEST_F(UserWordsFile, BinaryOrHugeFilesGiveOnlyTheirGoodLines) {
  std::mt19937 random(7);
  std::string binary(64 * 1024, '\0');
  for (char& byte : binary) byte = static_cast<char>(random());
  EXPECT_LE(readUserWords(write("binary", binary + "\nLarchmere\n").string()).size(), 1u + 20u);
  EXPECT_EQ(readUserWords(write("nul", std::string("Larch\0mere\nTerraform\n", 20)).string()),
            std::vector<UserWord>{entry({"Terraform"})});

  // A file past the bound is read up to the last whole line before it.
  std::string huge;
  for (int line = 0; huge.size() < 4 * kMostUserWordsBytes; ++line) {
    huge += "Name" + std::to_string(line) + "\n";
  }
  const std::vector<UserWord> read = readUserWords(write("huge", huge).string());
  EXPECT_EQ(read.size(), kMostUserWords);
  EXPECT_EQ(read.front(), entry({"Name0"}));
}

TEST(UserWords, TheFileIsInTheUsersConfigFolder) {
  using Env = std::map<std::string, std::string>;
  struct Row {
    Env env;
    std::optional<std::string> file;
  };
  const std::vector<Row> rows = {
      {{{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}, "/c/quillmate-dictate/words.txt"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}}, "/h/.config/quillmate-dictate/words.txt"},
      {{{"HOME", "/h"}}, "/h/.config/quillmate-dictate/words.txt"},
      {{{"HOME", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Row& row : rows) {
    auto variable = [&](const char* name) -> const char* {
      auto found = row.env.find(name);
      return found == row.env.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(userWordsFile(variable), row.file);
  }
}

TEST(Phonemes, FlitePhonesBecomeModelPhones) {
  struct Row {
    Words flite;
    std::optional<std::string> phones;
  };
  const std::vector<Row> rows = {
      {{"s", "ax0", "w", "er1", "s"}, "S AH W ER S"},
      {{"l", "aa1", "r", "ch", "m", "ih1", "r"}, "L AA R CH M IH R"},
      {{"zh", "ae1", "ng"}, "ZH AE NG"},
      {{"pau"}, std::nullopt},  // a pause is not a phone of a word
      {{"k", "x"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(modelPhones(row.flite), row.phones);
}

TEST(Phonemes, FlitesProgramSaysAListAWordAPhrase) {
  // One run for the list gives what a run for each word gives, in the list's order.
  const Words words = {"larchmere", "zoe", "okr", "nasa", "xkcd", "a", "quarrington"};
  const std::vector<Words> together = flitePhones(words);
  ASSERT_EQ(together.size(), words.size());
  for (std::size_t at = 0; at < words.size(); ++at) {
    EXPECT_EQ(together[at], flitePhones({words[at]}).front()) << words[at];
    EXPECT_TRUE(modelPhones(together[at])) << words[at];
  }
  // What is not a plain lower-case word is never given to the program to read.
  const std::vector<Words> refused = flitePhones({"", "-v", "two words", "dr.", "42", "zoe"});
  for (std::size_t at = 0; at + 1 < refused.size(); ++at) EXPECT_TRUE(refused[at].empty()) << at;
  EXPECT_FALSE(refused.back().empty());
}

TEST(Phonemes, AProgramThatFailsOrHangsCostsTheLoadAtMostItsBoundOnce) {
  // A thousand words, which a program that misreads its list would be asked one by one.
  Words words;
  for (int at = 0; at < 1000; ++at) words.push_back("word" + std::string(1, 'a' + at % 26));
  const fs::path folder = fs::path(::testing::TempDir()) / ("t2p-" + std::to_string(getpid()));
  fs::create_directories(folder);
  struct Row {
    const char* what;
    const char* script;
  };
  const std::vector<Row> rows = {
      {"missing", nullptr},
      {"failing", "#!/bin/sh\nexit 1\n"},
      {"hanging", "#!/bin/sh\nexec sleep 60\n"},
      {"saying nothing of use", "#!/bin/sh\necho pau\n"},
  };
  for (const Row& row : rows) {
    const fs::path program = folder / (std::string("t2p-") + row.what[0]);
    if (row.script) {
      std::ofstream(program) << row.script;
      fs::permissions(program, fs::perms::owner_all);
    }
    const auto started = std::chrono::steady_clock::now();
    const std::vector<Words> said = flitePhones(words, program.string());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(said.size(), words.size()) << row.what;
    EXPECT_TRUE(std::all_of(said.begin(), said.end(), [](const Words& w) { return w.empty(); }))
        << row.what;
    // 5 s at most for the hung one; the others' thousand one-word runs take about 2 s.
    EXPECT_LT(took, std::chrono::seconds(15)) << row.what;
  }
  fs::remove_all(folder);
}

TEST(Phonemes, HandCheckedWordsGetTheirPronunciations) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> rows = {
      // Names the dictionary lacks, from flite's letter-to-sound rules.
      {"Larchmere", "L AA R CH M IH R"},
      {"Quarrington", "K W AO R IH NG T AH N"},
      // Names the dictionary has, as it says them.
      {"MacPherson", "M AH K F ER S AH N"},
      {"Nguyen", "N UW Y EH N"},
      // Letters and digits, and capitals the dictionary does not know, said as their parts.
      {"H2", "EY CH T UW"},
      {"B2B", "B IY T UW B IY"},
      {"OKRs", "OW K EY AA R Z"},
      {"A380", "EY TH R IY EY T IY"},
      {"NASA", "N AE S AH"},
      {"AT&T", "EY T IY AH N D T IY"},
      {"HR", "EY CH AA R"},
      {"USA", "Y UW EH S EY"},
      {"SQL", "EH S K Y UW EH L"},
      // Accents are read as the letters under them; the apostrophe as the file has it.
      {"Zo\u00EB", "Z OW IY"},
      {"Jos\u00E9", "HH OW Z EY"},
      {"O\u2019Brien", "OW B R AY IH N"},
      {"O'Brien", "OW B R AY IH N"},
      // Nothing to say.
      {"\u0418\u0432\u0430\u043D", std::nullopt},
      {"--", std::nullopt},
  };
  const Dictionary dictionary = dictionaryFile(kModel + "/cmudict-en-us.dict");
  for (const auto& [word, phones] : rows) EXPECT_EQ(pronounce(word, dictionary), phones) << word;
}

TEST(Phonemes, DigitsAreSaidAsInACode) {
  const std::vector<std::pair<const char*, Words>> rows = {
      {"2", {"two"}},
      {"42", {"forty", "two"}},
      {"17", {"seventeen"}},
      {"07", {"zero", "seven"}},
      {"380", {"three", "eighty"}},
      {"101", {"one", "oh", "one"}},
      {"500", {"five", "hundred"}},
      {"1099", {"ten", "ninety", "nine"}},
      {"2027", {"twenty", "twenty", "seven"}},
      {"2000", {"two", "thousand"}},
      {"1905", {"nineteen", "oh", "five"}},
      {"12345", {"one", "two", "three", "four", "five"}},
  };
  for (const auto& [digits, words] : rows) EXPECT_EQ(digitWords(digits), words) << digits;
}

TEST(Phonemes, EveryWordOfTheAmericanWordListCanBeSaid) {
  // Every 20th word of the American word list, names and all: about 5,000 words.
  std::ifstream list("/usr/share/dict/american-english");
  ASSERT_TRUE(list) << "wamerican is missing";
  Words words;
  std::string word;
  for (int line = 0; std::getline(list, word); ++line) {
    if (line % 20 == 0) words.push_back(word);
  }
  ASSERT_GT(words.size(), 4000u);
  // Made as a words file's are, in one run of flite's program; every phone it gives must be one
  // of the model's, or the word could not be said.
  const std::vector<std::optional<std::string>> phones =
      pronounce(words, dictionaryFile(kModel + "/cmudict-en-us.dict"));
  for (std::size_t at = 0; at < words.size(); ++at) EXPECT_TRUE(phones[at]) << words[at];
}

std::string said(const Decoder& decoder, const std::string& phrase) {
  const fs::path wav =
      fs::path(::testing::TempDir()) / ("user-words-" + std::to_string(getpid()) + ".raw");
  const std::string command = "flite -voice slt -t '" + phrase + "' -o '" + wav.string() +
                              ".wav' && sox '" + wav.string() +
                              ".wav' -t raw -r 16000 -c 1 -b 16 "
                              "-e signed-integer '" +
                              wav.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(wav, std::ios::binary);
  std::vector<char> audio((std::istreambuf_iterator<char>(file)), {});
  fs::remove(wav);
  fs::remove(wav.string() + ".wav");
  ps_start_utt(decoder.get());
  ps_process_raw(decoder.get(), reinterpret_cast<const int16*>(audio.data()),
                 audio.size() / sizeof(int16), FALSE, TRUE);
  ps_end_utt(decoder.get());
  const char* words = ps_get_hyp(decoder.get(), nullptr);
  return words ? words : "";
}

TEST(UserWordsInTheModels, AWordOfTheFileIsHeardAndWrittenAsTheFileSpellsIt) {
  const ModelFiles model = ModelFiles::debianLayout(kModel, QUILLMATE_ENGLISH_TASKS);
  UserSpellings spellings;
  UserWordsToAdd words{
      parseUserWords("Larchmere\nQuarrington Lane\nSaoirse = seer sha\n"
                     "Zzzxq\xE4\xB8\xAD\n")};
  const Decoder with = loadWithUserWords(model, kTaskModelWeight, {}, words, &spellings);
  const Decoder without = loadDecoder(model);
  ASSERT_TRUE(with && without);
  const std::string phrase = "Send the Larchmere invoice today";
  EXPECT_EQ(writtenForms(said(with, phrase), spellings), phrase);
  EXPECT_EQ(said(without, phrase).find("larchmere"), std::string::npos);

  EXPECT_EQ(writtenForms("drive to quarrington lane and quarrington", spellings),
            "Drive to Quarrington Lane and Quarrington");
  EXPECT_EQ(writtenForms("call saoirse", spellings), "Call Saoirse");
  // The hint's words, each as the dictionary says it.
  char* phones = ps_lookup_word(with.get(), "saoirse");
  ASSERT_TRUE(phones);
  EXPECT_STREQ(phones, "S IY R SH AA");
  free(phones);
}

TEST(UserWordsInTheModels, TheGeneralModelAloneLearnsThemToo) {
  UserSpellings spellings;
  UserWordsToAdd words{parseUserWords("Larchmere\nMacPherson\n")};
  const Decoder decoder =
      loadWithUserWords(ModelFiles::debianLayout(kModel), kTaskModelWeight, {}, words, &spellings);
  ASSERT_TRUE(decoder);
  EXPECT_NE(said(decoder, "Send the Larchmere invoice today").find("larchmere"), std::string::npos);
  // A word the model already has is only spelled the user's way.
  EXPECT_EQ(writtenForms("ask macpherson", spellings), "Ask MacPherson");
}

TEST(UserWordsInTheModels, EntriesWithAccentsAndTypographicApostrophesAreWrittenAsTyped) {
  UserSpellings spellings;
  UserWordsToAdd words{parseUserWords("O\u2019Brien\nJos\u00E9 N\u00FA\u00F1ez\nZo\u00EB\n")};
  ASSERT_TRUE(
      loadWithUserWords(ModelFiles::debianLayout(kModel), kTaskModelWeight, {}, words, &spellings));
  EXPECT_EQ(writtenForms("call o'brien", spellings), "Call O\u2019Brien");
  EXPECT_EQ(writtenForms("email jose nunez and zoe", spellings),
            "Email Jos\u00E9 N\u00FA\u00F1ez and Zo\u00EB");
}

TEST(UserWordsInTheModels, TheUsersModelKnowsTheirPhrasesAndTheNamesTheGeneralModelKnows) {
  const Decoder decoder = loadDecoder(ModelFiles::debianLayout(kModel));
  ASSERT_TRUE(decoder);
  cmd_ln_t* config = ps_get_config(decoder.get());
  logmath_t* logmath = ps_get_logmath(decoder.get());
  ngram_model_t* general =
      ngram_model_read(config, (kModel + "/en-us.lm.bin").c_str(), NGRAM_AUTO, logmath);
  ASSERT_TRUE(general);
  const AddedUserWords added =
      addUserWords(decoder.get(), {general},
                   parseUserWords("Marlowe\nHolloway Motors\nHolloway Lane\n"), nullptr);
  ngram_model_free(general);
  // A name the general model already has is the user's all the same.
  EXPECT_EQ(added.words, (Words{"marlowe", "holloway", "motors", "lane"}));
  EXPECT_TRUE(added.unknown.empty());
  ngram_model_t* user = userModel(config, logmath, added);
  ASSERT_TRUE(user);
  // Each word a quarter of the time; after "holloway", one of its two followers.
  const char* motors[] = {"motors"};
  const char* hollowayMotors[] = {"motors", "holloway"};  // the word, then its history
  const int32 alone = ngram_prob(user, motors, 1);
  const int32 after = ngram_prob(user, hollowayMotors, 2);
  EXPECT_NEAR(logmath_exp(logmath, alone), 0.25, 0.01);
  EXPECT_NEAR(logmath_exp(logmath, after), kPhraseFollows / 2, 0.01);
  ngram_model_free(user);
}

TEST(UserWordsInTheModels, AModelRefusedWithTheUsersWordsIsLoadedWithoutThem) {
  const UserWordsToAdd words{parseUserWords("Larchmere\n")};
  std::vector<std::size_t> asked;
  auto refusingWords = [&](const UserWordsToAdd& given, UserSpellings* spelled) {
    asked.push_back(given.words.size());
    if (!given.words.empty()) {
      spelled->add({"larchmere"}, "Larchmere");
      return Decoder();
    }
    return loadDecoder(ModelFiles::debianLayout(kModel));
  };
  UserSpellings spellings;
  EXPECT_TRUE(loadWithOrWithoutUserWords(refusingWords, words, spellings));
  EXPECT_EQ(asked, (std::vector<std::size_t>{1, 0}));
  // Nothing of the words that were refused is written either.
  EXPECT_TRUE(spellings.empty());

  // A model refused without any words is not loaded twice.
  asked.clear();
  auto refusing = [&](const UserWordsToAdd& given, UserSpellings*) {
    asked.push_back(given.words.size());
    return Decoder();
  };
  EXPECT_FALSE(loadWithOrWithoutUserWords(refusing, UserWordsToAdd{}, spellings));
  EXPECT_EQ(asked, std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace quillmate::linux_platform
