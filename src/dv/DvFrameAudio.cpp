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
#include "dv/PeriodSpread.h"

using qel::dv::FrameCount;
using qel::dv::FrameSound;

namespace {

// Room of one stream's PCM buffer: AUDIO_PCM_SAMPLES samples of `channels`.
constexpr uint32_t kPcmBytesPerChannel = CDvFrame::AUDIO_PCM_SAMPLES * 2u;
// How a frame of a spread period was loaded.
constexpr uint8_t kSilencedNote = 2;
constexpr uint8_t kConcealedNote = 4;

}  // namespace

FrameCount CDvFrame::SilentFrameCount(uint32_t stream, int64_t frame, const uint8_t* bytes) {
  // The earlier frames as they recorded, at the stream's rate: never the
  // table's placed counts or guesses, which depend on what was asked first.
  // A frame that could not be read leaves the answer a stand-in.
  class OwnEarlier final : public qel::dv::IEarlierCounts {
   public:
    OwnEarlier(CDvFrame& dv, uint32_t stream) : m_dv(dv), m_streamIndex(stream) {}
    uint32_t CountOf(int64_t f) override {
      bool unread = false;
      const qel::dv::RecordedCount own = m_dv.OwnCount(m_streamIndex, f, &unread);
      m_metUnread = m_metUnread || unread;
      const uint32_t rate = m_dv.m_stream.dvInfo.audio[m_streamIndex].sampleRate;
      return static_cast<uint32_t>(qel::dv::SamplesAtRate(own.samples, own.sampleRate, rate));
    }
    bool MetUnread() const { return m_metUnread; }

   private:
    CDvFrame& m_dv;
    const uint32_t m_streamIndex;
    bool m_metUnread = false;
  };
  OwnEarlier earlier(*this, stream);
  const uint32_t samples = qel::dv::SilentFrameCount(m_engine, m_stream, stream, frame, bytes, earlier);
  return FrameCount{samples, earlier.MetUnread()};
}

qel::dv::RecordedCount CDvFrame::OwnCount(uint32_t stream, int64_t f, bool* unread) {
  qel::dv::FrameCountTable& counts = m_audio[stream].counts;
  qel::dv::RecordedCount recorded = counts.Recorded(f);
  if (recorded.samples != 0) return recorded;
  uint32_t read = DVAVI_OK;
  const uint8_t* bytes = AudioFrameBytes(stream, f, &read);
  if (unread) *unread = read != 0;
  uint32_t counted = 0;
  if (read != 0 || qel::dv::CountFrameSamples(m_engine, m_stream, stream, bytes, &counted, &recorded) != 0) {
    return qel::dv::RecordedCount{};
  }
  counts.NoteRecorded(f, recorded);
  return counts.Recorded(f);
}

FrameCount CDvFrame::StoredOrSilentCount(uint32_t stream, int64_t frame) {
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
    m_audio[s].spread.Forget();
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
  if (frame > f && frame < m_stream.frameCount) {
    const qel::dv::AudioPeriod::Start at{f, position};
    const PeriodPlan plan = PlanPeriod(stream, at);
    if (plan.spread) {
      *firstSample = position + SpreadFrameStart(stream, at, plan, frame);
      return DVAVI_OK;
    }
  }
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
      const WalkedCount walked = CountForWalk(stream, f);
      result = walked.result;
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

const uint8_t* CDvFrame::AudioFrameBytes(uint32_t stream, int64_t f, uint32_t* read) {
  StreamAudio& audio = m_audio[stream];
  *read = DVAVI_OK;
  if (const uint8_t* held = audio.ring.Find(f)) return held;
  uint8_t* slot = audio.ring.Reserve(m_period.FramesPerPeriod() + 2u, m_stream.frameSize) ? audio.ring.Take(f) : nullptr;
  void* buffer = slot;
  if (!buffer && !audio.frameBuffer.Initialize(&buffer, m_stream.frameSize, 16)) {
    *read = DVAVI_E_NOMEMORY;
    return nullptr;
  }
  // The read fills the whole frame (a frame stored shorter is followed by
  // zeros), so the buffer needs no clearing.
  *read = ReadFrame(f, buffer);
  if (*read != 0) return nullptr;
  if (slot) audio.ring.Hold(f);
  return static_cast<const uint8_t*>(buffer);
}

CDvFrame::WalkedCount CDvFrame::CountForWalk(uint32_t stream, int64_t f) {
  StreamAudio& audio = m_audio[stream];
  WalkedCount walked;
  uint32_t read = DVAVI_OK;
  const uint8_t* bytes = AudioFrameBytes(stream, f, &read);
  uint32_t counted = 0;
  if (read == 0) {
    qel::dv::RecordedCount recorded;
    walked.result = qel::dv::CountFrameSamples(m_engine, m_stream, stream, bytes, &counted, &recorded);
    if (walked.result == 0) audio.counts.NoteRecorded(f, recorded);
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

FrameSound CDvFrame::FreshSound(uint32_t stream, int64_t f, void* pcmBuffer, uint32_t pcmBytes) {
  StreamAudio& audio = m_audio[stream];
  QelMemory::Set(pcmBuffer, 0, pcmBytes);
  // The walk that found the frame may have read it.
  uint32_t read = DVAVI_OK;
  const uint8_t* bytes = AudioFrameBytes(stream, f, &read);
  FrameSound sound;
  if (read != 0) {
    // Silence in place of a frame that cannot be read: the request goes on.
    sound.source = FrameSound::Source::Unreadable;
    sound.readFailure = read;
    sound.samples = StoredOrSilentCount(stream, f).samples;
    sound.countStandsIn = true;
    return sound;
  }
  const DV_AUDIO_INFO& format = m_stream.dvInfo.audio[stream];
  uint32_t decoded = AUDIO_PCM_SAMPLES;  // the room, in samples
  uint32_t rate = format.sampleRate;
  uint32_t result = m_engine.DecodeAudio(bytes, static_cast<int16_t*>(pcmBuffer), &decoded, m_stream.is625_50, stream,
                                         format.channels, rate);
  if (result == DVENGINE_E_AUDIOFORMAT) {
    // A recording of another rate among the stream's: its own samples, to
    // be converted by the spread of its periods.
    const uint32_t other = qel::dv::OtherRecordedRate(m_engine, m_stream, stream, bytes);
    if (other != 0) {
      rate = other;
      decoded = AUDIO_PCM_SAMPLES;
      result = m_engine.DecodeAudio(bytes, static_cast<int16_t*>(pcmBuffer), &decoded, m_stream.is625_50, stream,
                                    format.channels, rate);
    }
  }
  sound.samples = decoded;
  if (result == DVENGINE_OK || result == DVENGINE_W_CONCEALED) {
    sound.sampleRate = rate;
    if (audio.counts.Recorded(f).samples == 0) {
      // What the frame recorded is what its count says, whoever asks first.
      uint32_t counted = 0;
      qel::dv::RecordedCount recorded;
      if (qel::dv::CountFrameSamples(m_engine, m_stream, stream, bytes, &counted, &recorded) == 0) {
        audio.counts.NoteRecorded(f, recorded);
      }
    }
  }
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

int64_t CDvFrame::RecordedInPeriod(uint32_t stream, int64_t firstFrame) {
  const int64_t last = firstFrame + m_period.FramesPerPeriod() - 1;
  if (last >= m_stream.frameCount) return -1;
  // What the frames recorded by their own counts, the same figures the
  // spread lays out. A frame without one (its count the silence rule's)
  // is damage: its period is never taken for a free-running clock.
  const uint32_t rate = m_stream.dvInfo.audio[stream].sampleRate;
  int64_t recorded = 0;
  bool whole = true;
  for (int64_t f = firstFrame; f <= last; ++f) {
    const qel::dv::RecordedCount own = OwnCount(stream, f);
    whole = whole && own.samples != 0;
    recorded += qel::dv::SamplesAtRate(own.samples, own.sampleRate, rate);
  }
  return whole ? recorded : -1;
}

int64_t CDvFrame::SpreadFrameStart(uint32_t stream, const qel::dv::AudioPeriod::Start& at, const PeriodPlan& plan,
                                   int64_t frame) {
  // The spread's map: delivered sample j lies j x ticks / total ticks into
  // the period, so the first made from the frame is the first j at or past
  // the frame's first tick.
  const int64_t end = plan.complete ? at.frame + m_period.FramesPerPeriod() : m_stream.frameCount;
  int64_t before = 0, ticks = 0;
  for (int64_t f = at.frame; f < end; ++f) {
    const qel::dv::RecordedCount recorded = RecordedForSpread(stream, f);
    const int64_t t = static_cast<int64_t>(recorded.samples) * qel::dv::TicksPerSample(recorded.sampleRate);
    if (f < frame) before += t;
    ticks += t;
  }
  return ticks > 0 ? (before * plan.total + ticks - 1) / ticks : 0;
}

bool CDvFrame::HasOtherRate(uint32_t stream, int64_t first, int64_t last) const {
  const uint32_t rate = m_stream.dvInfo.audio[stream].sampleRate;
  for (int64_t f = first; f <= last; ++f) {
    const uint32_t recorded = m_audio[stream].counts.Recorded(f).sampleRate;
    if (recorded != 0 && recorded != rate) return true;
  }
  return false;
}

CDvFrame::PeriodPlan CDvFrame::PlanPeriod(uint32_t stream, const qel::dv::AudioPeriod::Start& at) {
  PeriodPlan plan;
  const int64_t frames = m_stream.frameCount;
  const int64_t last = at.frame + m_period.FramesPerPeriod() - 1;
  plan.complete = last < frames;
  if (!plan.complete) {
    // The frames after the last whole period: counted to the end, they
    // hold what they recorded, converted when at another rate.
    int64_t position = at.firstSample;
    int64_t frame = at.frame;
    const uint32_t walked = WalkAudioFrames(&position, INT64_MAX - 1, &frame, stream);
    if (walked == DVAVI_E_FAIL || walked == DVAVI_E_NOMEMORY) return plan;
    plan.total = position - at.firstSample;
    plan.spread = plan.total > 0 && HasOtherRate(stream, at.frame, frames - 1);
    return plan;
  }
  plan.total = m_period.TotalOfPeriodEndingWith(last);
  const int64_t recorded = RecordedInPeriod(stream, at.frame);
  if (HasOtherRate(stream, at.frame, last)) {
    plan.spread = true;
    return plan;
  }
  if (recorded <= 0) return plan;
  const int64_t off = recorded > plan.total ? recorded - plan.total : plan.total - recorded;
  // Beyond half a percent the counts are damage, not a clock: the period
  // rule places them.
  plan.spread = off != 0 && off * 200 <= plan.total;
  return plan;
}

qel::dv::RecordedCount CDvFrame::RecordedForSpread(uint32_t stream, int64_t f) {
  const qel::dv::RecordedCount own = OwnCount(stream, f);
  if (own.samples != 0) return own;
  // No count of its own: its silence, at the stream's rate.
  return qel::dv::RecordedCount{
      static_cast<uint32_t>(qel::dv::BoundCount(SilentFrameCount(stream, f, nullptr).samples)),
      m_stream.dvInfo.audio[stream].sampleRate};
}

uint32_t CDvFrame::LaySpread(uint32_t stream, const qel::dv::AudioPeriod::Start& at, const PeriodPlan& plan,
                             uint32_t channels) {
  const int64_t frames = m_stream.frameCount;
  const int64_t perPeriod = plan.complete ? m_period.FramesPerPeriod() : frames - at.frame;
  const int64_t from = at.frame > 0 ? at.frame - 1 : 0;
  const int64_t to = at.frame + perPeriod < frames ? at.frame + perPeriod : at.frame + perPeriod - 1;
  std::vector<qel::dv::PeriodSpread::Frame> window;
  try {
    window.reserve(static_cast<size_t>(to - from + 1));
    for (int64_t f = from; f <= to; ++f) {
      const qel::dv::RecordedCount recorded = RecordedForSpread(stream, f);
      window.push_back({recorded.samples, recorded.sampleRate});
    }
  } catch (const std::bad_alloc&) {
    return DVAVI_E_NOMEMORY;
  }
  if (!m_audio[stream].spread.Lay(at.frame, perPeriod, from, window, m_stream.dvInfo.audio[stream].sampleRate,
                                  plan.total, channels, AUDIO_PCM_SAMPLES)) {
    return DVAVI_E_NOMEMORY;
  }
  return DVAVI_OK;
}

uint32_t CDvFrame::SpreadAudio(uint32_t stream, const qel::dv::AudioPeriod::Start& at, const PeriodPlan& plan,
                               int64_t from, int64_t to, uint8_t* out, uint32_t room, uint32_t channels,
                               uint32_t* written) {
  *written = 0;
  StreamAudio& audio = m_audio[stream];
  qel::dv::PeriodSpread& spread = audio.spread;
  if (!spread.Holds(at.frame, channels)) {
    const uint32_t laid = LaySpread(stream, at, plan, channels);
    if (laid != DVAVI_OK) return laid;
  }
  const int64_t fit = room / (channels * 2u);
  const int64_t end = to - from > fit ? from + fit : to;
  if (end <= from) return DVAVI_OK;
  const int64_t first = from - at.firstSample, last = end - at.firstSample;
  int64_t firstFrame = 0, lastFrame = 0;
  spread.FramesFor(first, last, &firstFrame, &lastFrame);
  const uint32_t slotBytes = channels * kPcmBytesPerChannel;
  for (int64_t f = firstFrame; f <= lastFrame; ++f) {
    if (spread.IsLoaded(f)) continue;
    const FrameSound sound = FreshSound(stream, f, spread.Slot(f), slotBytes);
    spread.MarkLoaded(f, static_cast<uint8_t>((sound.IsSilence() ? kSilencedNote : 0) |
                                              (sound.concealed ? kConcealedNote : 0)));
  }
  spread.Render(first, last, reinterpret_cast<int16_t*>(out));
  *written = static_cast<uint32_t>((end - from) * channels * 2);
  const uint8_t notes = spread.NotesOf(firstFrame, lastFrame);
  if (notes & kSilencedNote) return DVAVI_W_AUDIOSILENCE;
  if (notes & kConcealedNote) return DVAVI_W_CONCEALED;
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
    const PeriodPlan plan = PlanPeriod(stream, p);
    if (plan.spread) {
      spreads = true;
      break;
    }
    if (!plan.complete) break;
    p = {p.frame + perPeriod, p.firstSample + plan.total};
  }
  if (!spreads) return CopyPlacedAudio(start, count, dst, size, channels, stream);

  *size = 0;
  uint8_t* out = static_cast<uint8_t*>(dst);
  uint32_t written = 0;
  bool silenced = false, concealed = false, anyRead = false;
  uint32_t readFailure = DVAVI_OK;
  int64_t pos = start;
  qel::dv::AudioPeriod::Start p = m_period.PeriodHolding(start);
  // Ends at the range's end, or where the stream does (pos short of it).
  while (pos < end && p.frame < frames) {
    const PeriodPlan plan = PlanPeriod(stream, p);
    const bool complete = plan.complete;
    const int64_t total = complete || plan.spread ? plan.total : INT64_MAX - p.firstSample;
    const int64_t pieceEnd = end - p.firstSample > total ? p.firstSample + total : end;
    uint32_t bytes = room - written;
    uint32_t result;
    if (plan.spread) {
      result = SpreadAudio(stream, p, plan, pos, pieceEnd, out + written, room - written, channels, &bytes);
    } else {
      const uint32_t n = static_cast<uint32_t>(pieceEnd - pos);
      result = CopyPlacedAudio(pos, &n, out + written, &bytes, channels, stream);
    }
    written += bytes;
    const bool whole = bytes == static_cast<uint64_t>(pieceEnd - pos) * channels * 2u;
    if (result == DVAVI_W_ENDOFSTREAM) {
      // The frames after the last whole period end before the piece does.
      pos += bytes / (channels * 2u);
      anyRead = true;
      break;
    }
    if (result == DVAVI_W_AUDIOSILENCE) {
      silenced = true;
    } else if (result == DVAVI_W_CONCEALED) {
      concealed = true;
    } else if (result == DVAVI_E_READ && whole) {
      // None of this period's frames could be read: their silence stays,
      // and the request goes on; it fails only when no frame of it reads.
      readFailure = result;
      silenced = true;
    } else if (result != DVAVI_OK) {
      *size = written;
      return result;
    }
    anyRead = anyRead || result != DVAVI_E_READ;
    pos = pieceEnd;
    if (!complete) break;
    p = {p.frame + perPeriod, p.firstSample + total};
  }
  *size = written;
  if (!anyRead && readFailure != DVAVI_OK) return readFailure;
  if (pos < end) return DVAVI_W_ENDOFSTREAM;
  return silenced ? DVAVI_W_AUDIOSILENCE : concealed ? DVAVI_W_CONCEALED : DVAVI_OK;
}

uint32_t CDvFrame::CopyPlacedAudio(int64_t start, const uint32_t* count, void* dst, uint32_t* size, uint32_t channels,
                                   uint32_t stream) {
  StreamAudio& audio = m_audio[stream];
  qel::dv::SampleSink sink(dst, dst ? *size : 0u, channels * 2u);
  *size = 0;
  int64_t framePos = 0;
  int64_t f = 0;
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
                                                 : FreshSound(stream, f, pcmBuffer, pcmBytes);
    outcome.Note(sound);
    // A frame of another rate takes the samples of its time at the
    // stream's, as the walk counts it.
    const FrameCount own{qel::dv::SamplesAtRate(sound.samples, sound.sampleRate,
                                                m_stream.dvInfo.audio[stream].sampleRate),
                         sound.countStandsIn};
    const FrameCount placed = tally.Place(f, own);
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
