/*
 * Tallies what was concealed and prints the sum. Picture results are noted as they come in, while
 * sound is asked for again frame by frame, because the tally needs a result for each frame; both
 * add to the caller's ConcealmentTally, which ReportConcealment reads at the end.
 */
#include "library/Concealment.h"

#include "library/DvAviFile.h"
#include "QelDvEngine.h"

#include <cstdio>
#include <vector>

namespace qel::dvavi {

// The comparison adds 1 or 0; the same warning may come as the library's code or the codec's.
void NotePictureResult(ConcealmentTally& tally, uint32_t result) {
  tally.pictures += result == DVAVI_W_CONCEALED || result == DVENGINE_W_CONCEALED;
}

void CountConcealedSound(CDvAviFile& file, int64_t start, int64_t count, uint32_t channels, uint32_t stream,
                         ConcealmentTally& tally) {
  const QEL_VIDEO_INFO& v = file.Video();
  const QEL_AUDIO_INFO* audio = stream < file.Info().audioStreams.size() ? file.Info().audioStreams[stream] : nullptr;
  if (!audio || audio->sampleRate == 0 || v.frameRate == 0 || v.frameScale == 0 || count <= 0) return;
  // Samples per frame, as a fraction: rate x scale / frameRate.
  const int64_t num = int64_t{audio->sampleRate} * v.frameScale, den = v.frameRate;
  // Rounded down, as the start of a frame is rounded up below: at 48000 Hz and 30000/1001 a frame
  // has 1601.6 samples, so frame 1 starts at sample 1602 and sample 1601 still belongs to frame 0.
  const int64_t first = start * den / num, last = (start + count - 1) * den / num;
  const uint32_t room = file.Recording().maxFrameSamples;
  std::vector<int16_t> buffer(static_cast<size_t>(room) * channels);
  for (int64_t f = first; f <= last && f < file.FrameCount(); ++f) {
    // The first sample the single-frame mode maps to frame f.
    const int64_t at = (f * num + den - 1) / den;
    // Set anew for each frame, since GetAudio gets both by pointer; size is in bytes, two a
    // sample.
    uint32_t samples = room, size = static_cast<uint32_t>(buffer.size() * 2);
    const uint32_t result =
        file.Decoder().GetAudio(at, &samples, buffer.data(), &size, channels, audio->streamId, 0 /* one frame */);
    if (result == DVAVI_W_AUDIOSILENCE) {
      ++tally.audioFrames;
      tally.silentSamples += samples;
    } else if (result == DVENGINE_W_CONCEALED || result == DVAVI_W_CONCEALED) {
      ++tally.audioFrames;
    }
  }
}

void ReportConcealment(const std::string& path, const ConcealmentTally& tally) {
  if (!tally.Any()) return;
  std::fprintf(stderr, "dvavi: %s: concealed: %lld picture%s, %lld frame%s of sound (%lld samples of silence)\n",
               path.c_str(), static_cast<long long>(tally.pictures), tally.pictures == 1 ? "" : "s",
               static_cast<long long>(tally.audioFrames), tally.audioFrames == 1 ? "" : "s",
               static_cast<long long>(tally.silentSamples));
}

}  // namespace qel::dvavi
