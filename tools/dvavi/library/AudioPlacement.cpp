#include "library/AudioPlacement.h"

#include "console/Failure.h"

#include <string>

namespace qel::dvavi {

int64_t CAudioPlacement::Checked(int64_t first, int64_t frame) const {
  if (first < 0) {
    throw Failure(m_file.Prefix() + "the library places no sound at frame " + std::to_string(frame) +
                  " of audio stream " + std::to_string(m_streamId));
  }
  return first;
}

int64_t CAudioPlacement::StartOf(int64_t frame) {
  return Checked(m_file.FactsOf(frame, m_streamId).firstSample, frame);
}

int64_t CAudioPlacement::EvenStartOf(int64_t frame) {
  return Checked(m_file.FactsOf(frame, m_streamId).evenFirstSample, frame);
}

}  // namespace qel::dvavi
