// Decodes recordings with Debian's English model alone and with the helper's task model mixed
// in at the given weights, in one process, so that the weight can be chosen on spoken phrases;
// and times each way of loading the model.
//
//   task_decode [--weights W,W,...] FILE.raw...   one line per file and weight:
//                                                 FILE <TAB> WEIGHT <TAB> WORDS
//                                                 (weight "general" is the general model
//                                                 alone); the CPU time of each weight's
//                                                 decoding goes to standard error
//   task_decode --load KIND N                     N loads of one kind (0: general with the whole
//                                                 dictionary, 1: general with the sayable words'
//                                                 entries, 2: both models, the sayable words'):
//                                                 median milliseconds, and the peak resident
//                                                 memory of the process
//
// Recordings are 16 kHz mono 16-bit raw samples, decoded as one utterance each.
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/models/helper_data.h"
#include "platform/linux/recognition/model_load.h"

using namespace quillmate::linux_platform;

namespace {

std::string words(ps_decoder_t* decoder, const std::vector<char>& audio) {
  ps_start_utt(decoder);
  ps_process_raw(decoder, reinterpret_cast<const int16*>(audio.data()),
                 audio.size() / sizeof(int16), FALSE, TRUE);
  ps_end_utt(decoder);
  const char* hypothesis = ps_get_hyp(decoder, nullptr);
  return hypothesis ? hypothesis : "";
}

struct Kind {
  const char* name;
  ModelFiles model;
};

std::vector<Kind> kinds() {
  const std::string debian = std::string(QUILLMATE_MODEL_ROOT) + "/en-us";
  ModelFiles general = ModelFiles::debianLayout(debian);
  ModelFiles mixed = ModelFiles::debianLayout(debian, englishTasksFolder());
  ModelFiles generalSayable = general;
  generalSayable.dictionary = mixed.dictionary;
  return {{"general, whole dictionary", general},
          {"general, sayable words only", generalSayable},
          {"general + tasks, sayable words only", mixed}};
}

int loads(std::size_t which, int count) {
  const std::vector<Kind> all = kinds();
  if (which >= all.size() || count < 1) return 2;
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    auto start = std::chrono::steady_clock::now();
    Decoder decoder = loadDecoder(all[which].model);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (!decoder) return 1;
  }
  std::sort(times.begin(), times.end());
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("| %s | %.0f | %.1f |\n", all[which].name, times[times.size() / 2],
              usage.ru_maxrss / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  err_set_logfp(nullptr);
  std::vector<std::string> weights = {"general", "0.1", "0.2", "0.3", "0.5"};
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--load") && i + 2 < argc) {
      return loads(std::strtoul(argv[i + 1], nullptr, 10), std::atoi(argv[i + 2]));
    }
    if (!std::strcmp(argv[i], "--weights") && i + 1 < argc) {
      weights = {"general"};
      std::stringstream listed(argv[++i]);
      for (std::string weight; std::getline(listed, weight, ',');) weights.push_back(weight);
      continue;
    }
    files.push_back(argv[i]);
  }
  std::vector<std::vector<char>> audio;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    audio.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::vector<Kind> models = kinds();
  for (const std::string& weight : weights) {
    Decoder decoder = weight == "general" ? loadDecoder(models[0].model)
                                          : loadDecoder(models[2].model, std::stof(weight));
    if (!decoder) {
      std::fprintf(stderr, "task_decode: the model did not load\n");
      return 1;
    }
    const std::clock_t start = std::clock();
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::printf("%s\t%s\t%s\n", files[i].c_str(), weight.c_str(),
                  words(decoder.get(), audio[i]).c_str());
    }
    std::fprintf(stderr, "%s: %.2f CPU seconds decoding\n", weight.c_str(),
                 static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return 0;
}
