// The channel estimates kept between dictations: what is used, what is ignored in favour of the
// model's own, and how it is written.
#include "platform/linux/state/estimate_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include "platform/linux/models/model_files.h"
#include "platform/linux/state/kept_files.h"
#include "platform/linux/state/pending_writes.h"

namespace quillmate::linux_platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLength = 13;
const char* const kKey = "0123456789abcdef";
const char* const kDevice = "alsa_input.pci-0000_00_1f.3.analog-stereo";
const char* const kModelFolder = "/usr/share/models/en-us";
const KeptModel kModel{kKey, kModelFolder};
const KeptModel kOtherModel{"fedcba9876543210", "/usr/share/models/other"};

Estimate someEstimate() {
  Estimate estimate;
  for (std::size_t i = 0; i < kLength; ++i) estimate.push_back(static_cast<float>(i) - 4.25f);
  estimate[0] = 52.5f;
  return estimate;
}

struct Folder {
  Folder() {
    char pattern[] = "/tmp/quillmate-state-XXXXXX";
    root = mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(root); }
  std::string state() const { return root + "/quillmate-dictate"; }
  std::string file() const { return state() + "/" + kKey + ".cmn"; }
  void put(const std::string& text) const {
    fs::create_directories(state());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string root;
};

TEST(EstimateStore, AKeptEstimateIsUsedOnlyWhenItIsWholeAndThisModels) {
  const std::string valid = formatEstimate(kKey, kModelFolder, someEstimate());
  auto replaced = [&](std::string from, std::string to) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct Case {
    const char* name;
    std::function<void(const Folder&)> state;
    bool used;
  } cases[] = {
      {"valid", [&](const Folder& f) { f.put(valid); }, true},
      {"absent", [](const Folder&) {}, false},
      {"garbage",
       [](const Folder& f) {
         f.put(
             "\x7f"
             "ELF\x02\x01\x01 not an estimate");
       },
       false},
      {"cut short", [&](const Folder& f) { f.put(valid.substr(0, valid.size() - 7)); }, false},
      {"cut before its last line feed",
       [&](const Folder& f) { f.put(valid.substr(0, valid.size() - 1)); }, false},
      {"empty", [](const Folder& f) { f.put(""); }, false},
      {"too few values", [&](const Folder& f) { f.put(replaced(" 7.75\n", "\n")); }, false},
      {"too many values", [&](const Folder& f) { f.put(replaced(" 7.75\n", " 7.75 1\n")); }, false},
      {"a doubled space", [&](const Folder& f) { f.put(replaced(" 7.75\n", "  7.75\n")); }, false},
      {"NaN", [&](const Folder& f) { f.put(replaced("52.5", "nan")); }, false},
      {"infinity", [&](const Folder& f) { f.put(replaced("52.5", "inf")); }, false},
      {"a huge value", [&](const Folder& f) { f.put(replaced("52.5", "1e30")); }, false},
      {"an absurd value", [&](const Folder& f) { f.put(replaced("52.5", "-250")); }, false},
      {"oversized", [&](const Folder& f) { f.put(valid + std::string(kMostEstimateBytes, ' ')); },
       false},
      {"another model's file", [&](const Folder& f) { f.put(replaced(kKey, "fedcba9876543210")); },
       false},
      {"another format's version",
       [&](const Folder& f) { f.put(replaced("estimate 3\n", "estimate 4\n")); }, false},
      {"a folder in its place", [](const Folder& f) { fs::create_directories(f.file()); }, false},
      {"a link to a valid file",
       [&](const Folder& f) {
         f.put(valid);
         fs::rename(f.file(), f.root + "/elsewhere");
         fs::create_symlink(f.root + "/elsewhere", f.file());
       },
       false},
      {"a FIFO in its place",
       [](const Folder& f) {
         fs::create_directories(f.state());
         mkfifo(f.file().c_str(), 0600);
       },
       false},
      {"a state folder that is a file",
       [](const Folder& f) { std::ofstream(f.state()) << "not a folder"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    c.state(folder);
    EstimateStore store(folder.state(), kModel);
    auto kept = store.read(kLength, kDevice);
    EXPECT_EQ(kept.has_value(), c.used);
    if (kept) {
      EXPECT_EQ(*kept, someEstimate());
    }
  }
}

TEST(EstimateStore, AWriteReplacesTheFileInOneStepAndFollowsNoLink) {
  Folder folder;
  EstimateStore store(folder.state() + "/deeper", kModel);
  ASSERT_TRUE(store.write(someEstimate(), kDevice));
  EXPECT_EQ(store.read(kLength, kDevice), someEstimate());
  EXPECT_EQ(fs::status(folder.state() + "/deeper").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(store.path(kDevice)).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // Only the kept file is left: the temporary one was renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.state() + "/deeper"), {}), 1);

  // A link planted in the file's place is replaced, never written through.
  std::string target = folder.root + "/target";
  std::ofstream(target) << "keep me";
  fs::remove(store.path(kDevice));
  fs::create_symlink(target, store.path(kDevice));
  ASSERT_TRUE(store.write(someEstimate(), kDevice));
  EXPECT_FALSE(fs::is_symlink(store.path(kDevice)));
  std::ifstream left(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), "keep me");
}

TEST(EstimateStore, AFolderThatCannotBeWrittenKeepsNothing) {
  Folder folder;
  // A file where the state folder would be, and a link in its place: neither is written.
  std::ofstream(folder.state()) << "a file";
  EXPECT_FALSE(EstimateStore(folder.state(), kModel).write(someEstimate(), kDevice));
  fs::create_directories(folder.root + "/real");
  fs::create_directory_symlink(folder.root + "/real", folder.root + "/linked");
  EXPECT_FALSE(EstimateStore(folder.root + "/linked", kModel).write(someEstimate(), kDevice));
  EXPECT_TRUE(fs::is_empty(folder.root + "/real"));
}

TEST(EstimateStore, TwoHelpersThatEndTogetherLeaveOneWholeFile) {
  Folder folder;
  EstimateStore store(folder.state(), kModel);
  Estimate other = someEstimate();
  other[0] = 30.0f;
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      for (int n = 0; n < 50; ++n) store.write(i % 2 ? other : someEstimate(), kDevice);
    });
  }
  for (int n = 0; n < 200; ++n) {
    // Looked for before the read: once the file is there it is never gone, only replaced whole.
    bool there = fs::exists(store.path(kDevice));
    auto kept = store.read(kLength, kDevice);
    if (there) {
      EXPECT_TRUE(kept && (*kept == other || *kept == someEstimate()));
    }
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.state()), {}), 1);
}

TEST(EstimateStore, TheStateFolderFollowsTheBaseDirectoryRules) {
  const struct Case {
    std::map<std::string, std::string> variables;
    std::optional<std::string> folder;
  } cases[] = {
      {{{"XDG_STATE_HOME", "/state"}, {"HOME", "/home/u"}}, "/state/quillmate-dictate"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/state/quillmate-dictate"},
      {{{"XDG_STATE_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/state/quillmate-dictate"},
      {{{"XDG_STATE_HOME", "state"}, {"HOME", "/home/u"}},
       "/home/u/.local/state/quillmate-dictate"},
      {{{"HOME", "relative"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto folder = stateFolder([&](const char* name) -> const char* {
      auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(folder, c.folder);
  }
}

TEST(EstimateStore, TheKeyTellsModelsApart) {
  const std::string debian = std::string(QUILLMATE_MODEL_ROOT) + "/en-us";
  ModelFiles model = ModelFiles::debianLayout(debian);
  EXPECT_EQ(modelKey(model), modelKey(ModelFiles::debianLayout(debian)));
  // The same files elsewhere, then touched: each is another model as far as the key goes.
  Folder folder;
  fs::copy(model.acousticModel, folder.root + "/en-us");
  ModelFiles copy = model;
  copy.acousticModel = folder.root + "/en-us";
  std::string copied = modelKey(copy);
  EXPECT_NE(copied, modelKey(model));
  fs::last_write_time(copy.acousticModel + "/means",
                      fs::last_write_time(copy.acousticModel + "/means") + std::chrono::hours(1));
  EXPECT_NE(modelKey(copy), copied);
}

Estimate shifted(float by) {
  Estimate estimate = someEstimate();
  estimate[0] += by;
  return estimate;
}

// Each microphone keeps its own estimate; one never kept for has none, once the estimate of
// before microphones were told apart has gone to the first microphone that came.
TEST(EstimateStore, EachMicrophoneKeepsItsOwn) {
  Folder folder;
  EstimateStore store(folder.state(), kModel);
  folder.put(
      formatEstimate(kKey, kModelFolder, shifted(1)));  // kept before microphones were told apart
  EXPECT_EQ(store.read(kLength, "laptop"), shifted(1));
  EXPECT_EQ(store.read(kLength, "headset"), shifted(1));
  ASSERT_TRUE(store.write(shifted(2), "laptop"));
  EXPECT_FALSE(fs::exists(folder.file()));  // taken over by the laptop's microphone
  ASSERT_TRUE(store.write(shifted(3), "headset"));
  // Names of any bytes: the name is never part of the path.
  ASSERT_TRUE(store.write(shifted(4), "../a/b\n\x01"));
  const struct {
    const char* device;
    std::optional<Estimate> kept;
  } rows[] = {
      {"laptop", shifted(2)},           {"headset", shifted(3)}, {"../a/b\n\x01", shifted(4)},
      {"usb-microphone", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(store.read(kLength, row.device), row.kept) << row.device;
  }
  // Another model's estimate for the same microphone is another file.
  EXPECT_EQ(EstimateStore(folder.state(), kOtherModel).read(kLength, "laptop"), std::nullopt);
  EXPECT_NE(store.path("laptop"), store.path("headset"));
  EXPECT_EQ(fs::path(store.path("../a/b\n\x01")).parent_path(), folder.state());
}

// Only the microphones used last are kept; another model's files and anything else in the
// folder are left alone.
TEST(EstimateStore, TheMicrophonesUsedLongestAgoAreForgotten) {
  Folder folder;
  EstimateStore store(folder.state(), kModel);
  EstimateStore otherModel(folder.state(), kOtherModel);
  ASSERT_TRUE(otherModel.write(someEstimate(), "old"));
  fs::create_directories(folder.state());
  std::ofstream(folder.state() + "/notes.txt") << "mine";
  // Each write's file dated an hour ago plus its turn, so that the order is plain whatever the
  // clock's resolution.
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(otherModel.path("old"), base - std::chrono::hours(1));
  const int kWritten = EstimateStore::kMostMicrophones + 3;
  for (int i = 0; i < kWritten; ++i) {
    const std::string device = "microphone " + std::to_string(i);
    ASSERT_TRUE(store.write(shifted(float(i)), device));
    fs::last_write_time(store.path(device), base + std::chrono::seconds(i));
  }
  for (int i = 0; i < kWritten; ++i) {
    const bool kept = i >= kWritten - int(EstimateStore::kMostMicrophones);
    EXPECT_EQ(store.read(kLength, "microphone " + std::to_string(i)).has_value(), kept) << i;
  }
  EXPECT_TRUE(otherModel.read(kLength, "old"));
  // The estimate kept last, whatever its microphone; a damaged newest file is passed over.
  EXPECT_EQ(store.latest(kLength), shifted(float(kWritten - 1)));
  std::ofstream(store.path("microphone " + std::to_string(kWritten - 1))) << "damaged";
  EXPECT_EQ(store.latest(kLength), shifted(float(kWritten - 2)));
  EXPECT_EQ(
      EstimateStore(folder.state(), KeptModel{"0000000000000000", kModelFolder}).latest(kLength),
      std::nullopt);
  EXPECT_TRUE(fs::exists(folder.state() + "/notes.txt"));
}

// What the folder holds besides the estimates in use: a temporary file a killed helper left, the
// estimates of a model that was removed or replaced, a file from before the model's folder was
// kept. A write clears what can no longer be used and leaves everything else.
TEST(EstimateStore, AWriteClearsWhatCanNoLongerBeUsed) {
  Folder folder;
  const std::string gone = "1111111111111111", replaced = "2222222222222222",
                    installed = "3333333333333333", before = "4444444444444444";
  const std::map<std::string, std::string> installedNow = {{"/models/replaced", "5555555555555555"},
                                                           {"/models/installed", installed}};
  ModelKeyOf keyOf = [&](const std::string& modelFolder) {
    auto found = installedNow.find(modelFolder);
    return found == installedNow.end() ? std::string("0000000000000000") : found->second;
  };
  EstimateStore store(folder.state(), kModel, keyOf);
  auto put = [&](const std::string& name, const std::string& text, int hoursAgo = 0) {
    fs::create_directories(folder.state());
    const std::string path = folder.state() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
  };
  const std::string device = std::string(".") + std::string(16, 'a') + ".cmn";
  put(gone + device, formatEstimate(gone + ".aaaaaaaaaaaaaaaa", "/models/gone", someEstimate()));
  put(replaced + device,
      formatEstimate(replaced + ".aaaaaaaaaaaaaaaa", "/models/replaced", someEstimate()));
  put(installed + device,
      formatEstimate(installed + ".aaaaaaaaaaaaaaaa", "/models/installed", someEstimate()));
  std::string old = formatEstimate(before + ".aaaaaaaaaaaaaaaa", "/x", someEstimate());
  old.replace(old.find("estimate 3"), 10, "estimate 1");
  old.erase(old.find("folder /x\n"), 10);
  put(before + device, old);
  put("5555555555555555" + device, "damaged");
  put(".0123456789abcdef.aaaaaaaaaaaaaaaa.cmn.123.0.tmp", "left by a killed helper", 1);
  put(".0123456789abcdef.bbbbbbbbbbbbbbbb.cmn.124.0.tmp", "a write under way now");
  put("notes.txt", "mine");

  ASSERT_TRUE(store.write(someEstimate(), kDevice));
  const struct {
    std::string name;
    bool left;
  } rows[] = {
      {gone + device, false},               // its model's folder is gone
      {replaced + device, false},           // another model is in its folder now
      {installed + device, true},           // another model, still installed
      {before + device, false},             // from before models' folders were kept
      {"5555555555555555" + device, true},  // damaged: left for its own model to replace
      {".0123456789abcdef.aaaaaaaaaaaaaaaa.cmn.123.0.tmp", false},
      {".0123456789abcdef.bbbbbbbbbbbbbbbb.cmn.124.0.tmp", true},
      {"notes.txt", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(fs::exists(folder.state() + "/" + row.name), row.left) << row.name;
  }
  EXPECT_EQ(store.read(kLength, kDevice), someEstimate());
}

// An estimate kept before the model's folder was, by this model, is read, and its next write
// says where the model is.
TEST(EstimateStore, AnEstimateKeptBeforeTheModelsFolderWasIsRead) {
  Folder folder;
  EstimateStore store(folder.state(), kModel);
  std::string old =
      formatEstimate(std::string(kKey) + ".0000000000000000", kModelFolder, someEstimate());
  old.replace(old.find("estimate 3"), 10, "estimate 1");
  old.erase(old.find("folder "), std::string("folder ").size() + std::strlen(kModelFolder) + 1);
  ASSERT_TRUE(parseEstimate(old));
  EXPECT_EQ(parseEstimate(old)->folder, std::nullopt);
  // The device key of the name "" is not 0000000000000000: the file goes where it would be.
  fs::create_directories(folder.state());
  const std::string path = store.path(kDevice);
  const std::string key = fs::path(path).stem().string();
  old.replace(old.find(std::string(kKey) + ".0000000000000000"), key.size(), key);
  std::ofstream(path, std::ios::binary) << old;
  EXPECT_EQ(store.read(kLength, kDevice), someEstimate());
  ASSERT_TRUE(store.write(shifted(1), kDevice));
  std::ifstream written(path);
  const std::string text(std::istreambuf_iterator<char>(written), {});
  EXPECT_EQ(parseEstimate(text)->folder, std::string(kModelFolder));
}

// The user's level kept beside a microphone's estimate: read only when whole and sane, and only
// for that microphone; a file of before it was kept still gives its estimate.
TEST(EstimateStore, AKeptLevelIsUsedOnlyWhenItIsWholeAndThisMicrophones) {
  const UserLevel level{-21.25, false, 2.5};
  const std::string valid = formatEstimate("KEY", kModelFolder, someEstimate(), level);
  auto replaced = [&](std::string from, std::string to) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    const char* name;
    std::string text;
    bool estimate;
    std::optional<UserLevel> level;
  } cases[] = {
      {"valid", valid, true, level},
      {"held back", replaced("2.500\n", "2.500 held\n"), true, UserLevel{-21.25, true, 2.5}},
      {"a level kept before its spread was", replaced(" spread 2.500", ""), true,
       UserLevel{-21.25, false, 0}},
      {"a spread without a level", replaced("-21.250 ", ""), false, std::nullopt},
      {"a negative spread", replaced("2.500", "-1"), false, std::nullopt},
      {"an absurd spread", replaced("2.500", "1e9"), false, std::nullopt},
      {"spread not a number", replaced("2.500", "nan"), false, std::nullopt},
      {"none kept", formatEstimate("KEY", kModelFolder, someEstimate()), true, std::nullopt},
      {"a file of before levels were kept",
       replaced(
           "estimate 3\nmodel KEY\nfolder /usr/share/models/en-us\nlevel -21.250 spread 2.500\n",
           "estimate 2\nmodel KEY\nfolder /usr/share/models/en-us\n"),
       true, std::nullopt},
      {"a level in a file of before", replaced("estimate 3", "estimate 2"), false, std::nullopt},
      {"not a number", replaced("-21.250", "loud"), false, std::nullopt},
      {"NaN", replaced("-21.250", "nan"), false, std::nullopt},
      {"above full scale", replaced("-21.250", "3.5"), false, std::nullopt},
      {"absurdly quiet", replaced("-21.250", "-400"), false, std::nullopt},
      {"something after it", replaced("-21.250", "-21.250 x"), false, std::nullopt},
      {"empty", replaced("-21.250", ""), false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    EstimateStore store(folder.state(), kModel);
    fs::create_directories(folder.state());
    const std::string path = store.path(kDevice);
    std::string text = c.text;
    const std::string key = fs::path(path).stem().string();
    text.replace(text.find("KEY"), 3, key);
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(store.read(kLength, kDevice).has_value(), c.estimate);
    EXPECT_EQ(store.level(kLength, kDevice), c.level);
    // Another microphone has none of it, nor one of another length.
    EXPECT_EQ(store.level(kLength, "another microphone"), std::nullopt);
    EXPECT_EQ(store.level(kLength + 1, kDevice), std::nullopt);
  }

  // Written and read back.
  Folder folder;
  EstimateStore store(folder.state(), kModel);
  ASSERT_TRUE(store.write(someEstimate(), kDevice, UserLevel{-33.5, true, 1.25}));
  EXPECT_EQ(store.level(kLength, kDevice), (UserLevel{-33.5, true, 1.25}));
  EXPECT_EQ(store.read(kLength, kDevice), someEstimate());
}

// The exit waits for a write on the way, but never longer than its bound: a write held up on a
// slow disk cannot hold the process.
TEST(PendingWrites, TheExitWaitsForWritesOnTheWayWithinItsBound) {
  auto writes = std::make_shared<PendingWrites>();
  EXPECT_TRUE(writes->awaitAll(std::chrono::milliseconds(0)));
  std::optional<PendingWrites::Hold> stuck(writes);
  EXPECT_FALSE(writes->awaitAll(std::chrono::milliseconds(20)));
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stuck.reset();
  });
  EXPECT_TRUE(writes->awaitAll(std::chrono::seconds(30)));
  writer.join();
}

}  // namespace
}  // namespace quillmate::linux_platform
