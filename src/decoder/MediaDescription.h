// MediaDescription.h - the description of a file built from its stored
// frames, its recording's audio facts and the codec's view of frame 0: the
// record handed to the host (QEL_MEDIA_INFO) and the state that frame, audio
// and scene requests then work with.
#ifndef QEL_DECODER_MEDIA_DESCRIPTION_H
#define QEL_DECODER_MEDIA_DESCRIPTION_H

#include <cstdint>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "dv/DvStreamFormat.h"
#include "dv/StoredFrames.h"
#include "QelUtility.h"

namespace qel::decoder {

// What the recording says about the stored audio, before any frame is decoded.
struct StoredAudioFacts {
  bool hasSeparateStream = false;  // the audio stream's wave format block was delivered
  uint8_t waveFormat[40] = {};     // that block, laid out as WAVEFORMATEXTENSIBLE
  uint64_t separateSamples = 0;    // samples of the separate stream
  bool framesCarryAudio = false;   // type 1: the audio travels inside the DV frames
  // The PCM streams after the first of a type-2 file, in file order.
  uint32_t furtherStreams = 0;  // 0 to kMaxFurtherStreams
  uint8_t furtherWaveFormats[3][40] = {};
  uint64_t furtherSamples[3] = {};
};

constexpr uint32_t kMaxFurtherStreams = 3;

// The audio that GetAudio delivers, as the description found it (the
// decoder's m_audio).
struct AudioSourceFormat {
  bool inFrames = false;        // taken out of the DV frames (type 1), else a separate stream or none
  uint32_t channels = 0;        // of the described audio; 0 when none
  uint32_t sampleRate = 0;      // of the described audio; 48000 when none
  QEL_AUCONV_PARAM stored = {};  // the stored format the converter starts from (16 bits)
  uint32_t storedChannels = 0;
  uint32_t storedBytesPerSample = 0;  // storedChannels x 2
  uint32_t separateBitsPerSample = 16;  // wBitsPerSample of the separate stream
};

enum class DescribeOutcome {
  Failed,               // the record is not to be handed out
  Described,            // record and state complete
  DescribedFrameAudio,  // complete once the per-frame audio state is prepared
};

// Describes the file into `record` (empty on entry; the caller frees it
// when the outcome is Failed), the DV stream state `stream` and `audio`.
// Both are written in place, in the order the steps find them: a
// description that fails part-way leaves what it set before the failure.
// Reads frame 0 once, into a buffer of the larger frame size, and when the
// codec cannot describe it the frames after it, up to the 300th, until one
// it can (a capture that begins on a dropout or blank tape). Durations and
// bit rates whose divisor is 0 are 0; a 64-bit quotient is stored as its low
// 32 bits.
[[nodiscard]] DescribeOutcome DescribeMedia(dv::IStoredFrames& frames, const StoredAudioFacts& facts,
                                            IQelDvEngine& engine, int64_t fileSize, dv::DvStreamFormat& stream,
                                            AudioSourceFormat& audio, QEL_MEDIA_INFO& record);

// After a description with a separate stream: one entry for each PCM
// stream after the first, streamId 1 to 3 in file order, appended after the
// first stream's, and in further[k] the format GetAudio converts stream
// k + 1 from. Returns how many were described; an entry that cannot be
// allocated ends the list.
[[nodiscard]] uint32_t DescribeFurtherPcm(const StoredAudioFacts& facts, AudioSourceFormat further[kMaxFurtherStreams],
                                          QEL_MEDIA_INFO& record);

// Audio streams the DV frames of the system carry by their own packs (in a
// type-2 file too, whose description counts its separate streams): those
// of the first of the first 300 frames whose AAUX gives any; 0 when none.
[[nodiscard]] uint32_t CountFrameSoundStreams(dv::IStoredFrames& frames, IQelDvEngine& engine, bool is625_50);

}  // namespace qel::decoder

#endif  // QEL_DECODER_MEDIA_DESCRIPTION_H
