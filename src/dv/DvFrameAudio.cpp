// Audio carried inside DV frames: the period rule, the per-frame sample
// count tables, the search for the frame holding a sample, and the copy of a
// sample range frame by frame with the last decoded frame kept per stream.
//
// The period rule: a run of m_framesPerPeriod frames (25 at 625/50, 30 at
// 525/60) holds exactly m_samplesPerPeriod samples, whatever the codec counts
// in its frames (IEC 61834-4 audio frame sizes: 525/60 frames alternate 1600
// and 1602 samples at 48 kHz so that 30 frames hold 48048); at 44.1 kHz on
// 525/60 the tenth period of every ten holds one sample more. The last frame
// of a period therefore takes the period's total minus the counts of the
// others, and the first sample of any period follows by arithmetic.
#include <cstdint>
#include <new>

#include "QelDvAviDecode.h"
#include "dv/CDvFrame.h"

namespace {

// Room of one stream's PCM buffer: AUDIO_PCM_SAMPLES samples of `channels`.
constexpr uint32_t kPcmBytesPerChannel = CDvFrame::AUDIO_PCM_SAMPLES * 2u;

// Intermediate result of a cached frame whose PCM is not usable; it never
// leaves ReadDvAudio.
constexpr uint32_t kCachedFrameUnusable = 0x82000005u;

struct PeriodFigures {
  uint32_t sampleRate;
  uint32_t samples525;  // samples of a 30-frame period at 525/60
  int16_t extra525;     // added to the tenth period of ten at 525/60
  uint32_t samples625;  // samples of a 25-frame period at 625/50
};

constexpr PeriodFigures kPeriods[] = {
    {32000, 32032, 0, 32000},
    {44100, 44144, 1, 44100},
    {48000, 48048, 0, 48000},
};

// A count as the tables and the PCM buffers can hold it: 0 to
// AUDIO_PCM_SAMPLES. Counts from the codec or a period remainder outside
// that range (a damaged or inconsistent stream) are cut to it.
int64_t BoundCount(int64_t count) {
  if (count < 0) return 0;
  if (count > CDvFrame::AUDIO_PCM_SAMPLES) return CDvFrame::AUDIO_PCM_SAMPLES;
  return count;
}

}  // namespace

int64_t CDvFrame::AudioSamplesInFrames(int64_t frames, uint32_t sampleRate, uint32_t nominalPerFrame) const {
  if (frames <= 0) return 0;
  const int64_t framesPerPeriod = m_is625_50 ? 25 : 30;
  for (const PeriodFigures& p : kPeriods) {
    if (p.sampleRate != sampleRate) continue;
    const int64_t perPeriod = m_is625_50 ? p.samples625 : p.samples525;
    const int64_t extra = m_is625_50 ? 0 : p.extra525;
    const int64_t periods = frames / framesPerPeriod;
    const int64_t rest = frames % framesPerPeriod;
    // frames < 2^31 (a 32-bit frame count), so nothing here nears 2^63.
    return periods * perPeriod + (periods / 10) * extra + rest * perPeriod / framesPerPeriod;
  }
  return int64_t{nominalPerFrame} * frames;
}

bool CDvFrame::IsLastOfPeriod(int64_t frame) const { return (frame + 1) % m_framesPerPeriod == 0; }

int64_t CDvFrame::PeriodTotal(int64_t frame) const {
  int64_t total = m_samplesPerPeriod;
  if (m_extraSample != 0 && (frame + 1) % (10 * int64_t{m_framesPerPeriod}) == 0) total += m_extraSample;
  return total;
}

int64_t CDvFrame::CountsBeforeInPeriod(uint32_t stream, int64_t frame) const {
  int64_t sum = 0;
  for (int64_t k = frame - frame % m_framesPerPeriod; k < frame; ++k) {
    sum += static_cast<int16_t>(m_sampleCounts[stream][k]);
  }
  return sum;
}

bool CDvFrame::IsAudioStreamReady(uint32_t stream) const {
  return m_described && stream < m_audioStreamCount && stream < MAX_AUDIO_STREAMS && m_sampleCounts[stream] &&
         m_periodSampleRate != 0 && m_framesPerPeriod != 0 && m_samplesPerPeriod != 0 && m_frameSize != 0 &&
         m_pEngine;
}

uint32_t CDvFrame::PrepareAudio(uint32_t sampleRate, uint32_t streamCount) {
  if (streamCount > MAX_AUDIO_STREAMS) return DVAVI_E_FAIL;

  m_framesPerPeriod = m_is625_50 ? 25u : 30u;
  m_periodSampleRate = 0;
  for (const PeriodFigures& p : kPeriods) {
    if (p.sampleRate != sampleRate) continue;
    m_samplesPerPeriod = m_is625_50 ? p.samples625 : p.samples525;
    m_extraSample = m_is625_50 ? int16_t{0} : p.extra525;
    m_periodSampleRate = sampleRate;
  }

  if (m_frameCount > 0x7FFFFFFF || m_frameCount < 0) return DVAVI_E_NOMEMORY;
  const size_t entries = m_frameCount > 0 ? static_cast<size_t>(m_frameCount) : 1u;
  for (uint32_t s = 0; s < streamCount; ++s) {
    delete[] m_sampleCounts[s];
    m_sampleCounts[s] = new (std::nothrow) uint16_t[entries]();
    if (!m_sampleCounts[s]) return DVAVI_E_NOMEMORY;
  }
  m_audioStreamCount = streamCount;
  return DVAVI_OK;
}

uint32_t CDvFrame::LocateAudioFrame(int64_t target, int64_t* framePos, int64_t* frame, uint32_t stream) {
  if (!framePos || !frame || target < 0 || !IsAudioStreamReady(stream)) return DVAVI_E_FAIL;
  const int64_t perPeriod = m_samplesPerPeriod;
  if (m_extraSample == 0) {
    const int64_t q = target / perPeriod;
    *frame = q * m_framesPerPeriod;
    *framePos = q * perPeriod;
  } else {
    // Groups of ten periods, the last of which holds m_extraSample more.
    const int64_t group = 10 * perPeriod + m_extraSample;
    const int64_t q = target / group;
    int64_t r = (target - q * group) / perPeriod;
    if (r > 9) r = 9;  // only the group's last sample gives 10
    *frame = (10 * q + r) * m_framesPerPeriod;
    *framePos = q * group + r * perPeriod;
  }
  return WalkAudioFrames(framePos, target, frame, stream);
}

uint32_t CDvFrame::WalkAudioFrames(int64_t* framePos, int64_t target, int64_t* frame, uint32_t stream) {
  if (!framePos || !frame || *frame < 0 || !IsAudioStreamReady(stream)) return DVAVI_E_FAIL;
  const uint32_t s = stream;
  void* buffer = nullptr;
  if (!m_audioFrameBuffers[s].Initialize(&buffer, m_frameSize, 16)) return DVAVI_E_NOMEMORY;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  const DV_AUDIO_INFO& audio = m_dvInfo.audio[s];

  uint32_t result = DVAVI_OK;
  int64_t last = 0;
  // Counts of the current period walked so far; a period's last frame takes
  // its total minus these. A walk begins at a period's first frame, but the
  // sum is taken from the table should it begin later.
  int64_t walked = *frame < m_frameCount ? CountsBeforeInPeriod(s, *frame) : 0;
  while (*frame < m_frameCount) {
    const int64_t f = *frame;
    if (f % m_framesPerPeriod == 0) walked = 0;
    int64_t c = static_cast<int16_t>(m_sampleCounts[s][f]);
    if (c == 0) {
      m_walkedFrame[s] = -1;
      QelMemory::Set(buffer, 0, m_frameSize);
      const uint32_t read = ReadFrame(f, buffer);
      if (read != 0) {
        result = read;
        break;
      }
      m_walkedFrame[s] = f;
      uint32_t counted = 0;
      result = m_pEngine->GetFrameSampleCount(bytes, &counted, m_is625_50, s, audio.channels, audio.sampleRate);
      if (IsLastOfPeriod(f)) {
        c = PeriodTotal(f) - walked;
      } else {
        c = result == 0 ? int64_t{counted} : int64_t{m_nominalSamples[s]};
      }
      c = BoundCount(c);
      m_sampleCounts[s][f] = static_cast<uint16_t>(c);
    }
    *framePos += c;
    walked += c;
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
  const DV_AUDIO_INFO& audio = m_dvInfo.audio[s];
  // The PCM buffer and the byte arithmetic use the caller's channel count,
  // the codec the stream's: they must agree.
  if (channels == 0 || channels > MAX_AUDIO_CHANNELS || channels != audio.channels) return DVAVI_E_AUDIOFORMAT;
  if (start < 0) return DVAVI_E_FAIL;

  uint32_t capacity = dst ? *size : 0;
  *size = 0;
  int64_t framePos = 0;
  int64_t f = 0;
  m_walkedFrame[s] = -1;
  const uint32_t located = LocateAudioFrame(start, &framePos, &f, s);
  if (located != 0) return located;
  const int64_t wanted = *count;
  const int64_t end = start > INT64_MAX - wanted ? INT64_MAX : start + wanted;

  void* frameBuffer = nullptr;
  void* pcmBuffer = nullptr;
  const uint32_t pcmBytes = channels * kPcmBytesPerChannel;
  if (!m_audioFrameBuffers[s].Initialize(&frameBuffer, m_frameSize, 16) ||
      !m_audioPcmBuffers[s].Initialize(&pcmBuffer, pcmBytes, 16)) {
    return DVAVI_E_NOMEMORY;
  }
  if (f >= m_frameCount) return DVAVI_W_ENDOFSTREAM;

  const uint32_t sampleBytes = channels * 2u;
  const uint8_t* pcm = static_cast<const uint8_t*>(pcmBuffer);
  uint8_t* out = static_cast<uint8_t*>(dst);
  int64_t acc = CountsBeforeInPeriod(s, f);
  uint32_t result = DVAVI_OK;
  bool silenced = false;
  bool done = false;
  while (!done) {
    int64_t c = 0;
    if (f == m_lastAudioFrame[s]) {
      // The PCM of this frame is still in the buffer.
      c = m_lastAudioCount[s];
      result = DVAVI_OK;
      if (c == 0) {
        QelMemory::Set(pcmBuffer, 0, pcmBytes);
        silenced = true;
        c = m_nominalSamples[s];
        result = kCachedFrameUnusable;
      }
    } else {
      QelMemory::Set(pcmBuffer, 0, pcmBytes);
      // The walk that found the frame may have read it into the buffer.
      if (f != m_walkedFrame[s]) {
        m_walkedFrame[s] = -1;
        QelMemory::Set(frameBuffer, 0, m_frameSize);
        const uint32_t read = ReadFrame(f, frameBuffer);
        if (read != 0) return read;
      }
      m_walkedFrame[s] = -1;
      uint32_t decoded = AUDIO_PCM_SAMPLES;  // the room, in samples
      result = m_pEngine->DecodeAudio(static_cast<const uint8_t*>(frameBuffer), static_cast<int16_t*>(pcmBuffer),
                                      &decoded, m_is625_50, s, audio.channels, audio.sampleRate);
      c = decoded;
      if (result != 0) {
        QelMemory::Set(pcmBuffer, 0, pcmBytes);
        silenced = true;
        c = m_nominalSamples[s];
      }
    }
    c = BoundCount(c);
    if (IsLastOfPeriod(f)) {
      c = BoundCount(PeriodTotal(f) - acc);
      acc = 0;
    } else {
      acc += c;
    }
    if (m_sampleCounts[s][f] == 0) m_sampleCounts[s][f] = static_cast<uint16_t>(c);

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

    m_lastAudioFrame[s] = f;
    m_lastAudioCount[s] = result == 0 ? static_cast<uint32_t>(c) : 0u;
    f += 1;
    if (f >= m_frameCount) break;
  }
  if (silenced) result = DVAVI_W_AUDIOSILENCE;
  if (!done) result = DVAVI_W_ENDOFSTREAM;
  return result;
}
