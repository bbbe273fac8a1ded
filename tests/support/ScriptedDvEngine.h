// ScriptedDvEngine.h - a test double of IQelDvEngine whose answers a test
// scripts, frame by frame.
//
// Frames are recognised by a tag: bytes 0-3 hold the frame number and bytes
// 4-7 the stored frame size (120000 or 144000), both little-endian, as
// AviBuilder's MakeTaggedFrame writes them, so the builder's default frames
// are tagged already. StampFrameTag writes the tag into other bytes. A frame
// whose bytes 4-7 hold neither size (a cleared buffer, a frame never read) is
// untagged, and every operation refuses it with kNotDv, as the real codec
// refuses bytes that are no DV frame.
//
// Every operation reads the whole frame it is given (GetFrameInfo 144000
// bytes, DecodeVideo *frameSize bytes, the others the size of the system
// passed), so AddressSanitizer catches a caller whose buffer is too small.
//
// Audio: DecodeAudio writes PcmValue(frame, sample, channel, stream) for
// each sample and channel, so a test can tell where every delivered sample
// came from. Its count on entry is the room in samples; of a frame that holds
// more, the first samples that fit are written and the result is kPartial
// (the real codec's rule).
//
// Thread-safe: one lock guards the script and the call log, so a scene scan
// thread and the test's thread may call at the same time.
//
// Ownership: Release() only counts unless SetDeleteOnRelease(true); a test
// normally keeps the double alive longer than the decoder it is installed in.
#ifndef QEL_TESTS_SUPPORT_SCRIPTED_DV_ENGINE_H
#define QEL_TESTS_SUPPORT_SCRIPTED_DV_ENGINE_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "QelDvEngine.h"

namespace qel::test {

class ScriptedDvEngine final : public IQelDvEngine {
 public:
  enum : uint32_t {
    kUntagged = 0xFFFFFFFFu,
    // The real codec's codes for these cases (components/dvengine).
    kNotDv = 0x84000002u,
    kSpace = 0x84000005u,
    kPartial = 0x04000001u,
    kNoAudio = 0x84000006u,
  };

  enum class Op { GetFrameInfo, DecodeVideo, GetFrameSampleCount, DecodeAudio, QueryFrame, GetFrameDifference,
                  Release, GetFrameFacts, GetFrameDamage, GetDifBlocks };

  // One call as the double saw it. tag/tagB: the frames' tags; the other
  // fields hold the arguments that the operation has (0 otherwise).
  struct Call {
    Op op;
    uint32_t tag = kUntagged;
    uint32_t tagB = kUntagged;
    uint32_t is625_50 = 0;
    uint32_t stream = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t countIn = 0;  // DecodeAudio: the room in samples
    uint32_t frameSize = 0;  // DecodeVideo: *frameSize on entry
    bool hasDestination = false;  // DecodeVideo: dst and dstSize non-null
    uintptr_t frameAddress = 0;   // DecodeVideo: where the frame lay
    uint32_t dstSize = 0;
    uint32_t format = 0;
    uint32_t flags = 0;
    uint32_t value1 = 0, value2 = 0;  // QueryFrame
  };

  // The audio of one stream of one frame.
  struct AudioAnswer {
    uint32_t countResult = 0;  // GetFrameSampleCount's result
    uint32_t count = 0;        // the count it reports
    uint32_t decodeResult = 0;  // DecodeAudio's result; nonzero writes nothing and reports 0 samples
    int64_t decodeCount = -1;   // samples DecodeAudio delivers; -1: the same as count
  };

  ScriptedDvEngine();
  ~ScriptedDvEngine();
  ScriptedDvEngine(const ScriptedDvEngine&) = delete;
  ScriptedDvEngine& operator=(const ScriptedDvEngine&) = delete;

  // --- Tags and the PCM pattern
  static void StampFrameTag(void* frame, uint32_t tag, uint32_t frameSize);
  static uint32_t ReadFrameTag(const void* frame);  // kUntagged when not tagged
  static int16_t PcmValue(uint32_t frame, uint32_t sample, uint32_t channel, uint32_t stream);
  // A description with `streams` streams of `channels` channels at `rate`,
  // nominal samples per frame rate / 25 (625/50) or rate * 1001 / 30000.
  static DV_FRAME_INFO MakeFrameInfo(bool is625_50, uint32_t streams, uint32_t channels, uint32_t rate);

  // --- Script (each may be called at any time)
  // GetFrameInfo's answer for every tagged frame; a per-frame answer wins.
  void SetFrameInfo(const DV_FRAME_INFO& info, uint32_t result = 0);
  void SetFrameInfoFor(uint32_t tag, const DV_FRAME_INFO& info, uint32_t result);
  // Audio answers, in this order of precedence: SetAudioFor, the function of
  // SetAudioScript, then the default {0, samplesPerFrame of the frame info's
  // stream, 0, -1}.
  void SetAudioScript(std::function<AudioAnswer(uint32_t tag, uint32_t stream)> script);
  void SetAudioFor(uint32_t tag, uint32_t stream, const AudioAnswer& answer);
  // DecodeVideo: result per frame (default 0), and the value it writes to
  // *frameSize (default: leaves it). With a destination it writes the tag
  // and the format code (8 bytes, fewer when *dstSize is smaller).
  void SetDecodeVideoResult(uint32_t result);
  void SetDecodeVideoResultFor(uint32_t tag, uint32_t result);
  void SetDecodeVideoFrameSizeOut(uint32_t frameSize);
  // QueryFrame's result (default 0) and per frame.
  void SetQueryResult(uint32_t result);
  void SetQueryResultFor(uint32_t tag, uint32_t result);
  // GetFrameDifference: the difference of a pair of tags; precedence:
  // SetDifferenceFor, the function, the default value (0). Its result
  // (default 0) is returned whatever the difference.
  void SetDifference(uint32_t value, uint32_t result = 0);
  void SetDifferenceScript(std::function<uint32_t(uint32_t tagA, uint32_t tagB)> script);
  void SetDifferenceFor(uint32_t tagA, uint32_t tagB, uint32_t value);
  void SetDeleteOnRelease(bool deleteOnRelease);

  // --- What was called
  uint32_t CallCount(Op op) const;
  // Calls of op for the frame with this tag.
  uint32_t CallCount(Op op, uint32_t tag) const;
  std::vector<Call> Calls() const;
  std::vector<Call> Calls(Op op) const;
  void ResetCalls();

  // --- IQelDvEngine
  uint32_t GetFrameInfo(const uint8_t* frame, DV_FRAME_INFO* info) override;
  uint32_t DecodeVideo(const uint8_t* frame, void* dst, uint32_t* frameSize, uint32_t* dstSize, uint32_t* format,
                       uint32_t flags) override;
  uint32_t GetFrameSampleCount(const uint8_t* frame, uint32_t* count, uint32_t is625_50, uint32_t stream,
                               uint32_t channels, uint32_t sampleRate) override;
  uint32_t DecodeAudio(const uint8_t* frame, int16_t* samples, uint32_t* count, uint32_t is625_50, uint32_t stream,
                       uint32_t channels, uint32_t sampleRate) override;
  uint32_t QueryFrame(const uint8_t* frame, uint32_t value1, uint32_t value2, uint32_t is625_50) override;
  uint32_t GetFrameDifference(uint32_t is625_50, const uint8_t* frameA, const uint8_t* frameB,
                              uint32_t* difference) override;
  void Release() override;
  // Logged with frameSize; a tagged frame is described as carrying no facts
  // (the record zeroed, its size set), an untagged one refused with kNotDv.
  uint32_t GetFrameFacts(const uint8_t* frame, uint32_t frameSize, DV_FRAME_FACTS* facts,
                         uint32_t factsSize) override;
  // Logged with frameSize; a tagged frame has no damage (the record zeroed,
  // its size set), an untagged one is refused with kNotDv.
  uint32_t GetFrameDamage(const uint8_t* frame, uint32_t frameSize, DV_FRAME_DAMAGE* damage,
                          uint32_t damageSize) override;
  // Logged with frameSize; a tagged frame's blocks are described as nothing
  // known (the record zeroed, its size set), an untagged one refused with kNotDv.
  uint32_t GetDifBlocks(const uint8_t* frame, uint32_t frameSize, uint32_t flags, DV_DIF_BLOCKS* blocks,
                        uint32_t blocksSize) override;

 private:
  // Reads size bytes of frame (so a short buffer shows) and returns its tag.
  static uint32_t TouchFrame(const uint8_t* frame, uint32_t size);
  AudioAnswer AudioAnswerFor(uint32_t tag, uint32_t stream) const;  // lock held
  void Log(const Call& call);                                       // lock held
  // The frame-record operations: logged with frameSize; a tagged frame gets
  // the record zeroed with its size set, an untagged one kNotDv.
  template <typename Record>
  uint32_t DescribeNothing(Op op, const uint8_t* frame, uint32_t frameSize, Record* record, uint32_t recordSize);
  template <typename F>
  void WithLock(F change) {
    std::lock_guard<std::mutex> hold(m_lock);
    change();
  }

  mutable std::mutex m_lock;
  DV_FRAME_INFO m_info;
  uint32_t m_infoResult = 0;
  std::map<uint32_t, std::pair<DV_FRAME_INFO, uint32_t>> m_infoFor;
  std::function<AudioAnswer(uint32_t, uint32_t)> m_audioScript;
  std::map<std::pair<uint32_t, uint32_t>, AudioAnswer> m_audioFor;
  uint32_t m_videoResult = 0;
  std::map<uint32_t, uint32_t> m_videoResultFor;
  uint32_t m_videoFrameSizeOut = 0;
  uint32_t m_queryResult = 0;
  std::map<uint32_t, uint32_t> m_queryResultFor;
  uint32_t m_difference = 0;
  uint32_t m_differenceResult = 0;
  std::function<uint32_t(uint32_t, uint32_t)> m_differenceScript;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_differenceFor;
  bool m_deleteOnRelease = false;
  std::vector<Call> m_calls;
};

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_SCRIPTED_DV_ENGINE_H
