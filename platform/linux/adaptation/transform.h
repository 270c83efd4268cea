// A linear transform of the acoustic model's Gaussian means (MLLR), learned from one user's
// speech on one microphone, and the checks it passes before the decoder is given it.
//
// The decoder applies whatever it reads to every mean of the model, and reads past its own
// arrays when a stream's length is not the model's: a transform is parsed and checked here,
// against the model in force, and handed to the decoder only in the text this code writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmate::linux_platform {

// One feature stream's part: mean' = a * mean + b; each variance scaled by h.
struct StreamTransform {
  std::size_t length = 0;
  std::vector<double> a;  // length x length, row by row
  std::vector<double> b;
  std::vector<double> h;
};

struct MeanTransform {
  std::vector<StreamTransform> streams;
};

// No transform learned from real speech moves a mean further than this: past it the estimate
// came from too little or the wrong speech.
inline constexpr double kLeastScale = 0.25;  // of a diagonal entry of `a`
inline constexpr double kMostScale = 4.0;
inline constexpr double kMostMixing = 2.0;  // of an entry off the diagonal
inline constexpr double kMostShift = 20.0;  // of `b`, in cepstral units

// The transform in the estimator's (and the decoder's) text: one class, one block per stream of
// `streamLengths`. None when the text has another shape or a value that is not finite.
std::optional<MeanTransform> parseTransform(std::string_view text,
                                            const std::vector<std::size_t>& streamLengths);
std::string formatTransform(const MeanTransform& transform);

// Whether every value lies where a transform learned from speech can (see kMostScale).
bool plausible(const MeanTransform& transform);

// The transform moved only `strength` of the way from the model's own means (0: none, 1: all).
MeanTransform weakened(const MeanTransform& transform, double strength);
// The model's own means: what a microphone without a transform of its own is decoded with.
MeanTransform identity(const std::vector<std::size_t>& streamLengths);

// A transform as the helper keeps it: the model it was learned for, how much of the user's kept
// speech it was learned from, and the transform.
struct KeptTransform {
  std::string modelKey;
  uint64_t learnedAt = 0;  // the speech kept on the microphone, in frames, when it was learned
  MeanTransform transform;
};
std::string formatKeptTransform(const KeptTransform& kept);
// None unless the text is exactly what `formatKeptTransform` writes for the model keyed
// `modelKey`, with a plausible transform of `streamLengths`.
std::optional<KeptTransform> parseKeptTransform(std::string_view text, std::string_view modelKey,
                                                const std::vector<std::size_t>& streamLengths);

// The lengths of the feature streams of the Gaussian means in an s3 `means` file's bytes (its
// header is enough); none when they are not one.
std::optional<std::vector<std::size_t>> meansStreamLengths(std::string_view bytes);

}  // namespace quillmate::linux_platform
