// The decoder's live channel estimate, read and set through the library's public interface.
#pragma once

#include <cstddef>

#include "platform/linux/state/estimate_store.h"

struct ps_decoder_s;

namespace quillmate::linux_platform {

// How many values the decoder's estimate has; 0 when it keeps none (no cepstral mean
// normalisation).
std::size_t estimateLength(ps_decoder_s* decoder);
// The estimate as the decoder now has it, folding in the frames since the last utterance's end.
Estimate liveEstimate(ps_decoder_s* decoder);
// The estimate in force, as the decoder subtracts it from each frame now.
Estimate estimateInForce(ps_decoder_s* decoder);
// Moves the estimate in force to the mean of everything heard so far, the start included, as the
// decoder does at each utterance's end.
void refreshEstimate(ps_decoder_s* decoder);
// Makes the estimate in force count as `frames` frames of audio, so that the frames heard from
// now on move it in proportion.
void weighEstimate(ps_decoder_s* decoder, int frames);
// Sets the estimate in force from the next frame on; false if its length does not match.
bool applyEstimate(ps_decoder_s* decoder, const Estimate& estimate);

}  // namespace quillmate::linux_platform
