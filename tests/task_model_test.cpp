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
#include <string>
#include <vector>

#include "platform/linux/models/model_load.h"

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

TEST_F(TaskModel, SpeechFarFromTasksComesOutAsBefore) {
  ASSERT_TRUE(*general && *mixed);
  for (const std::string recording :
       {"goforward.raw", "librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
        "librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
        "librivox/sense_and_sensibility_01_austen_64kb-0930.wav"}) {
    SCOPED_TRACE(recording);
    const std::vector<char> audio = samples(kTestData + recording);
    ASSERT_FALSE(audio.empty());
    const std::string before = decoded(*general, audio);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(decoded(*mixed, audio), before);
  }
}

}  // namespace
}  // namespace quillmate::linux_platform
