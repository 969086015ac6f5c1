// Writing sound as a WAV file: 16-bit mono PCM.  Errors are returned, not
// thrown: the recorder reports them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace wav {

// Writes `samples` at `sample_rate` Hz to `path`.  Returns "" on success,
// else what went wrong (and nothing was written).
std::string write_wav(const std::string& path, std::span<const std::int16_t> samples,
                      int sample_rate);

}  // namespace wav
