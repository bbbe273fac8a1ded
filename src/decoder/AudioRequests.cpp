// GetAudio: 16-bit PCM in the channel count the host asks for, from audio
// inside the DV frames (the exact sample range, or the single-frame mode)
// or from a separate PCM stream, converted by the utility library's
// QelAudioConverter when the channel counts differ.
//
// Room: *size is the room in dst on every path. A request delivers at most
// as many whole samples as fit it: the samples gathered are cut to that
// count before they are read, decoded or converted, so no path writes
// beyond the room the host gave.
#include "avi/CDvAviReader.h"
#include "decoder/CQelDvAviDecodeImpl.h"
#include "dv/WideArithmetic.h"

namespace {

constexpr uint32_t kStoredBitsPerSample = 16;  // the only sample size delivered

// Bits per sample of the separate stream as its wave format gives them
// (wBitsPerSample, offset 14); 16 when the file has no separate stream.
uint32_t SeparateStreamBits(const CDvAviReader& reader) {
  uint8_t block[40] = {};
  if (!reader.GetAudioFormat(block)) return kStoredBitsPerSample;
  return static_cast<uint32_t>(block[14] | block[15] << 8);
}

bool IsFailure(uint32_t result) { return result >= 0x80000000u; }

}  // namespace

unsigned int CQelDvAviDecodeImpl::GetAudio(__int64 start, unsigned int* count, void* dst, unsigned int* size,
                                           unsigned int channels, unsigned int stream, unsigned int sampleAccurate) {
  if (!count || !size || !m_described || !m_pReader || !m_pEngine) return DVAVI_E_FAIL;

  // The stored format of the audio asked for: the stream's own inside the
  // DV frames, the separate stream's otherwise.
  uint32_t sourceChannels = m_sourceChannels;
  QEL_AUCONV_PARAM source = m_sourceAudioParam;
  if (m_audioInFrames) {
    if (stream >= m_audioStreamCount || stream >= MAX_AUDIO_STREAMS) return DVAVI_E_AUDIOFORMAT;
    const DV_AUDIO_INFO& a = m_dvInfo.audio[stream];
    sourceChannels = a.channels;
    source = {a.channels, a.channelMask, a.sampleRate, kStoredBitsPerSample};
  } else if (SeparateStreamBits(*m_pReader) != kStoredBitsPerSample) {
    return DVAVI_E_AUDIOFORMAT;
  }
  if (channels == 0 || sourceChannels == 0 || sourceChannels > MAX_AUDIO_CHANNELS) return DVAVI_E_AUDIOFORMAT;
  const bool convert = channels != sourceChannels;
  if (convert && channels != 1 && !(sourceChannels == 1 && channels == 2)) return DVAVI_E_AUDIOFORMAT;
  if (start < 0) return DVAVI_E_FAIL;

  // The samples asked for that fit the host's room.
  const uint32_t sourceBytes = sourceChannels * 2u;
  const uint32_t outBytes = channels * 2u;
  const uint32_t room = dst ? *size : 0u;
  const uint32_t wanted = *count < room / outBytes ? *count : room / outBytes;

  void* target = dst;
  uint32_t targetRoom = room;
  if (convert) {
    const uint64_t workBytes = uint64_t{sourceBytes} * wanted;
    if (workBytes > 0xFFFFFFF0u) return DVAVI_E_NOMEMORY;
    targetRoom = static_cast<uint32_t>(workBytes);
    if (!m_convertBuffer.Initialize(&target, targetRoom > 16u ? targetRoom : 16u, 16)) return DVAVI_E_NOMEMORY;
    const QEL_AUCONV_PARAM destination = {channels, channels == 1 ? 1u : 3u, source.sampleRate,
                                          kStoredBitsPerSample};
    if (m_converter.Init(source, destination, QEL_AUCONV_DOWNMIX_AVERAGE) != 0) return DVAVI_E_AUDIOFORMAT;
  }

  *size = 0;
  uint32_t result = DVAVI_OK;
  uint32_t gathered = 0;  // whole samples now in target
  // sampleAccurate is a one-byte switch in a 32-bit argument: its low byte
  // decides.
  const bool exact = static_cast<uint8_t>(sampleAccurate) == 1;
  if (m_audioInFrames && exact) {
    // The exact range; *count keeps its entering value, *size tells.
    uint32_t bytes = targetRoom;
    result = ReadDvAudio(start, &wanted, target, &bytes, sourceChannels, stream);
    if (IsFailure(result)) return result;
    gathered = bytes / sourceBytes;
    if (!convert) *size = bytes;
  } else if (m_audioInFrames) {
    // Single-frame mode: the samples of the one frame holding `start`.
    void* frame = nullptr;
    if (!m_audioFrameBuffer.Initialize(&frame, m_frameSize, 16)) return DVAVI_E_NOMEMORY;
    // frame = start × frameRate / sampleRate / frameScale, each division
    // truncated; no rate or scale to divide by: no frame to find.
    if (source.sampleRate == 0 || m_dvInfo.frameScale == 0) return DVAVI_E_AUDIOFORMAT;
    uint64_t frameNumber = 0;
    if (!qel::MulDiv64(static_cast<uint64_t>(start), m_dvInfo.frameRate, source.sampleRate, &frameNumber) ||
        frameNumber / m_dvInfo.frameScale > 0xFFFFFFFFu) {
      return DVAVI_E_READ;  // beyond any file
    }
    frameNumber /= m_dvInfo.frameScale;
    QelMemory::Set(frame, 0, m_frameSize);
    if (ReadFrame(static_cast<int64_t>(frameNumber), frame) != 0) return DVAVI_E_READ;
    uint32_t decoded = wanted;  // the room, in samples
    result = m_pEngine->DecodeAudio(static_cast<const uint8_t*>(frame), static_cast<int16_t*>(target), &decoded,
                                    m_is625_50, stream, source.channels, source.sampleRate);
    if (IsFailure(result) || decoded > wanted) decoded = 0;
    *count = decoded;
    gathered = decoded;
    if (!convert) *size = decoded * sourceBytes;
    if (IsFailure(result)) return result;
  } else {
    // The separate stream, through the reader's cursor.
    // A start beyond the stream reads nothing: its byte position might not
    // even fit 64 bits.
    uint64_t read = wanted;
    if (static_cast<uint64_t>(start) > m_pReader->GetAudioSampleCount()) {
      read = 0;
    } else if (!m_pReader->ReadAudioSamples(static_cast<uint64_t>(start), &read, target)) {
      return DVAVI_E_READ;
    }
    if (read > wanted) read = wanted;
    if (read < wanted) result = DVAVI_W_ENDOFSTREAM;
    *count = static_cast<uint32_t>(read);
    gathered = static_cast<uint32_t>(read);
    if (!convert) *size = gathered * sourceBytes;
  }

  if (!convert || gathered == 0) return result;
  // Only the samples gathered are converted; they fit the room by `wanted`.
  const uint32_t out = gathered * outBytes;
  uint32_t converted = gathered;
  const uint32_t conversion = m_converter.Convert(target, gathered, dst, out, &converted);
  if (conversion == 0) {
    *size = out;
    return result;
  }
  return conversion == 0xFFFFFFFFu ? DVAVI_E_NOMEMORY : DVAVI_E_FAIL;
}
