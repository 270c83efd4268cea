// Giving the decoder a checked transform of its means.
#pragma once

#include "platform/linux/adaptation/transform.h"

struct ps_decoder_s;

namespace quillmate::linux_platform {

// Applies `transform` to the decoder's model, in place of any applied before (the decoder
// transforms the means it reads afresh from the model's files). Only between utterances.
// Whether it was applied.
bool applyTransform(ps_decoder_s* decoder, const MeanTransform& transform);

}  // namespace quillmate::linux_platform
