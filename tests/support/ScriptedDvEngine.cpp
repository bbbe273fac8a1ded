/*
 * Plays the DV codec for tests without decoding anything. A frame is known by the tag and frame
 * size stamped in its first 8 bytes, and the tag picks the scripted answer, one set for that tag
 * going before the general one. Methods that take a frame read it first, then log the call under
 * m_lock before they refuse or answer, so refused calls are in the log too. Decoded video and PCM
 * are computed from the tag, which lets a test tell from the output which frame, stream and sample
 * it came from.
 */
#include "QelDvEngine.h"
#include "support/ScriptedDvEngine.h"

#include <cstring>

namespace qel::test {

namespace {

constexpr uint32_t kFrameSize525 = DVENGINE_FRAME_SIZE_525;
constexpr uint32_t kFrameSize625 = DVENGINE_FRAME_SIZE_625;

// Built byte by byte, so p needs no alignment and the host's byte order does not matter. Each byte
// is widened before its shift, since p[3] << 24 on a plain int could reach the sign bit.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

template <typename K, typename V>
const V* Find(const std::map<K, V>& map, const K& key) {
  // The result points into the map, so callers use or copy it while they still hold m_lock; a
  // setter could change the entry afterwards.
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Until a test scripts something else, frames are described as 625/50 with one stereo stream at
// 48000 Hz, which makes 1920 samples per frame.
ScriptedDvEngine::ScriptedDvEngine() : m_info(MakeFrameInfo(true, 1, 2, 48000)) {}

ScriptedDvEngine::~ScriptedDvEngine() = default;

void ScriptedDvEngine::StampFrameTag(void* frame, uint32_t tag, uint32_t frameSize) {
  uint8_t* p = static_cast<uint8_t*>(frame);
  PutLe32(p, tag);
  PutLe32(p + 4, frameSize);
}

// Needs 8 readable bytes. The size field serves as the mark of a stamped frame: unless it is one
// of the two DV frame sizes, the first four bytes are not taken as a tag.
uint32_t ScriptedDvEngine::ReadFrameTag(const void* frame) {
  const uint8_t* p = static_cast<const uint8_t*>(frame);
  const uint32_t size = Le32(p + 4);
  if (size != kFrameSize525 && size != kFrameSize625) return kUntagged;
  return Le32(p);
}

int16_t ScriptedDvEngine::PcmValue(uint32_t frame, uint32_t sample, uint32_t channel, uint32_t stream) {
  // Distinct for neighbouring samples, channels, frames and streams.
  const uint32_t v = frame * 7919u + sample * 4u + channel + stream * 2u + 1u;
  // The factors 4 and 2 in v give two channels of two streams their own values within a sample.
  // The multiplication runs modulo 2^32 before the shift, which keeps the upper 16 bits: all
  // arguments 0 give v = 1, then 40503, stored as -25033.
  return static_cast<int16_t>(static_cast<uint16_t>(v * 2654435761u >> 16));
}

DV_FRAME_INFO ScriptedDvEngine::MakeFrameInfo(bool is625_50, uint32_t streams, uint32_t channels, uint32_t rate) {
  DV_FRAME_INFO info;
  // Fields not set below, and the audio entries past the last stream, stay zero.
  std::memset(&info, 0, sizeof info);
  info.videoParam1 = 720;
  info.videoParam2 = is625_50 ? 576 : 480;
  info.frameRate = is625_50 ? 25 : 30000;
  info.frameScale = is625_50 ? 1 : 1001;
  info.videoParam3 = 1;
  info.videoParam4 = is625_50 ? 0 : 1;
  info.is625_50 = is625_50 ? 1 : 0;
  info.audioStreamCount = streams;
  // audio has room for four streams here, while audioStreamCount keeps the number asked for, even
  // a larger one.
  for (uint32_t s = 0; s < 4 && s < streams; ++s) {
    DV_AUDIO_INFO& a = info.audio[s];
    a.channels = channels;
    a.sampleRate = rate;
    a.bitsPerSample = 16;
    a.bitRate = rate * channels * 16;
    // The division rounds down: 48000 Hz gives 1920 at 25 frames per second and 1601 (from 1601.6)
    // at 30000/1001. The 64-bit product cannot wrap at high rates.
    a.samplesPerFrame = is625_50 ? rate / 25 : static_cast<uint32_t>(uint64_t{rate} * 1001 / 30000);
    a.channelMask = channels == 1 ? 1 : 3;
  }
  return info;
}

// --- Script ----------------------------------------------------------------

void ScriptedDvEngine::SetFrameInfo(const DV_FRAME_INFO& info, uint32_t result) {
  WithLock([&] {
    // m_info also supplies the default audio answers, so this changes the sample counts of streams
    // that have no audio script.
    m_info = info;
    m_infoResult = result;
  });
}

void ScriptedDvEngine::SetFrameInfoFor(uint32_t tag, const DV_FRAME_INFO& info, uint32_t result) {
  // Affects GetFrameInfo only; default audio answers still come from m_info, so a tag with other
  // streams or rates needs its own audio answers.
  WithLock([&] { m_infoFor[tag] = {info, result}; });
}

void ScriptedDvEngine::SetAudioScript(std::function<AudioAnswer(uint32_t, uint32_t)> script) {
  // An empty function removes the script and brings back the answers taken from m_info.
  WithLock([&] { m_audioScript = std::move(script); });
}

void ScriptedDvEngine::SetAudioFor(uint32_t tag, uint32_t stream, const AudioAnswer& answer) {
  WithLock([&] { m_audioFor[{tag, stream}] = answer; });
}

void ScriptedDvEngine::SetDecodeVideoResult(uint32_t result) {
  WithLock([&] { m_videoResult = result; });
}

void ScriptedDvEngine::SetDecodeVideoResultFor(uint32_t tag, uint32_t result) {
  WithLock([&] { m_videoResultFor[tag] = result; });
}

void ScriptedDvEngine::SetDecodeVideoFrameSizeOut(uint32_t frameSize) {
  // 0 means that DecodeVideo leaves the caller's frame size as it is.
  WithLock([&] { m_videoFrameSizeOut = frameSize; });
}

void ScriptedDvEngine::SetQueryResult(uint32_t result) {
  WithLock([&] { m_queryResult = result; });
}

void ScriptedDvEngine::SetQueryResultFor(uint32_t tag, uint32_t result) {
  WithLock([&] { m_queryResultFor[tag] = result; });
}

void ScriptedDvEngine::SetDifference(uint32_t value, uint32_t result) {
  WithLock([&] {
    m_difference = value;
    m_differenceResult = result;
  });
}

void ScriptedDvEngine::SetDifferenceScript(std::function<uint32_t(uint32_t, uint32_t)> script) {
  WithLock([&] { m_differenceScript = std::move(script); });
}

void ScriptedDvEngine::SetDifferenceFor(uint32_t tagA, uint32_t tagB, uint32_t value) {
  // The pair is ordered: a value set for (3, 4) does not answer a call with (4, 3).
  WithLock([&] { m_differenceFor[{tagA, tagB}] = value; });
}

void ScriptedDvEngine::SetDeleteOnRelease(bool deleteOnRelease) {
  // With true, the object must come from new, because Release() then deletes it.
  WithLock([&] { m_deleteOnRelease = deleteOnRelease; });
}

// --- Call log --------------------------------------------------------------

uint32_t ScriptedDvEngine::CallCount(Op op) const {
  std::lock_guard<std::mutex> hold(m_lock);
  uint32_t n = 0;
  for (const Call& c : m_calls) n += c.op == op ? 1u : 0u;
  return n;
}

uint32_t ScriptedDvEngine::CallCount(Op op, uint32_t tag) const {
  std::lock_guard<std::mutex> hold(m_lock);
  uint32_t n = 0;
  for (const Call& c : m_calls) n += (c.op == op && c.tag == tag) ? 1u : 0u;
  return n;
}

std::vector<ScriptedDvEngine::Call> ScriptedDvEngine::Calls() const {
  std::lock_guard<std::mutex> hold(m_lock);
  // Returns a copy made under the lock, so a test can walk it while decoder threads go on logging.
  return m_calls;
}

std::vector<ScriptedDvEngine::Call> ScriptedDvEngine::Calls(Op op) const {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<Call> calls;
  for (const Call& c : m_calls) {
    if (c.op == op) calls.push_back(c);
  }
  return calls;
}

void ScriptedDvEngine::ResetCalls() {
  std::lock_guard<std::mutex> hold(m_lock);
  // Clears the log only; the scripted answers stay.
  m_calls.clear();
}

// Takes no lock itself: the caller must hold m_lock, which is not recursive.
void ScriptedDvEngine::Log(const Call& call) { m_calls.push_back(call); }

// --- IQelDvEngine ----------------------------------------------------------

uint32_t ScriptedDvEngine::TouchFrame(const uint8_t* frame, uint32_t size) {
  if (!frame) return kUntagged;
  // Every byte is read once, so a buffer shorter than size shows under
  // AddressSanitizer; the sum keeps the compiler from dropping the reads.
  volatile uint32_t sum = 0;
  uint32_t s = 0;
  for (uint32_t i = 0; i < size; ++i) s += frame[i];
  sum = s;
  (void)sum;
  // Reads the first 8 bytes even when size is smaller.
  return ReadFrameTag(frame);
}

// Called with m_lock held. The order is the answer for this tag and stream, then the script, then
// m_info. The script therefore runs under the lock and must not call methods of this object that
// take it, such as CallCount.
ScriptedDvEngine::AudioAnswer ScriptedDvEngine::AudioAnswerFor(uint32_t tag, uint32_t stream) const {
  if (const AudioAnswer* a = Find(m_audioFor, std::make_pair(tag, stream))) return *a;
  if (m_audioScript) return m_audioScript(tag, stream);
  AudioAnswer a;
  if (stream < 4 && stream < m_info.audioStreamCount) {
    a.count = m_info.audio[stream].samplesPerFrame;
  } else {
    // A stream that m_info does not announce has no audio, for counting and decoding alike.
    a.countResult = kNoAudio;
    a.decodeResult = kNoAudio;
  }
  return a;
}

uint32_t ScriptedDvEngine::GetFrameInfo(const uint8_t* frame, DV_FRAME_INFO* info) {
  // The call passes no size, so the larger frame size is read: the buffer must hold that much even
  // for a 525/60 frame.
  const uint32_t tag = TouchFrame(frame, kFrameSize625);
  std::lock_guard<std::mutex> hold(m_lock);
  Call call{Op::GetFrameInfo};
  call.tag = tag;
  Log(call);
  if (tag == kUntagged || !info) return kNotDv;
  if (const auto* a = Find(m_infoFor, tag)) {
    *info = a->first;
    // The description is written whatever the result is, so a scripted failure still fills *info.
    return a->second;
  }
  *info = m_info;
  return m_infoResult;
}

uint32_t ScriptedDvEngine::DecodeVideo(const uint8_t* frame, void* dst, uint32_t* frameSize, uint32_t* dstSize,
                                       uint32_t* format, uint32_t flags) {
  const uint32_t tag = TouchFrame(frame, frameSize ? *frameSize : 0);
  std::lock_guard<std::mutex> hold(m_lock);
  Call call{Op::DecodeVideo};
  call.tag = tag;
  call.frameSize = frameSize ? *frameSize : 0;
  call.hasDestination = dst && dstSize;
  // Kept as a number for comparing buffers; the buffer may be gone when the log is read.
  call.frameAddress = reinterpret_cast<uintptr_t>(frame);
  call.dstSize = dstSize ? *dstSize : 0;
  call.format = format ? *format : 0;
  call.flags = flags;
  Log(call);
  if (tag == kUntagged) return kNotDv;
  const uint32_t* r = Find(m_videoResultFor, tag);
  const uint32_t result = r ? *r : m_videoResult;
  // Done before the result is looked at, so a scripted failure reports this size too.
  if (m_videoFrameSizeOut != 0 && frameSize) *frameSize = m_videoFrameSizeOut;
  if (result == 0 && dst && dstSize) {
    uint8_t stamp[8];
    PutLe32(stamp, tag);
    PutLe32(stamp + 4, format ? *format : 0);
    // Only the tag and the requested format are written, cut to *dstSize; the rest of the
    // destination keeps its old bytes.
    std::memcpy(dst, stamp, *dstSize < 8 ? *dstSize : 8);
  }
  return result;
}

uint32_t ScriptedDvEngine::GetFrameSampleCount(const uint8_t* frame, uint32_t* count, uint32_t is625_50,
                                               uint32_t stream, uint32_t channels, uint32_t sampleRate) {
  const uint32_t tag = TouchFrame(frame, is625_50 ? kFrameSize625 : kFrameSize525);
  std::lock_guard<std::mutex> hold(m_lock);
  Call call{Op::GetFrameSampleCount};
  call.tag = tag;
  call.is625_50 = is625_50;
  call.stream = stream;
  call.channels = channels;
  call.sampleRate = sampleRate;
  Log(call);
  if (tag == kUntagged) return kNotDv;
  const AudioAnswer a = AudioAnswerFor(tag, stream);
  // A scripted failure sets the count to 0, whereas an untagged frame has already returned with
  // *count untouched.
  if (count) *count = a.countResult == 0 ? a.count : 0;
  return a.countResult;
}

uint32_t ScriptedDvEngine::DecodeAudio(const uint8_t* frame, int16_t* samples, uint32_t* count, uint32_t is625_50,
                                       uint32_t stream, uint32_t channels, uint32_t sampleRate) {
  const uint32_t tag = TouchFrame(frame, is625_50 ? kFrameSize625 : kFrameSize525);
  std::unique_lock<std::mutex> hold(m_lock);
  Call call{Op::DecodeAudio};
  call.tag = tag;
  call.is625_50 = is625_50;
  call.stream = stream;
  call.channels = channels;
  call.sampleRate = sampleRate;
  call.countIn = count ? *count : 0;
  Log(call);
  if (!count || !samples) return 0x84000001u;
  // On entry *count is the room in samples per channel, on return the number written; it is saved
  // here because the next line clears it.
  const uint32_t room = *count;
  *count = 0;
  if (tag == kUntagged) return kNotDv;
  const AudioAnswer a = AudioAnswerFor(tag, stream);
  if (a.decodeResult != 0) return a.decodeResult;
  // A negative decodeCount means as many as count; 0 or more lets decoding deliver another number
  // than GetFrameSampleCount announced.
  uint32_t n = a.decodeCount < 0 ? a.count : static_cast<uint32_t>(a.decodeCount);
  // With 1920 samples and room for 1600, 1600 are written and the result is kPartial.
  const uint32_t result = n > room ? static_cast<uint32_t>(kPartial) : 0u;
  if (n > room) n = room;
  // The fill needs only local values and PcmValue, so other threads need not wait for it.
  hold.unlock();
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t c = 0; c < channels; ++c) samples[static_cast<size_t>(i) * channels + c] = PcmValue(tag, i, c, stream);
  }
  *count = n;
  return result;
}

uint32_t ScriptedDvEngine::QueryFrame(const uint8_t* frame, uint32_t value1, uint32_t value2, uint32_t is625_50) {
  const uint32_t tag = TouchFrame(frame, is625_50 ? kFrameSize625 : kFrameSize525);
  std::lock_guard<std::mutex> hold(m_lock);
  Call call{Op::QueryFrame};
  call.tag = tag;
  call.is625_50 = is625_50;
  // The two values are only logged; the answer depends on the tag alone.
  call.value1 = value1;
  call.value2 = value2;
  Log(call);
  if (tag == kUntagged) return kNotDv;
  const uint32_t* r = Find(m_queryResultFor, tag);
  return r ? *r : m_queryResult;
}

uint32_t ScriptedDvEngine::GetFrameDifference(uint32_t is625_50, const uint8_t* frameA, const uint8_t* frameB,
                                              uint32_t* difference) {
  const uint32_t size = is625_50 ? kFrameSize625 : kFrameSize525;
  const uint32_t tagA = TouchFrame(frameA, size);
  const uint32_t tagB = TouchFrame(frameB, size);
  std::lock_guard<std::mutex> hold(m_lock);
  Call call{Op::GetFrameDifference};
  call.tag = tagA;
  call.tagB = tagB;
  call.is625_50 = is625_50;
  Log(call);
  // Untagged or null frames are not refused here: they take part as kUntagged, and a value set for
  // the pair goes before the script, the script before the general value.
  uint32_t value = m_difference;
  if (const uint32_t* v = Find(m_differenceFor, std::make_pair(tagA, tagB))) {
    value = *v;
  } else if (m_differenceScript) {
    value = m_differenceScript(tagA, tagB);
  }
  if (difference) *difference = value;
  return m_differenceResult;
}

void ScriptedDvEngine::Release() {
  bool destroy;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    Log(Call{Op::Release});
    // Copied so that the guard has unlocked m_lock before the delete below destroys it.
    destroy = m_deleteOnRelease;
  }
  if (destroy) delete this;
}

template <typename Record>
uint32_t ScriptedDvEngine::DescribeNothing(Op op, const uint8_t* frame, uint32_t frameSize, Record* record,
                                           uint32_t recordSize) {
  const uint32_t tag = TouchFrame(frame, frameSize);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    Call call{op};
    call.tag = tag;
    call.frameSize = frameSize;
    Log(call);
  }
  // A missing or too small record is left unwritten; a larger recordSize is accepted.
  if (!record || recordSize < sizeof(Record)) return 0x84000001u;
  *record = Record{};
  record->size = sizeof(Record);
  // An untagged frame also gets the cleared record with its size set, and only the result differs.
  return tag == kUntagged ? uint32_t{kNotDv} : 0u;
}

uint32_t ScriptedDvEngine::GetFrameFacts(const uint8_t* frame, uint32_t frameSize, DV_FRAME_FACTS* facts,
                                         uint32_t factsSize) {
  return DescribeNothing(Op::GetFrameFacts, frame, frameSize, facts, factsSize);
}

uint32_t ScriptedDvEngine::GetFrameDamage(const uint8_t* frame, uint32_t frameSize, DV_FRAME_DAMAGE* damage,
                                          uint32_t damageSize) {
  return DescribeNothing(Op::GetFrameDamage, frame, frameSize, damage, damageSize);
}

uint32_t ScriptedDvEngine::GetDifBlocks(const uint8_t* frame, uint32_t frameSize, uint32_t, DV_DIF_BLOCKS* blocks,
                                        uint32_t blocksSize) {
  // The unnamed argument neither changes the answer nor appears in the log.
  return DescribeNothing(Op::GetDifBlocks, frame, frameSize, blocks, blocksSize);
}

}  // namespace qel::test
