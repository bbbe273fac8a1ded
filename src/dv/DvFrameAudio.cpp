// Audio carried inside DV frames: the per-frame sample count tables, the
// search for the frame holding a sample, and the copy of a sample range frame
// by frame with the last decoded frame kept per stream. The period rule that
// fixes each period's total is dv/AudioPeriod.
#include <cstdint>
#include <new>

#include "QelDvAviDecode.h"
#include "dv/CDvFrame.h"
#include "dv/SilentFrameCount.h"

namespace {

// Room of one stream's PCM buffer: AUDIO_PCM_SAMPLES samples of `channels`.
constexpr uint32_t kPcmBytesPerChannel = CDvFrame::AUDIO_PCM_SAMPLES * 2u;

// Intermediate result of a cached frame whose PCM is not usable; it never
// leaves ReadDvAudio.
constexpr uint32_t kCachedFrameUnusable = 0x82000005u;

// A count as the tables and the PCM buffers can hold it: 0 to
// AUDIO_PCM_SAMPLES. Counts from the codec or a period remainder outside
// that range (a damaged or inconsistent stream) are cut to it.
int64_t BoundCount(int64_t count) {
  if (count < 0) return 0;
  if (count > CDvFrame::AUDIO_PCM_SAMPLES) return CDvFrame::AUDIO_PCM_SAMPLES;
  return count;
}

// Earlier counts from a stream's count table (stand-ins among them).
class TableCounts final : public qel::dv::IEarlierCounts {
 public:
  explicit TableCounts(const uint16_t* table) : m_table(table) {}
  uint32_t CountOf(int64_t frame) override { return m_table[frame]; }

 private:
  const uint16_t* m_table;
};

}  // namespace

int64_t CDvFrame::SilentFrameCount(uint32_t stream, int64_t frame, const uint8_t* bytes) const {
  TableCounts earlier(m_sampleCounts[stream]);
  return qel::dv::SilentFrameCount(m_engine, m_stream, stream, frame, bytes, earlier);
}

CDvFrame::PeriodSoFar CDvFrame::CountsBeforeInPeriod(uint32_t stream, int64_t frame) const {
  PeriodSoFar sum;
  for (int64_t k = m_period.FirstFrameOfPeriod(frame); k < frame; ++k) {
    sum.Add(m_sampleCounts[stream][k], m_standInCounts[stream][k] != 0);
  }
  return sum;
}

void CDvFrame::StoreCount(uint32_t stream, int64_t frame, int64_t count, bool standIn) {
  m_sampleCounts[stream][frame] = static_cast<uint16_t>(count);
  m_standInCounts[stream][frame] = standIn ? 1u : 0u;
}

bool CDvFrame::IsAudioStreamReady(uint32_t stream) const {
  return m_described && stream < m_audioStreamCount && stream < MAX_AUDIO_STREAMS && m_sampleCounts[stream] &&
         m_standInCounts[stream] && m_period.HasFigures() && m_stream.frameSize != 0;
}

uint32_t CDvFrame::PrepareAudio(uint32_t sampleRate, uint32_t streamCount) {
  if (streamCount > MAX_AUDIO_STREAMS) return DVAVI_E_FAIL;

  m_period = qel::dv::AudioPeriod::For(m_stream.is625_50 != 0, sampleRate, m_period);

  const int64_t frames = m_stream.frameCount;
  if (frames > 0x7FFFFFFF || frames < 0) return DVAVI_E_NOMEMORY;
  const size_t entries = frames > 0 ? static_cast<size_t>(frames) : 1u;
  for (uint32_t s = 0; s < streamCount; ++s) {
    delete[] m_sampleCounts[s];
    delete[] m_standInCounts[s];
    m_sampleCounts[s] = new (std::nothrow) uint16_t[entries]();
    m_standInCounts[s] = new (std::nothrow) uint8_t[entries]();
    if (!m_sampleCounts[s] || !m_standInCounts[s]) return DVAVI_E_NOMEMORY;
  }
  m_audioStreamCount = streamCount;
  return DVAVI_OK;
}

uint32_t CDvFrame::LocateAudioFrame(int64_t target, int64_t* framePos, int64_t* frame, uint32_t stream) {
  if (!framePos || !frame || target < 0 || !IsAudioStreamReady(stream)) return DVAVI_E_FAIL;
  const qel::dv::AudioPeriod::Start start = m_period.PeriodHolding(target);
  *frame = start.frame;
  *framePos = start.firstSample;
  return WalkAudioFrames(framePos, target, frame, stream);
}

uint32_t CDvFrame::WalkAudioFrames(int64_t* framePos, int64_t target, int64_t* frame, uint32_t stream) {
  if (!framePos || !frame || *frame < 0 || !IsAudioStreamReady(stream)) return DVAVI_E_FAIL;
  const uint32_t s = stream;
  void* buffer = nullptr;
  if (!m_audioFrameBuffers[s].Initialize(&buffer, m_stream.frameSize, 16)) return DVAVI_E_NOMEMORY;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);

  uint32_t result = DVAVI_OK;
  int64_t last = 0;
  // Counts of the current period walked so far; a period's last frame takes
  // its total minus these. A walk begins at a period's first frame, but the
  // sum is taken from the table should it begin later.
  const int64_t frames = m_stream.frameCount;
  PeriodSoFar walked = *frame < frames ? CountsBeforeInPeriod(s, *frame) : PeriodSoFar();
  while (*frame < frames) {
    const int64_t f = *frame;
    if (m_period.FirstFrameOfPeriod(f) == f) walked = PeriodSoFar();
    int64_t c = m_sampleCounts[s][f];
    bool standIn = m_standInCounts[s][f] != 0;
    if (c == 0 || standIn) {
      m_walkedFrame[s] = -1;
      QelMemory::Set(buffer, 0, m_stream.frameSize);
      // A frame that cannot be read is counted as its silence will be, so
      // that the frames after it keep their samples' places; that count
      // only stands in until the frame reads.
      const uint32_t read = ReadFrame(f, buffer);
      uint32_t counted = 0;
      if (read == 0) {
        m_walkedFrame[s] = f;
        result = qel::dv::CountFrameSamples(m_engine, m_stream, s, bytes, &counted);
      } else {
        result = read;
      }
      if (m_period.IsLastOfPeriod(f)) {
        c = m_period.TotalOfPeriodEndingWith(f) - walked.samples;
        standIn = walked.standIn;
      } else {
        c = result == 0 ? int64_t{counted} : SilentFrameCount(s, f, nullptr);
        standIn = read != 0;
      }
      c = BoundCount(c);
      StoreCount(s, f, c, standIn);
    }
    *framePos += c;
    walked.Add(c, standIn);
    last = c;
    *frame += 1;
    if (*framePos > target) break;
  }
  if (*framePos > target) {
    *frame -= 1;
    *framePos -= last;
  }
  return result;
}

uint32_t CDvFrame::ReadDvAudio(int64_t start, const uint32_t* count, void* dst, uint32_t* size, uint32_t channels,
                               uint32_t stream) {
  if (!count || !size) return DVAVI_E_FAIL;
  if (!IsAudioStreamReady(stream)) return DVAVI_E_AUDIOFORMAT;
  const uint32_t s = stream;
  const DV_AUDIO_INFO& audio = m_stream.dvInfo.audio[s];
  // The PCM buffer and the byte arithmetic use the caller's channel count,
  // the codec the stream's: they must agree.
  if (channels == 0 || channels > MAX_AUDIO_CHANNELS || channels != audio.channels) return DVAVI_E_AUDIOFORMAT;
  if (start < 0) return DVAVI_E_FAIL;

  uint32_t capacity = dst ? *size : 0;
  *size = 0;
  int64_t framePos = 0;
  int64_t f = 0;
  m_walkedFrame[s] = -1;
  // A frame the walk could not count (or read) was counted as its silence
  // will be: only a walk that could not run at all ends the request.
  const uint32_t located = LocateAudioFrame(start, &framePos, &f, s);
  if (located == DVAVI_E_FAIL || located == DVAVI_E_NOMEMORY) return located;
  const int64_t wanted = *count;
  const int64_t end = start > INT64_MAX - wanted ? INT64_MAX : start + wanted;

  void* frameBuffer = nullptr;
  void* pcmBuffer = nullptr;
  const uint32_t pcmBytes = channels * kPcmBytesPerChannel;
  if (!m_audioFrameBuffers[s].Initialize(&frameBuffer, m_stream.frameSize, 16) ||
      !m_audioPcmBuffers[s].Initialize(&pcmBuffer, pcmBytes, 16)) {
    return DVAVI_E_NOMEMORY;
  }
  const int64_t frames = m_stream.frameCount;
  if (f >= frames) return DVAVI_W_ENDOFSTREAM;

  const uint32_t sampleBytes = channels * 2u;
  const uint8_t* pcm = static_cast<const uint8_t*>(pcmBuffer);
  uint8_t* out = static_cast<uint8_t*>(dst);
  PeriodSoFar acc = CountsBeforeInPeriod(s, f);
  uint32_t result = DVAVI_OK;
  bool silenced = false, concealed = false, anyRead = false;
  uint32_t unread = DVAVI_OK;  // the failure of a frame that could not be read
  bool done = false;
  while (!done) {
    int64_t c = 0;
    bool frameConcealed = false;
    bool unreadable = false;
    if (f == m_lastAudioFrame[s]) {
      // The PCM of this frame is still in the buffer.
      c = m_lastAudioCount[s];
      result = DVAVI_OK;
      concealed |= c != 0 && m_lastAudioConcealed[s];
      if (c == 0) {
        QelMemory::Set(pcmBuffer, 0, pcmBytes);
        silenced = true;
        c = m_sampleCounts[s][f];
        if (c == 0) c = SilentFrameCount(s, f, nullptr);
        result = kCachedFrameUnusable;
      }
    } else {
      QelMemory::Set(pcmBuffer, 0, pcmBytes);
      // The walk that found the frame may have read it into the buffer.
      uint32_t read = DVAVI_OK;
      if (f != m_walkedFrame[s]) {
        m_walkedFrame[s] = -1;
        QelMemory::Set(frameBuffer, 0, m_stream.frameSize);
        read = ReadFrame(f, frameBuffer);
      }
      m_walkedFrame[s] = -1;
      const uint8_t* bytes = static_cast<const uint8_t*>(frameBuffer);
      if (read != 0) {
        // Silence in place of a frame that cannot be read: the request goes on.
        unread = read;
        result = read;
        silenced = true;
        unreadable = true;
        c = m_sampleCounts[s][f];
        if (c == 0) c = SilentFrameCount(s, f, nullptr);
      } else {
        anyRead = true;
        uint32_t decoded = AUDIO_PCM_SAMPLES;  // the room, in samples
        result = m_engine.DecodeAudio(bytes, static_cast<int16_t*>(pcmBuffer), &decoded, m_stream.is625_50, s,
                                      audio.channels, audio.sampleRate);
        c = decoded;
        if (result == DVENGINE_W_CONCEALED) {
          // Samples that were not recorded were concealed: the rest is the frame's.
          concealed = true;
          frameConcealed = true;
          result = DVAVI_OK;
        } else if (result != 0) {
          QelMemory::Set(pcmBuffer, 0, pcmBytes);
          silenced = true;
          c = SilentFrameCount(s, f, bytes);
        }
      }
    }
    c = BoundCount(c);
    bool standIn = unreadable;
    if (m_period.IsLastOfPeriod(f)) {
      c = BoundCount(m_period.TotalOfPeriodEndingWith(f) - acc.samples);
      standIn = acc.standIn;
      acc = PeriodSoFar();
    } else {
      acc.Add(c, standIn);
    }
    if (m_sampleCounts[s][f] == 0 || m_standInCounts[s][f] != 0) StoreCount(s, f, c, standIn);

    // The frame holds samples [framePos, framePos + c); copy the part that
    // lies inside [start, end). Offsets are below one frame's count.
    const int64_t from = framePos > start ? framePos : start;
    const int64_t to = framePos + c < end ? framePos + c : end;
    if (to > from && capacity > 0) {
      const uint32_t bytes = static_cast<uint32_t>(to - from) * sampleBytes;
      const uint32_t copied = bytes < capacity ? bytes : capacity;
      QelMemory::Copy(out, capacity, pcm + static_cast<uint32_t>(from - framePos) * sampleBytes, copied);
      out += copied;
      capacity -= copied;
      *size += copied;
    }
    framePos += c;
    // Done when the range is covered, or when the destination is full.
    done = framePos >= end || (capacity == 0 && to > from);

    // The PCM buffer keeps the frame's audio, or the silence of a frame whose
    // audio cannot be decoded; a frame that could not be read is read again.
    m_lastAudioConcealed[s] = m_lastAudioFrame[s] == f ? m_lastAudioConcealed[s] : frameConcealed;
    m_lastAudioFrame[s] = unreadable ? -1 : f;
    m_lastAudioCount[s] = result == 0 ? static_cast<uint32_t>(c) : 0u;
    f += 1;
    if (f >= frames) break;
  }
  // Nothing of the request could be read: no sound was served (the
  // silence written stays, and the byte count says how much).
  if (!anyRead && unread != DVAVI_OK) return unread;
  result = DVAVI_OK;
  if (concealed) result = DVAVI_W_CONCEALED;
  if (silenced) result = DVAVI_W_AUDIOSILENCE;
  if (!done) result = DVAVI_W_ENDOFSTREAM;
  return result;
}
