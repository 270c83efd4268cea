/*
 * Builds the pocketsphinx recognizer. At construction it checks once that the model is readable.
 * Under the state folder, it sets up a store for kept channel estimates and, where the learning
 * tools can run, adaptation. It then starts loading the model. Each recognitionTask fills a shared
 * Recognition with the request, handler, load, stores and formatter, hands it to a detached decode
 * thread, and returns a task whose cancel sets a flag and wakes the request's feed.
 */
#include "platform/linux/recognition/sphinx_recognizer.h"

#include <unistd.h>

#include <thread>
#include <utility>

#include "platform/linux/adaptation/learning.h"
#include "platform/linux/recognition/model_load.h"
#include "platform/linux/recognition/sphinx_worker.h"
#include "platform/linux/state/estimate_store.h"

namespace quillmate::linux_platform {
namespace {

class SphinxTask final : public RecognitionTask {
 public:
  explicit SphinxTask(std::shared_ptr<Recognition> recognition)
      : recognition(std::move(recognition)) {}
  // The worker sees this before its next step and stops without another call of the handler.
  void cancel() override {
    // The flag is set before the feed is woken, so a worker woken from waiting for audio sees it
    // at once.
    recognition->cancelled = true;
    recognition->request->feed.wake();
  }

 private:
  std::shared_ptr<Recognition> recognition;
};

// Learning the user's transforms, where the learner and the training tools it runs are
// installed; without them nothing of the user's speech is kept, as it would never be used.
std::optional<Adaptation> adaptationFor(const std::string& acousticFolder,
                                        const std::string& stateFolder) {
  const LearnTools tools;
  auto program = learnerProgram();
  auto streams = modelStreams(acousticFolder);
  // Adaptation needs a learner program, the model's streams, an absolute model folder (one
  // starting with '/') and all three tools executable by this process. If any of these is missing,
  // the result is none.
  if (!program || !streams || acousticFolder.empty() || acousticFolder.front() != '/' ||
      access(tools.statistics.c_str(), X_OK) != 0 || access(tools.solve.c_str(), X_OK) != 0 ||
      access(tools.mdefConvert.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  // Transforms are kept in an adaptation folder inside the state folder, under the key of this
  // acoustic folder.
  auto store =
      std::make_shared<AdaptationStore>(stateFolder + "/adaptation", modelKey(acousticFolder));
  // The callback holds its own copy of the program and a share of the store, so it stays usable
  // after this function returns. Each call starts learning for the stem it is given.
  auto start = [program = *program, store, acousticFolder](const std::string& stem) {
    startLearning(program, {store->folder(), acousticFolder, store->modelKey(), stem});
  };
  return Adaptation{store, *streams, start};
}

class SphinxRecognizer final : public SpeechRecognizer {
 public:
  // The model's files are checked once, at process start; the start-up check reads the answer.
  SphinxRecognizer(ModelFiles model, std::optional<std::string> stateFolder, Formatter format,
                   std::shared_ptr<const CaptureDevices> devices,
                   std::optional<UserWordsFiles> userWordsFiles,
                   std::shared_ptr<PendingWrites> writes)
      : model(std::move(model)),
        available(this->model.readable()),
        format(format),
        devices(std::move(devices)),
        userWordsFiles(std::move(userWordsFiles)),
        writes(std::move(writes)) {
    // An unreadable model gets no store, no adaptation and no preload; a task asked for anyway
    // starts a load of its own.
    if (!available) return;
    if (stateFolder) {
      const std::string& acoustic = this->model.acousticModel;
      // The store is made once and shared by every task, so all dictations of this recognizer read
      // and write the same kept estimates.
      estimates = std::make_shared<EstimateStore>(
          *stateFolder, KeptModel{modelKey(acoustic), resolvedFolder(acoustic)},
          [](const std::string& folder) { return modelKey(folder); });
      adaptation = adaptationFor(acoustic, *stateFolder);
    }
    preload = ModelLoad::start(this->model, this->userWordsFiles);
  }

  bool isAvailable() override { return available; }
  bool supportsOnDeviceRecognition() override { return true; }  // nothing leaves the machine

  std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                   ResultHandler handler) override {
    auto recognition = std::make_shared<Recognition>();
    // Only this platform's own requests reach its recognizer.
    recognition->request = std::static_pointer_cast<SphinxRequest>(std::move(request));
    recognition->handler = std::move(handler);
    // Only the first task takes the preloaded load. Later tasks each start a fresh load, which
    // reads the user's words file again and so picks up any edits made since.
    recognition->load = preload ? std::move(preload) : ModelLoad::start(model, userWordsFiles);
    recognition->estimates = estimates;
    recognition->adaptation = adaptation;
    recognition->writes = writes;
    recognition->devices = devices;
    recognition->format = format;
    preload.reset();
    // The decode thread and the returned task each hold the Recognition by shared pointer, so it
    // lives until both are finished with it.
    std::thread(decode, recognition).detach();
    return std::make_shared<SphinxTask>(recognition);
  }

 private:
  ModelFiles model;
  const bool available;
  const Formatter format;
  const std::shared_ptr<const CaptureDevices> devices;
  const std::optional<UserWordsFiles> userWordsFiles;
  const std::shared_ptr<PendingWrites> writes;
  std::shared_ptr<const EstimateStore> estimates;  // none: nothing is kept
  std::optional<Adaptation> adaptation;            // none: nothing is learned
  std::shared_ptr<ModelLoad> preload;
};

}  // namespace

std::shared_ptr<SpeechRecognizer> makeSphinxRecognizer(
    ModelFiles model, std::optional<std::string> stateFolder, Formatter format,
    std::shared_ptr<const CaptureDevices> devices, std::optional<UserWordsFiles> userWordsFiles,
    std::shared_ptr<PendingWrites> writes) {
  return std::make_shared<SphinxRecognizer>(std::move(model), std::move(stateFolder), format,
                                            std::move(devices), std::move(userWordsFiles),
                                            std::move(writes));
}

std::shared_ptr<SphinxRequest> makeSphinxRequest() { return std::make_shared<SphinxRequest>(); }

}  // namespace quillmate::linux_platform
