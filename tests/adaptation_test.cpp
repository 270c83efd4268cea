// What the helper learns of its user: the model's weights as the training tools read them, the
// transforms it will and will not apply, and the speech it keeps to learn from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pocketsphinx.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/linux/adaptation/adaptation_store.h"
#include "platform/linux/adaptation/dictation_speech.h"
#include "platform/linux/adaptation/kept_speech.h"
#include "platform/linux/adaptation/learning.h"
#include "platform/linux/adaptation/mixture_weights.h"
#include "platform/linux/adaptation/transform.h"
#include "platform/linux/state/kept_files.h"
#include "platform/linux/words/program_output.h"

namespace quillmate::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The English model's folder under the build's model root; tests that need its files skip when
// they are absent.
const std::string kModelFolder = std::string(QUILLMATE_MODEL_ROOT) + "/en-us/en-us";
// The model key the kept files are bound to; tests swap in "fedcba9876543210" to stand for another
// model, which must read none of them.
const char* const kKey = "0123456789abcdef";
// Three streams of thirteen, the shape solvedText writes and the English model's means must have.
const std::vector<std::size_t> kStreams = {13, 13, 13};

// A scratch folder made by mkdtemp, which fills in the XXXXXX, and removed with everything in it
// when the Folder goes out of scope.
struct Folder {
  Folder() {
    char pattern[] = "/tmp/quillmate-adapt-XXXXXX";
    root = mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(root); }
  void put(const std::string& name, const std::string& text) const {
    // The stream is a temporary, so the file is closed and complete by the end of the statement,
    // before any tool reads it.
    std::ofstream(root + "/" + name, std::ios::binary) << text;
  }
  std::string root;
};

// The whole file as bytes; a file that cannot be opened reads as empty, which the model tests take
// to mean the model is not installed.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A model of two phones, three states each: six senones, each with three streams of four
// densities, whose weights are made up.
MixtureWeights smallModelWeights() {
  // Six senones, three features, four densities; values run senone by senone, then feature, then
  // density, so weight (s, f, d) sits at (s * 3 + f) * 4 + d.
  MixtureWeights weights{6, 3, 4, {}};
  for (uint32_t s = 0; s < 6; ++s) {
    for (uint32_t f = 0; f < 3; ++f) {
      // Each row varies with senone and stream so that a misordered read would not match, and is
      // divided by its total to sum to 1: for s = 0, f = 0 the total is 0.77 and the first weight
      // 0.05 / 0.77, about 0.065.
      const float row[4] = {0.05f + 0.1f * s, 0.3f, 0.02f + 0.05f * f, 0.4f};
      const float total = row[0] + row[1] + row[2] + row[3];
      for (float value : row) weights.values.push_back(value / total);
    }
  }
  return weights;
}

// Model definition for the tool: two base phones, no triphones, six tied states; SIL holds states
// 0 to 2 with matrix 0, AA states 3 to 5 with matrix 1, each row ending in N.
constexpr const char* kSmallMdef =
    "0.3\n2 n_base\n0 n_tri\n8 n_state_map\n6 n_tied_state\n6 n_tied_ci_state\n2 n_tied_tmat\n"
    "#\n# Columns definitions\n#base lft  rt p attrib tmat      ... state id's ...\n"
    "SIL\t-\t-\t-\tfiller\t0\t0\t1\t2\tN\nAA\t-\t-\t-\tn/a\t1\t3\t4\t5\tN\n";

TEST(MixtureWeights, ASmallModelsWeightsComeBackThroughTheTrainingToolsSendump) {
  const std::string tool = "/usr/lib/sphinxtrain/mk_s2sendump";
  // Skips rather than fails where the tool is not executable.
  if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "sphinxtrain is not installed";
  Folder folder;
  const MixtureWeights weights = smallModelWeights();
  folder.put("mdef.txt", kSmallMdef);
  folder.put("mixture_weights", formatMixtureWeights(weights));
  // The tool must run and write its sendump before it is read back.
  ASSERT_TRUE(programOutput(
      {tool, "-moddeffn", folder.root + "/mdef.txt", "-mixwfn", folder.root + "/mixture_weights",
       "-sendumpfn", folder.root + "/sendump", "-pocketsphinx", "yes"},
      1 << 20, 30s));
  auto back = readSendump(fileText(folder.root + "/sendump"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->senones, 6u);
  EXPECT_EQ(back->features, 3u);
  EXPECT_EQ(back->densities, 4u);
  ASSERT_EQ(back->values.size(), weights.values.size());
  // An 8-bit score keeps a weight to within a tenth of itself.
  for (std::size_t i = 0; i < weights.values.size(); ++i) {
    // A ratio rather than a difference, so the smallest weights (about 0.026 here) meet the same
    // bound as the largest.
    EXPECT_NEAR(back->values[i] / weights.values[i], 1.0, 0.1) << "weight " << i;
  }
}

TEST(MixtureWeights, TheModelsOwnSendumpIsReadDensityBySenone) {
  const std::string bytes = fileText(kModelFolder + "/sendump");
  if (bytes.empty()) GTEST_SKIP() << "Debian's English model is not installed";
  auto weights = readSendump(bytes);
  ASSERT_TRUE(weights);
  ASSERT_EQ(weights->features, 3u);
  const std::size_t n = weights->densities, senones = weights->senones;
  // The scores take one byte for every stream, density and senone, 3 * n * senones in all, at the
  // end of the file; everything before them is header.
  const std::size_t scores = bytes.size() - 3 * n * senones;
  // The first, middle and last senone, so a read that drifts along the file would show at one of
  // them.
  for (std::size_t s : {std::size_t{0}, senones / 2, senones - 1}) {
    for (std::size_t f = 0; f < 3; ++f) {
      const float* row = &weights->values[(s * 3 + f) * n];
      double total = 0;
      for (std::size_t d = 0; d < n; ++d) total += row[d];
      EXPECT_NEAR(total, 1.0, 1e-4);
      // The file stores a feature's scores density by density, each for every senone; the
      // smallest score is the largest weight.
      std::size_t best = 0, smallest = 0;
      for (std::size_t d = 0; d < n; ++d) {
        if (row[d] > row[best]) best = d;
        const auto score = [&](std::size_t k) {
          return static_cast<unsigned char>(bytes[scores + (f * n + k) * senones + s]);
        };
        // Both comparisons are strict, so on a tie each keeps its earliest density and equal
        // extremes still agree.
        if (score(d) < score(smallest)) smallest = d;
      }
      EXPECT_EQ(best, smallest) << "senone " << s << " stream " << f;
    }
  }
  // What the training tools read back: the counts, then every weight.
  const std::string written = formatMixtureWeights(*weights);
  // The header text, then a 4-byte and a 16-byte field, then four bytes per weight as a float; any
  // other size means a weight or count went missing or doubled.
  EXPECT_EQ(written.size(), std::string("s3\nversion 1.0\nendhdr\n").size() + 4 + 16 +
                                weights->values.size() * sizeof(float));
}

TEST(MixtureWeights, ASendumpThatIsNotWholeIsRefused) {
  const std::string bytes = fileText(kModelFolder + "/sendump");
  if (bytes.empty()) GTEST_SKIP() << "Debian's English model is not installed";
  // The whole file reads, so each refusal below comes from its damage alone.
  ASSERT_TRUE(readSendump(bytes));
  const std::string clustered = [&] {
    std::string text = bytes;
    // The 15 characters of the header field are swapped for the same field saying 1, a clustered
    // file of the same length.
    text.replace(text.find("cluster_count 0"), 15, "cluster_count 1");
    return text;
  }();
  // Empty, a 100-byte head, one byte short, one byte over, and clustered: each must give nothing.
  for (const std::string& damaged : {std::string(), bytes.substr(0, 100),
                                     bytes.substr(0, bytes.size() - 1), bytes + "x", clustered}) {
    EXPECT_FALSE(readSendump(damaged)) << damaged.size() << " bytes";
  }
}

// Transform text as parseTransform reads it: the class count, the stream count, then for each
// stream its length, a 13 by 13 matrix with scale on the diagonal and 0.012 elsewhere, 13 shifts
// and 13 variance scales. std::to_string writes six decimals, so 1.05 appears as "1.050000".
std::string solvedText(double scale, double shift, double varianceScale = 1.0) {
  std::string text = "1\n3\n";
  for (int stream = 0; stream < 3; ++stream) {
    text += "13\n";
    for (int row = 0; row < 13; ++row) {
      for (int column = 0; column < 13; ++column) {
        text += row == column ? std::to_string(scale) : std::string("0.012");
        text += ' ';
      }
      text += '\n';
    }
    for (int i = 0; i < 13; ++i) text += std::to_string(shift) + " ";
    text += "\n";
    for (int i = 0; i < 13; ++i) text += std::to_string(varianceScale) + " ";
    text += "\n";
  }
  return text;
}

// Parsing checks shape and finite numbers against the expected streams; plausible then judges the
// values, so the last four cases parse yet are refused.
TEST(MeanTransform, OnlyAPlausibleTransformOfTheModelsStreamsIsApplied) {
  ASSERT_TRUE(parseTransform(solvedText(1.05, -0.3), kStreams));
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::size_t> streams;
    bool parsed;
    bool plausibleToo;
  };
  const std::string good = solvedText(1.05, -0.3);
  std::string notANumber = good;
  // The first diagonal entry of stream 0 becomes nan; below, the first off-diagonal entry becomes
  // inf.
  notANumber.replace(notANumber.find("1.050000"), 8, "nan");
  std::string infinite = good;
  infinite.replace(infinite.find("0.012"), 5, "inf");
  const Case cases[] = {
      {"as solved", good, kStreams, true, true},
      {"another model's streams", good, {13, 13}, false, false},
      {"a longer stream", good, {13, 13, 14}, false, false},
      {"cut short", good.substr(0, good.size() / 2), kStreams, false, false},
      {"more after it", good + "1.0\n", kStreams, false, false},
      {"two classes", "2" + good.substr(1), kStreams, false, false},
      {"not a number", notANumber, kStreams, false, false},
      {"infinite", infinite, kStreams, false, false},
      {"a scale far past speech", solvedText(9.0, 0.0), kStreams, true, false},
      {"a scale that flattens", solvedText(0.01, 0.0), kStreams, true, false},
      {"a shift far past speech", solvedText(1.0, 500.0), kStreams, true, false},
      {"a variance scale of zero", solvedText(1.0, 0.0, 0.0), kStreams, true, false},
  };
  for (const Case& c : cases) {
    auto transform = parseTransform(c.text, c.streams);
    EXPECT_EQ(transform.has_value(), c.parsed) << c.what;
    if (transform) {
      EXPECT_EQ(plausible(*transform), c.plausibleToo) << c.what;
    }
  }
}

TEST(MeanTransform, IsAppliedAtItsStrengthAndKeptForItsModelOnly) {
  const MeanTransform solved = *parseTransform(solvedText(1.2, 0.5), kStreams);
  // Weakening moves A toward the identity and b toward zero by the strength: at 0.5 the diagonal
  // 1.2 becomes 1 + 0.5 * 0.2 = 1.1, the off-diagonal 0.012 becomes 0.006 and the shift 0.5
  // becomes 0.25.
  const MeanTransform half = weakened(solved, 0.5);
  EXPECT_DOUBLE_EQ(half.streams[1].a[0], 1.1);
  EXPECT_DOUBLE_EQ(half.streams[1].a[1], 0.006);
  EXPECT_DOUBLE_EQ(half.streams[2].b[12], 0.25);
  // At strength 0 nothing is left of the solved transform: both parts equal the identity's.
  auto none = weakened(solved, 0.0);
  auto own = identity(kStreams);
  for (std::size_t s = 0; s < 3; ++s) {
    EXPECT_EQ(none.streams[s].a, own.streams[s].a);
    EXPECT_EQ(none.streams[s].b, own.streams[s].b);
  }
  // The decoder is given the text written here, which reads back as it was.
  auto again = parseTransform(formatTransform(half), kStreams);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->streams[0].a, half.streams[0].a);

  // A kept transform carries its model key and the kept-speech count it was learned at (4157
  // here); reading refuses another key, other stream lengths, a cut tail and an implausible
  // transform.
  const std::string kept = formatKeptTransform({kKey, 4157, solved});
  auto read = parseKeptTransform(kept, kKey, kStreams);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->learnedAt, 4157u);
  EXPECT_FALSE(parseKeptTransform(kept, "fedcba9876543210", kStreams)) << "another model";
  EXPECT_FALSE(parseKeptTransform(kept, kKey, {13, 13})) << "other streams";
  EXPECT_FALSE(parseKeptTransform(kept.substr(0, kept.size() - 40), kKey, kStreams)) << "cut";
  EXPECT_FALSE(parseKeptTransform(
      formatKeptTransform({kKey, 1, *parseTransform(solvedText(9.0, 0.0), kStreams)}), kKey,
      kStreams))
      << "implausible";

  // Stream lengths read from the model's means header; where the English model is installed they
  // must match kStreams, and a header with no body gives none.
  auto lengths = meansStreamLengths(fileText(kModelFolder + "/means"));
  if (lengths) {
    EXPECT_EQ(*lengths, kStreams) << "Debian's English model";
  }
  EXPECT_FALSE(meansStreamLengths("s3\nendhdr\n"));
}

// Two words with their phones, and frames * kCepstra features all equal to value, so the value
// marks which utterance survived.
SpokenUtterance utteranceOf(std::size_t frames, float value = 1.5f) {
  return {{{"call", "K AO L"}, {"read(2)", "R EH D"}},
          std::vector<float>(frames * kCepstra, value)};
}

TEST(KeptSpeech, KeepsTheLatestSpeechAndIsReadOnlyWhole) {
  KeptSpeech speech{kKey, 0, {}};
  keep(speech, {utteranceOf(300), utteranceOf(0)});
  EXPECT_EQ(speech.utterances.size(), 1u) << "an utterance without features is not kept";
  for (int i = 0; i < 60; ++i) keep(speech, {utteranceOf(400, static_cast<float>(i))});
  // Sixty utterances of 400 frames overflow the bound; the oldest go, but no more than needed, so
  // the frames held stay within one utterance of the bound.
  EXPECT_LE(speech.frames(), kMostKeptFrames);
  EXPECT_GT(speech.frames(), kMostKeptFrames - 400);
  // keptFrames counts every frame ever kept, 300 + 60 * 400 = 24300, not only those still held.
  EXPECT_EQ(speech.keptFrames, 300u + 60u * 400u);
  EXPECT_EQ(speech.utterances.back().cepstra[0], 59.0f) << "the latest stays";

  const std::string bytes = formatSpeech(speech);
  auto read = parseSpeech(bytes, kKey);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->utterances, speech.utterances);
  EXPECT_EQ(read->keptFrames, speech.keptFrames);

  std::string notFinite = formatSpeech({kKey, 10, {utteranceOf(10)}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The last float in the file, the last feature value, is overwritten with NaN.
  std::memcpy(&notFinite[notFinite.size() - sizeof nan], &nan, sizeof nan);
  std::string noPhones = formatSpeech({kKey, 10, {utteranceOf(10)}});
  noPhones.replace(noPhones.find("call K AO L"), 11, "call");
  // Each damage must make the file unreadable: cut, extended, a different first line of the same
  // 26 characters, a count below the frames held, a non-finite feature, and a word stripped of its
  // phones.
  for (const auto& [what, damaged] : std::vector<std::pair<const char*, std::string>>{
           {"cut short", bytes.substr(0, bytes.size() - 1)},
           {"more after it", bytes + "x"},
           {"not ours", "quillmate-dictate speech 2" + bytes.substr(26)},
           {"more speech than was ever kept", formatSpeech({kKey, 5, {utteranceOf(10)}})},
           {"not finite", notFinite},
           {"a word without phones", noPhones},
       }) {
    EXPECT_FALSE(parseSpeech(damaged, kKey)) << what;
  }
  EXPECT_FALSE(parseSpeech(bytes, "fedcba9876543210")) << "another model";
}

TEST(AdaptationStore, KeepsEachMicrophonesSpeechApartAndSaysWhenToLearn) {
  Folder folder;
  const AdaptationStore store(folder.root, kKey);
  const std::string headset = store.stem("headset"), laptop = store.stem("laptop");
  EXPECT_NE(headset, laptop);
  // keep says whether enough new speech has gathered to learn: kLearnAfterFrames - 100 is short,
  // and 150 more brings it to kLearnAfterFrames + 50, which is enough. The laptop's 150 count only
  // for the laptop.
  EXPECT_FALSE(store.keep("headset", {utteranceOf(kLearnAfterFrames - 100)}));
  EXPECT_FALSE(store.keep("laptop", {utteranceOf(150)})) << "another microphone's speech";
  EXPECT_TRUE(store.keep("headset", {utteranceOf(150)}));
  EXPECT_EQ(store.speech(headset)->utterances.size(), 2u);

  // Once learned, the next transform waits for as much new speech again.
  ASSERT_TRUE(store.replaceTransform(headset, {kKey, store.speech(headset)->keptFrames,
                                               *parseTransform(solvedText(1.1, 0.2), kStreams)}));
  ASSERT_TRUE(store.transform(headset, kStreams));
  EXPECT_FALSE(store.transform(laptop, kStreams));
  EXPECT_FALSE(store.keep("headset", {utteranceOf(kLearnAfterFrames - 10)}));
  EXPECT_TRUE(store.keep("headset", {utteranceOf(20)}));

  // A damaged speech file starts afresh, never behind the transform learned.
  folder.put(headset + ".speech", "quillmate-dictate speech 1\nmodel ");
  // The count restarts from the transform's learnedAt, kLearnAfterFrames + 50, so adding
  // kLearnAfterFrames - 10 gives 2 * kLearnAfterFrames + 40 and is not yet enough to learn again.
  EXPECT_FALSE(store.keep("headset", {utteranceOf(kLearnAfterFrames - 10)}));
  EXPECT_EQ(store.speech(headset)->keptFrames, 2 * kLearnAfterFrames + 40);

  // Another model sees none of it.
  const AdaptationStore other(folder.root, "fedcba9876543210");
  EXPECT_FALSE(other.speech(other.stem("headset")));
  EXPECT_FALSE(other.transform(other.stem("headset"), kStreams));

  // The microphones used longest ago are forgotten, their transforms with them.
  for (int i = 0; i < 9; ++i) store.keep("microphone " + std::to_string(i), {utteranceOf(10)});
  EXPECT_FALSE(fs::exists(folder.root + "/" + headset + ".speech"));
  EXPECT_FALSE(fs::exists(folder.root + "/" + headset + ".transform"));
  EXPECT_TRUE(store.speech(store.stem("microphone 8")));
}

// A dictation's utterance gives the stretch from its first written word to its last, cut
// between that and the words left out; one with a word left out inside it gives nothing.
TEST(DictationSpeech, GivesTheStretchOfWrittenWordsAndNoneOfTheOthers) {
  const std::string model = std::string(QUILLMATE_MODEL_ROOT) + "/en-us";
  // Skips without the model; the decoder logs to /dev/null.
  if (!fs::exists(kModelFolder + "/means")) GTEST_SKIP() << "no English model";
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", kModelFolder.c_str(), "-dict",
                  (model + "/cmudict-en-us.dict").c_str(), "-logfn", "/dev/null", nullptr);
  ps_decoder_t* decoder = ps_init(config);
  ASSERT_TRUE(decoder);
  DictationSpeech speech;
  // Four words of a second each, of a tone the front end takes for speech.
  std::vector<int16_t> audio(4 * 16000);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    audio[i] = static_cast<int16_t>(8000 * std::sin(0.05 * static_cast<double>(i)) *
                                    std::sin(0.0004 * static_cast<double>(i)));
  }
  speech.add(audio);
  // Word i spans samples i * 16000 to (i + 1) * 16000, each with the phone AH.
  auto words = [](std::vector<const char*> names) {
    std::vector<DictationSpeech::Word> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      out.push_back({{names[i], "AH"}, i * 16000, (i + 1) * 16000});
    }
    return out;
  };
  // toLearn's callback is given each utterance's index and returns which of its words were
  // written; here the first utterance has unwritten words only at its ends.
  speech.utterance(0, 7, words({"others", "call", "anna", "others"}));
  speech.utterance(1, 7, words({"call", "others", "anna"}));
  speech.utterance(2, 8, words({"call", "anna"}));
  const std::vector<std::vector<bool>> written = {
      {false, true, true, false}, {true, false, true}, {true, true}};
  // Only the first utterance gives speech, cut to call and anna: the second has an unwritten word
  // inside, and the third was added with 8 rather than 7.
  auto learned = speech.toLearn(decoder, 7, [&](std::size_t n) { return written[n]; });
  ASSERT_EQ(learned.size(), 1u);
  EXPECT_EQ(learned[0].words, (std::vector<SpokenWord>{{"call", "AH"}, {"anna", "AH"}}));
  // Two seconds of audio, none of the words left out either side.
  EXPECT_GT(learned[0].frames(), 150u);
  EXPECT_LE(learned[0].frames(), 201u);
  // The decoder is freed before the configuration it was made from.
  ps_free(decoder);
  cmd_ln_free_r(config);
}

// Tools that stand in for Debian's: the statistics step does nothing and the solver writes what
// the test gives it.
struct StandInTools {
  // The solver script skips its arguments up to -outmllrfn and copies the given text to the path
  // after it; convert copies its second argument to its third; both are made executable for the
  // owner.
  explicit StandInTools(const Folder& folder, const std::string& solved) {
    folder.put("solved", solved);
    folder.put("solve", "#!/bin/sh\nwhile [ \"$1\" != -outmllrfn ]; do shift; done\ncp '" +
                            folder.root + "/solved' \"$2\"\n");
    folder.put("convert", "#!/bin/sh\ncp \"$2\" \"$3\"\n");
    fs::permissions(folder.root + "/solve", fs::perms::owner_all);
    fs::permissions(folder.root + "/convert", fs::perms::owner_all);
    // In order: the statistics step, the solver and the converter; /bin/true succeeds without
    // output.
    tools = {"/bin/true", folder.root + "/solve", folder.root + "/convert"};
  }
  LearnTools tools;
};

TEST(Learning, KeepsAPlausibleTransformAndDiscardsAnAbsurdOne) {
  if (!fs::exists(kModelFolder + "/sendump")) GTEST_SKIP() << "no English model";
  Folder tools, state;
  const AdaptationStore store(state.root, kKey);
  const LearnRequest request{state.root, kModelFolder, kKey, store.stem("headset")};
  store.keep("headset", {utteranceOf(kLearnAfterFrames / 2)});
  EXPECT_EQ(learn(request, StandInTools(tools, solvedText(1.1, 0.2)).tools), Learned::notDue);
  store.keep("headset", {utteranceOf(kLearnAfterFrames / 2)});

  // Another learner at work in the folder: this one leaves the speech to the next dictation.
  {
    // flock locks belong to the open file description, so this lock conflicts with the learner's
    // even within the same process.
    const int other = open((state.root + "/learning.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    EXPECT_EQ(learn(request, StandInTools(tools, solvedText(1.1, 0.2)).tools), Learned::busy);
    close(other);
  }
  EXPECT_FALSE(fs::exists(state.root + "/" + request.stem + ".transform"));

  Folder absurdTools;
  // A scale of 40 parses but is not plausible: discarded, and no transform file appears.
  EXPECT_EQ(learn(request, StandInTools(absurdTools, solvedText(40.0, 0.2)).tools),
            Learned::discarded);
  EXPECT_FALSE(fs::exists(state.root + "/" + request.stem + ".transform"));
  Folder brokenTools;
  // Solver output that cannot be parsed is a failure, not a discard.
  EXPECT_EQ(learn(request, StandInTools(brokenTools, "1\n3\n13\nnan").tools), Learned::failed);

  EXPECT_EQ(learn(request, StandInTools(tools, solvedText(1.1, 0.2)).tools), Learned::learned);
  auto kept = store.transform(request.stem, kStreams);
  ASSERT_TRUE(kept);
  // learnedAt is the count kept so far, the two halves of kLearnAfterFrames.
  EXPECT_EQ(kept->learnedAt, kLearnAfterFrames);
  EXPECT_EQ(learn(request, StandInTools(tools, solvedText(1.1, 0.2)).tools), Learned::notDue);
  // The training tools' copy of the model's weights, made once.
  EXPECT_TRUE(fs::exists(state.root + "/" + std::string(kKey) + ".model/mixture_weights"));
  // Nothing of the work is left behind, nor what a learner killed part way left.
  fs::create_directories(state.root + "/learning-abc123/features");
  store.keep("headset", {utteranceOf(kLearnAfterFrames)});
  EXPECT_EQ(learn(request, StandInTools(tools, solvedText(1.1, 0.2)).tools), Learned::learned);
  for (const auto& entry : fs::directory_iterator(state.root)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("learning-"))
        << entry.path().filename() << " left behind";
  }
}

TEST(Learning, TheLearnersArgumentsNameOnlyAStoresFiles) {
  const LearnRequest request{"/home/u/.local/state/quillmate-dictate/adaptation", kModelFolder,
                             kKey, std::string(kKey) + ".07f4361917562a60"};
  // The arguments round-trip; refused are a relative folder, a stem that leads outside the folder,
  // a stem for another model's key, and a missing stem.
  auto back = parseLearnArguments(learnArguments(request));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stem, request.stem);
  for (auto damaged : {std::vector<std::string>{"relative", kModelFolder, kKey, request.stem},
                       {request.folder, kModelFolder, kKey, "../../etc/passwd"},
                       {request.folder, kModelFolder, kKey, "fedcba9876543210.07f4"},
                       {request.folder, kModelFolder, kKey}}) {
    EXPECT_FALSE(parseLearnArguments(damaged)) << damaged.back();
  }
}

}  // namespace
}  // namespace quillmate::linux_platform
