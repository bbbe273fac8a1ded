// Audio carried inside DV frames: the per-frame count tables, the search
// for the frame holding a sample, and the copy of a sample range frame by
// frame with the last decoded frame kept per stream. The period rule that
// fixes each period's total is dv/AudioPeriod, the count each frame takes in
// its period dv/PeriodTally, the parts of the copy dv/FrameAudioCopy.
#include <cstdint>
#include <new>

#include "QelDvAviDecode.h"
#include "dv/CDvFrame.h"
#include "dv/SilentFrameCount.h"
#include "dv/SincResampler.h"

using qel::dv::FrameCount;
using qel::dv::FrameSound;

namespace {

// Room of one stream's PCM buffer: AUDIO_PCM_SAMPLES samples of `channels`.
constexpr uint32_t kPcmBytesPerChannel = CDvFrame::AUDIO_PCM_SAMPLES * 2u;

}  // namespace

FrameCount CDvFrame::SilentFrameCount(uint32_t stream, int64_t frame, const uint8_t* bytes) const {
  qel::dv::FrameCountTable::Earlier earlier(m_audio[stream].counts);
  const uint32_t samples = qel::dv::SilentFrameCount(m_engine, m_stream, stream, frame, bytes, earlier);
  return FrameCount{samples, earlier.MetGuess()};
}

FrameCount CDvFrame::StoredOrSilentCount(uint32_t stream, int64_t frame) const {
  const FrameCount stored = m_audio[stream].counts.Stored(frame);
  return stored.samples != 0 ? stored : SilentFrameCount(stream, frame, nullptr);
}

bool CDvFrame::IsAudioStreamReady(uint32_t stream) const {
  return m_described && stream < m_audioStreamCount && stream < MAX_AUDIO_STREAMS &&
         m_audio[stream].counts.IsAllocated() && m_period.HasFigures() && m_stream.frameSize != 0;
}

uint32_t CDvFrame::PrepareAudio(uint32_t sampleRate, uint32_t streamCount) {
  if (streamCount > MAX_AUDIO_STREAMS) return DVAVI_E_FAIL;

  m_period = qel::dv::AudioPeriod::For(m_stream.is625_50 != 0, sampleRate, m_period);

  const int64_t frames = m_stream.frameCount;
  if (frames > 0x7FFFFFFF || frames < 0) return DVAVI_E_NOMEMORY;
  for (uint32_t s = 0; s < streamCount; ++s) {
    if (!m_audio[s].counts.Allocate(static_cast<size_t>(frames))) return DVAVI_E_NOMEMORY;
    const size_t periods = m_period.HasFigures() ? static_cast<size_t>(frames / m_period.FramesPerPeriod() + 1) : 1u;
    try {
      m_audio[s].lastOwn.assign(periods, -1);
    } catch (const std::bad_alloc&) {
      return DVAVI_E_NOMEMORY;
    }
    m_audio[s].spread.firstFrame = -1;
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

uint32_t CDvFrame::LocateFrameStart(int64_t frame, uint32_t stream, int64_t* firstSample) {
  if (!firstSample || frame < 0 || frame > m_stream.frameCount || !IsAudioStreamReady(stream)) return DVAVI_E_FAIL;
  int64_t f = m_period.FirstFrameOfPeriod(frame);
  int64_t position = m_period.FirstSampleOfPeriodAt(f);
  while (f < frame) {
    // The walk to the frame holding `position` counts frame f (and any of
    // no samples after it) and stops there.
    int64_t holding = f;
    const uint32_t walked = WalkAudioFrames(&position, position, &holding, stream);
    if (walked == DVAVI_E_FAIL || walked == DVAVI_E_NOMEMORY) return walked;
    if (holding >= frame) break;  // the frames up to `frame` hold no samples
    position += m_audio[stream].counts.Stored(holding).samples;
    f = holding + 1;
  }
  *firstSample = position;
  return DVAVI_OK;
}

uint32_t CDvFrame::WalkAudioFrames(int64_t* framePos, int64_t target, int64_t* frame, uint32_t stream) {
  if (!framePos || !frame || *frame < 0 || !IsAudioStreamReady(stream)) return DVAVI_E_FAIL;
  StreamAudio& audio = m_audio[stream];
  void* buffer = nullptr;
  if (!audio.frameBuffer.Initialize(&buffer, m_stream.frameSize, 16)) return DVAVI_E_NOMEMORY;

  // The result of the last frame counted here.
  uint32_t result = DVAVI_OK;
  // A walk begins at a period's first frame, but the counts before it are
  // taken from the table should it begin later.
  const int64_t frames = m_stream.frameCount;
  qel::dv::PeriodTally tally(m_period, *frame < frames ? audio.counts.BeforeInPeriod(m_period, *frame)
                                                       : qel::dv::PeriodSoFar());
  int64_t last = 0;
  while (*frame < frames) {
    const int64_t f = *frame;
    FrameCount count = audio.counts.Stored(f);
    if (audio.counts.IsCounted(f)) {
      tally.Add(f, count);
    } else {
      const WalkedCount walked = CountForWalk(stream, f, buffer);
      result = walked.result;
      NoteLastOwn(stream, f, walked.own);
      count = tally.Place(f, walked.own);
      audio.counts.Store(f, count);
    }
    *framePos += count.samples;
    last = count.samples;
    *frame += 1;
    if (*framePos > target) break;
  }
  // The walk went one frame past the one holding target.
  if (*framePos > target) {
    *frame -= 1;
    *framePos -= last;
  }
  return result;
}

CDvFrame::WalkedCount CDvFrame::CountForWalk(uint32_t stream, int64_t f, void* buffer) {
  StreamAudio& audio = m_audio[stream];
  audio.walkedFrame = -1;
  QelMemory::Set(buffer, 0, m_stream.frameSize);
  WalkedCount walked;
  const uint32_t read = ReadFrame(f, buffer);
  uint32_t counted = 0;
  if (read == 0) {
    audio.walkedFrame = f;
    walked.result = qel::dv::CountFrameSamples(m_engine, m_stream, stream, static_cast<const uint8_t*>(buffer),
                                               &counted);
  } else {
    walked.result = read;
  }
  // A frame that cannot be read or counted is counted as its silence will
  // be, so that the frames after it keep their samples' places; the count
  // of one that cannot be read, or whose silence rests on such a frame's
  // guess, only stands in until it is counted.
  walked.own = walked.result == 0 ? FrameCount{counted, false} : SilentFrameCount(stream, f, nullptr);
  walked.own.standIn = walked.own.standIn || read != 0;
  return walked;
}

FrameSound CDvFrame::KeptSound(uint32_t stream, int64_t f, void* pcmBuffer, uint32_t pcmBytes) {
  const qel::dv::KeptFrameSound& kept = m_audio[stream].kept;
  FrameSound sound;
  if (kept.HoldsPcm()) {
    // The PCM of this frame is still in the buffer.
    sound.source = FrameSound::Source::Kept;
    sound.samples = kept.count;
    sound.concealed = kept.concealed;
    return sound;
  }
  QelMemory::Set(pcmBuffer, 0, pcmBytes);
  sound.source = FrameSound::Source::KeptSilence;
  const FrameCount silence = StoredOrSilentCount(stream, f);
  sound.samples = silence.samples;
  sound.countStandsIn = silence.standIn;
  return sound;
}

FrameSound CDvFrame::FreshSound(uint32_t stream, int64_t f, void* frameBuffer, void* pcmBuffer, uint32_t pcmBytes) {
  StreamAudio& audio = m_audio[stream];
  QelMemory::Set(pcmBuffer, 0, pcmBytes);
  // The walk that found the frame may have read it into the buffer.
  uint32_t read = DVAVI_OK;
  if (f != audio.walkedFrame) {
    audio.walkedFrame = -1;
    QelMemory::Set(frameBuffer, 0, m_stream.frameSize);
    read = ReadFrame(f, frameBuffer);
  }
  audio.walkedFrame = -1;
  FrameSound sound;
  if (read != 0) {
    // Silence in place of a frame that cannot be read: the request goes on.
    sound.source = FrameSound::Source::Unreadable;
    sound.readFailure = read;
    sound.samples = StoredOrSilentCount(stream, f).samples;
    sound.countStandsIn = true;
    return sound;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(frameBuffer);
  const DV_AUDIO_INFO& format = m_stream.dvInfo.audio[stream];
  uint32_t decoded = AUDIO_PCM_SAMPLES;  // the room, in samples
  const uint32_t result = m_engine.DecodeAudio(bytes, static_cast<int16_t*>(pcmBuffer), &decoded, m_stream.is625_50,
                                               stream, format.channels, format.sampleRate);
  sound.samples = decoded;
  if (result == DVENGINE_W_CONCEALED) {
    // Samples that were not recorded were concealed: the rest is the frame's.
    sound.concealed = true;
  } else if (result != 0) {
    QelMemory::Set(pcmBuffer, 0, pcmBytes);
    sound.source = FrameSound::Source::Undecodable;
    const FrameCount silence = SilentFrameCount(stream, f, bytes);
    sound.samples = silence.samples;
    sound.countStandsIn = silence.standIn;
  }
  return sound;
}

bool CDvFrame::InitializeAudioBuffers(StreamAudio& audio, uint32_t pcmBytes, void** frameBuffer, void** pcmBuffer) {
  return audio.frameBuffer.Initialize(frameBuffer, m_stream.frameSize, 16) &&
         audio.pcmBuffer.Initialize(pcmBuffer, pcmBytes, 16);
}

void CDvFrame::NoteLastOwn(uint32_t stream, int64_t f, const FrameCount& own) {
  if (own.standIn || !m_period.IsLastOfPeriod(f)) return;
  std::vector<int32_t>& lastOwn = m_audio[stream].lastOwn;
  const size_t period = static_cast<size_t>(f / m_period.FramesPerPeriod());
  if (period < lastOwn.size()) lastOwn[period] = static_cast<int32_t>(qel::dv::BoundCount(own.samples));
}

int64_t CDvFrame::RecordedInPeriod(uint32_t stream, int64_t firstFrame) {
  StreamAudio& audio = m_audio[stream];
  const int64_t last = firstFrame + m_period.FramesPerPeriod() - 1;
  const size_t period = static_cast<size_t>(firstFrame / m_period.FramesPerPeriod());
  if (last >= m_stream.frameCount || period >= audio.lastOwn.size()) return -1;
  if (!audio.counts.IsCounted(last)) {
    // Counts the period's frames up to its last.
    int64_t position = m_period.FirstSampleOfPeriodAt(firstFrame);
    int64_t frame = firstFrame;
    const int64_t target = position + m_period.TotalOfPeriodEndingWith(last) - 1;
    const uint32_t walked = WalkAudioFrames(&position, target, &frame, stream);
    if (walked == DVAVI_E_FAIL || walked == DVAVI_E_NOMEMORY) return -1;
  }
  if (audio.lastOwn[period] < 0) {
    // Placed before its own count was kept: counted again.
    void* buffer = nullptr;
    if (!audio.frameBuffer.Initialize(&buffer, m_stream.frameSize, 16)) return -1;
    NoteLastOwn(stream, last, CountForWalk(stream, last, buffer).own);
    if (audio.lastOwn[period] < 0) return -1;
  }
  int64_t recorded = audio.lastOwn[period];
  for (int64_t f = firstFrame; f < last; ++f) {
    const FrameCount c = audio.counts.Stored(f);
    if (c.standIn || !audio.counts.IsCounted(f)) return -1;
    recorded += c.samples;
  }
  return recorded;
}

bool CDvFrame::IsSpreadPeriod(uint32_t stream, int64_t firstFrame) {
  const int64_t recorded = RecordedInPeriod(stream, firstFrame);
  if (recorded <= 0) return false;
  const int64_t total = m_period.TotalOfPeriodEndingWith(firstFrame + m_period.FramesPerPeriod() - 1);
  const int64_t off = recorded > total ? recorded - total : total - recorded;
  // Beyond half a percent the counts are damage, not a clock: the period
  // rule places them.
  return off != 0 && off * 200 <= total;
}

uint32_t CDvFrame::LoadSpreadPeriod(uint32_t stream, int64_t firstFrame, uint32_t channels) {
  StreamAudio& audio = m_audio[stream];
  StreamAudio::Spread& spread = audio.spread;
  spread = StreamAudio::Spread{-1, 0, 0, std::move(spread.pcm), {}};
  spread.pcm.clear();
  void* frameBuffer = nullptr;
  void* pcmBuffer = nullptr;
  const uint32_t pcmBytes = channels * kPcmBytesPerChannel;
  if (!InitializeAudioBuffers(audio, pcmBytes, &frameBuffer, &pcmBuffer)) return DVAVI_E_NOMEMORY;
  const int64_t perPeriod = m_period.FramesPerPeriod();
  const int64_t from = firstFrame > 0 ? firstFrame - 1 : 0;
  const int64_t to = firstFrame + perPeriod < m_stream.frameCount ? firstFrame + perPeriod : firstFrame + perPeriod - 1;
  try {
    spread.pcm.reserve(static_cast<size_t>((to - from + 1) * AUDIO_PCM_SAMPLES * channels));
  } catch (const std::bad_alloc&) {
    return DVAVI_E_NOMEMORY;
  }
  // The PCM buffer is overwritten: it keeps no frame.
  audio.kept.Forget();
  const int16_t* pcm = static_cast<const int16_t*>(pcmBuffer);
  for (int64_t f = from; f <= to; ++f) {
    const FrameSound sound = FreshSound(stream, f, frameBuffer, pcmBuffer, pcmBytes);
    const int64_t samples = qel::dv::BoundCount(sound.samples);
    spread.pcm.insert(spread.pcm.end(), pcm, pcm + samples * channels);
    if (f < firstFrame) {
      spread.lead = samples;
    } else if (f < firstFrame + perPeriod) {
      spread.recorded += samples;
      spread.flags.Note(sound);
    }
  }
  audio.walkedFrame = -1;
  spread.firstFrame = firstFrame;
  return DVAVI_OK;
}

uint32_t CDvFrame::SpreadAudio(uint32_t stream, const qel::dv::AudioPeriod::Start& at, int64_t total, int64_t from,
                               int64_t to, uint8_t* out, uint32_t room, uint32_t channels, uint32_t* written) {
  *written = 0;
  StreamAudio::Spread& spread = m_audio[stream].spread;
  if (spread.firstFrame != at.frame) {
    const uint32_t loaded = LoadSpreadPeriod(stream, at.frame, channels);
    if (loaded != DVAVI_OK) return loaded;
  }
  const qel::dv::SincResampler& kernel = qel::dv::SincResampler::Instance();
  constexpr int64_t kHalf = qel::dv::SincResampler::kHalfTaps;
  const int64_t recorded = spread.recorded;
  const int64_t available = static_cast<int64_t>(spread.pcm.size() / channels);
  const int16_t* pcm = spread.pcm.data();
  const int stride = static_cast<int>(channels);
  int16_t* dst = reinterpret_cast<int16_t*>(out);
  const int64_t fit = room / (channels * 2u);
  const int64_t end = to - from > fit ? from + fit : to;
  for (int64_t p = from; p < end; ++p) {
    // Delivered sample j of the period lies at j x recorded / total of the
    // period's recorded samples: the first of each period on its first.
    const int64_t scaled = (p - at.firstSample) * recorded;
    const int64_t index = spread.lead + scaled / total;
    const double frac = static_cast<double>(scaled % total) / static_cast<double>(total);
    if (index - kHalf + 1 >= 0 && index + kHalf < available) {
      const int16_t* x = pcm + index * channels;
      for (uint32_t c = 0; c < channels; ++c) *dst++ = frac == 0.0 ? x[c] : kernel.At(x + c, stride, frac);
      continue;
    }
    // At the ends of the file the edge samples stand for those beyond.
    for (uint32_t c = 0; c < channels; ++c) {
      int16_t taps[2 * qel::dv::SincResampler::kHalfTaps];
      for (int64_t t = 0; t < 2 * kHalf; ++t) {
        int64_t k = index - kHalf + 1 + t;
        k = k < 0 ? 0 : k >= available ? available - 1 : k;
        taps[t] = available > 0 ? pcm[k * channels + c] : int16_t{0};
      }
      *dst++ = kernel.At(taps + kHalf - 1, 1, frac);
    }
  }
  *written = static_cast<uint32_t>((end - from) * channels * 2);
  if (spread.flags.silenced) return DVAVI_W_AUDIOSILENCE;
  if (spread.flags.concealed) return DVAVI_W_CONCEALED;
  return DVAVI_OK;
}

uint32_t CDvFrame::ReadDvAudio(int64_t start, const uint32_t* count, void* dst, uint32_t* size, uint32_t channels,
                               uint32_t stream) {
  if (!count || !size) return DVAVI_E_FAIL;
  if (!IsAudioStreamReady(stream)) return DVAVI_E_AUDIOFORMAT;
  // The PCM buffer and the byte arithmetic use the caller's channel count,
  // the codec the stream's: they must agree.
  if (channels == 0 || channels > MAX_AUDIO_CHANNELS || channels != m_stream.dvInfo.audio[stream].channels) {
    return DVAVI_E_AUDIOFORMAT;
  }
  if (start < 0) return DVAVI_E_FAIL;
  if (!dst || *size < channels * 2u) return CopyPlacedAudio(start, count, dst, size, channels, stream);

  // The range as far as the destination holds it.
  const uint32_t room = *size;
  const int64_t wanted = qel::dv::RangeEnd(start, *count);
  const int64_t fit = static_cast<int64_t>(room / (channels * 2u));
  const int64_t end = wanted - start > fit ? start + fit : wanted;
  const int64_t frames = m_stream.frameCount;
  const int64_t perPeriod = m_period.FramesPerPeriod();

  // Periods whose frames recorded other than their totals are spread;
  // where none is, the frames are copied as placed.
  bool spreads = false;
  for (qel::dv::AudioPeriod::Start p = m_period.PeriodHolding(start); p.firstSample < end && p.frame < frames;) {
    if (IsSpreadPeriod(stream, p.frame)) {
      spreads = true;
      break;
    }
    const int64_t last = p.frame + perPeriod - 1;
    if (last >= frames) break;
    p = {p.frame + perPeriod, p.firstSample + m_period.TotalOfPeriodEndingWith(last)};
  }
  if (!spreads) return CopyPlacedAudio(start, count, dst, size, channels, stream);

  *size = 0;
  uint8_t* out = static_cast<uint8_t*>(dst);
  uint32_t written = 0;
  bool silenced = false, concealed = false;
  int64_t pos = start;
  qel::dv::AudioPeriod::Start p = m_period.PeriodHolding(start);
  while (pos < end) {
    if (p.frame >= frames) {
      *size = written;
      return DVAVI_W_ENDOFSTREAM;
    }
    const int64_t last = p.frame + perPeriod - 1;
    const bool complete = last < frames;
    const int64_t total = complete ? m_period.TotalOfPeriodEndingWith(last) : INT64_MAX - p.firstSample;
    const int64_t pieceEnd = end - p.firstSample > total ? p.firstSample + total : end;
    uint32_t bytes = room - written;
    uint32_t result;
    if (complete && IsSpreadPeriod(stream, p.frame)) {
      result = SpreadAudio(stream, p, total, pos, pieceEnd, out + written, room - written, channels, &bytes);
    } else {
      const uint32_t n = static_cast<uint32_t>(pieceEnd - pos);
      result = CopyPlacedAudio(pos, &n, out + written, &bytes, channels, stream);
    }
    written += bytes;
    if (result == DVAVI_W_AUDIOSILENCE) {
      silenced = true;
    } else if (result == DVAVI_W_CONCEALED) {
      concealed = true;
    } else if (result != DVAVI_OK) {
      *size = written;
      return result;
    }
    pos = pieceEnd;
    if (!complete) break;
    p = {p.frame + perPeriod, p.firstSample + total};
  }
  *size = written;
  if (pos < wanted && end == wanted) return DVAVI_W_ENDOFSTREAM;
  return silenced ? DVAVI_W_AUDIOSILENCE : concealed ? DVAVI_W_CONCEALED : DVAVI_OK;
}

uint32_t CDvFrame::CopyPlacedAudio(int64_t start, const uint32_t* count, void* dst, uint32_t* size, uint32_t channels,
                                   uint32_t stream) {
  StreamAudio& audio = m_audio[stream];
  qel::dv::SampleSink sink(dst, dst ? *size : 0u, channels * 2u);
  *size = 0;
  int64_t framePos = 0;
  int64_t f = 0;
  audio.walkedFrame = -1;
  // A frame the walk could not count (or read) was counted as its silence
  // will be: only a walk that could not run at all ends the request.
  const uint32_t located = LocateAudioFrame(start, &framePos, &f, stream);
  if (located == DVAVI_E_FAIL || located == DVAVI_E_NOMEMORY) return located;
  const int64_t end = qel::dv::RangeEnd(start, *count);

  void* frameBuffer = nullptr;
  void* pcmBuffer = nullptr;
  const uint32_t pcmBytes = channels * kPcmBytesPerChannel;
  if (!InitializeAudioBuffers(audio, pcmBytes, &frameBuffer, &pcmBuffer)) return DVAVI_E_NOMEMORY;
  const int64_t frames = m_stream.frameCount;
  if (f >= frames) return DVAVI_W_ENDOFSTREAM;

  const uint8_t* pcm = static_cast<const uint8_t*>(pcmBuffer);
  qel::dv::PeriodTally tally(m_period, audio.counts.BeforeInPeriod(m_period, f));
  qel::dv::CopyOutcome outcome;
  for (; f < frames && !outcome.covered; ++f) {
    const FrameSound sound = audio.kept.Holds(f) ? KeptSound(stream, f, pcmBuffer, pcmBytes)
                                                 : FreshSound(stream, f, frameBuffer, pcmBuffer, pcmBytes);
    outcome.Note(sound);
    NoteLastOwn(stream, f, FrameCount{sound.samples, sound.countStandsIn});
    const FrameCount placed = tally.Place(f, FrameCount{sound.samples, sound.countStandsIn});
    if (!audio.counts.IsCounted(f)) audio.counts.Store(f, placed);

    // The frame holds samples [framePos, framePos + placed); done when the
    // range is covered, or when the destination is full.
    const bool overlaps = sink.CopyOverlap(pcm, framePos, placed.samples, start, end);
    framePos += placed.samples;
    outcome.covered = framePos >= end || (sink.IsFull() && overlaps);
    audio.kept.Keep(f, sound, placed.samples);
  }
  *size = sink.Written();
  return outcome.Result();
}
