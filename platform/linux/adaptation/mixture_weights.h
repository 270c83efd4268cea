// The model's mixture weights in the form the training tools read. Debian's models ship them only
// as the decoder's compact `sendump`, 8-bit scores, which is all a transform needs of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmate::linux_platform {

struct MixtureWeights {
  uint32_t senones = 0;
  uint32_t features = 0;
  uint32_t densities = 0;
  // Senone by senone, then feature stream, then density; each distribution sums to 1.
  std::vector<float> values;
};

// The weights a `sendump` holds: each 8-bit score back to the middle of its step, then each
// distribution normalised. None for bytes that are not a whole, uncompressed sendump.
std::optional<MixtureWeights> readSendump(std::string_view bytes);

// The s3 `mixture_weights` file of `weights`, in this machine's byte order, without a checksum.
std::string formatMixtureWeights(const MixtureWeights& weights);

}  // namespace quillmate::linux_platform
