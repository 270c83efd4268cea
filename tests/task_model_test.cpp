// The English task model mixed with Debian's general model: task phrases that the general model
// alone mishears come out right, and speech far from tasks comes out as it did before.
#include <gtest/gtest.h>
#include <pocketsphinx.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/recognition/model_load.h"

namespace quillmate::linux_platform {
namespace {

namespace fs = std::filesystem;

const std::string kDebian = std::string(QUILLMATE_MODEL_ROOT) + "/en-us";
const std::string kTestData = "/usr/share/pocketsphinx/test/data/";

// 16 kHz mono 16-bit samples: a raw file as it is, a WAV file from its data chunk on.
std::vector<char> samples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0) {
    const std::string data = "data";
    auto chunk = std::search(bytes.begin(), bytes.end(), data.begin(), data.end());
    if (chunk == bytes.end() || bytes.end() - chunk < 8) return {};
    bytes.erase(bytes.begin(), chunk + 8);
  }
  return bytes;
}

// A phrase said by flite's "slt" voice, which speaks at 16 kHz.
std::vector<char> spoken(const std::string& phrase) {
  const fs::path wav =
      fs::path(::testing::TempDir()) / ("task-phrase-" + std::to_string(getpid()) + ".wav");
  const std::string command = "flite -voice slt -t '" + phrase + "' -o '" + wav.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<char> audio = samples(wav.string());
  fs::remove(wav);
  return audio;
}

std::string decoded(const Decoder& decoder, const std::vector<char>& audio) {
  ps_start_utt(decoder.get());
  ps_process_raw(decoder.get(), reinterpret_cast<const int16*>(audio.data()),
                 audio.size() / sizeof(int16), FALSE, TRUE);
  ps_end_utt(decoder.get());
  const char* words = ps_get_hyp(decoder.get(), nullptr);
  return words ? words : "";
}

class TaskModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    general = new Decoder(loadDecoder(ModelFiles::debianLayout(kDebian)));
    mixed = new Decoder(loadDecoder(ModelFiles::debianLayout(kDebian, QUILLMATE_ENGLISH_TASKS)));
  }
  static void TearDownTestSuite() {
    delete general;
    delete mixed;
  }
  static Decoder* general;
  static Decoder* mixed;
};

Decoder* TaskModel::general = nullptr;
Decoder* TaskModel::mixed = nullptr;

TEST_F(TaskModel, TaskPhrasesTheGeneralModelMishearsComeOutRight) {
  // From the development set, said by a voice whose phrases the general model got wrong.
  ASSERT_TRUE(*general && *mixed);
  for (const std::string phrase :
       {"renew the zoom license", "ask priya for the meeting notes",
        "send the invoice to acme by friday", "file the quarterly taxes"}) {
    SCOPED_TRACE(phrase);
    const std::vector<char> audio = spoken(phrase);
    ASSERT_FALSE(audio.empty());
    EXPECT_NE(decoded(*general, audio), phrase);
    EXPECT_EQ(decoded(*mixed, audio), phrase);
  }
}

// Word substitutions, deletions and insertions between two texts of lower-case words.
std::size_t wordErrors(const std::string& reference, const std::string& heard) {
  auto split = [](const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
  };
  const auto ref = split(reference), hyp = split(heard);
  std::vector<std::size_t> row(hyp.size() + 1);
  for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      const std::size_t next =
          std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[hyp.size()];
}

// The task model is mixed in for short tasks, at a share that may cost read speech far from
// tasks a little: at most 3 points of word errors over these recordings together.
TEST_F(TaskModel, SpeechFarFromTasksLosesAtMostThreePoints) {
  ASSERT_TRUE(*general && *mixed);
  const std::pair<const char*, const char*> recordings[] = {
      {"goforward.raw", "go forward ten meters"},
      {"librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
       "and mister john dashwood had then leisure to consider how much there might be prudently "
       "in his power to do for them"},
      {"librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
       "he was not an ill disposed young man"},
      {"librivox/sense_and_sensibility_01_austen_64kb-0890.wav",
       "unless to be rather cold hearted and rather selfish is to be ill disposed"},
      {"librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
       "had he married a more amiable woman he might have been made still more respectable "
       "than he was"},
      {"librivox/sense_and_sensibility_01_austen_64kb-0930.wav",
       "he might even have been made amiable himself"},
  };
  std::size_t words = 0, before = 0, after = 0;
  for (const auto& [recording, said] : recordings) {
    SCOPED_TRACE(recording);
    const std::vector<char> audio = samples(kTestData + recording);
    ASSERT_FALSE(audio.empty());
    const std::string alone = decoded(*general, audio), together = decoded(*mixed, audio);
    EXPECT_FALSE(alone.empty());
    words += wordErrors(said, "");
    before += wordErrors(said, alone);
    after += wordErrors(said, together);
  }
  EXPECT_LE(100.0 * after / words, 100.0 * before / words + 3.0)
      << after << " errors mixed, " << before << " alone, in " << words << " words";
}

}  // namespace
}  // namespace quillmate::linux_platform
