// DecoderTestAccess.h - tests reach the members of CQelDvAviDecodeImpl
// (and of its CDvFrame part) through CQelDvAviDecodeImplTestAccess, which
// the decoder declares a friend, and open decoders with a scripted codec.
//
// Header only: the support library does not link the engine; a test program
// that includes this links qel_engine_static.
//
// Ownership: OpenWithEngine installs `engine` in place of the real codec;
// the decoder calls its Release() when it is destroyed, so an engine that
// the test owns (ScriptedDvEngine by default) must outlive the decoder.
#ifndef QEL_TESTS_SUPPORT_DECODER_TEST_ACCESS_H
#define QEL_TESTS_SUPPORT_DECODER_TEST_ACCESS_H

#include <cstdint>
#include <string>

#include "QelDvAviDecode.h"
#include "decoder/CQelDvAviDecodeImpl.h"

class CQelDvAviDecodeImplTestAccess {
 public:
  using Impl = CQelDvAviDecodeImpl;

  // A decoder opened on path by the open sequence, its real codec released
  // and `engine` (may be null: keep the real codec) installed. Null, with
  // *result holding the open sequence's code, when opening fails.
  static Impl* OpenWithEngine(const std::wstring& path, IQelDvEngine* engine, uint32_t* result = nullptr) {
    Impl* decoder = new Impl();
    const QEL_OPEN_MODE mode = {0, {0, 0, 0}};
    const uint32_t r = decoder->Open(path.c_str(), mode);
    if (result) *result = r;
    if (r != DVAVI_OK) {
      decoder->Release();
      return nullptr;
    }
    if (engine) SetEngine(*decoder, engine);
    return decoder;
  }

  // Replaces the codec instance, releasing the one installed.
  static void SetEngine(Impl& d, IQelDvEngine* engine) {
    if (d.m_pEngine) d.m_pEngine->Release();
    d.m_pEngine = engine;
  }

  // --- The decoder's own members
  static CDvAviReader*& Reader(Impl& d) { return d.m_pReader; }
  static int64_t& FileSize(Impl& d) { return d.m_fileSize; }
  static QelMemory& AudioFrameBuffer(Impl& d) { return d.m_audioFrameBuffer; }
  static QelMemory& ConvertBuffer(Impl& d) { return d.m_convertBuffer; }
  static QEL_AUCONV_PARAM& SourceAudioParam(Impl& d) { return d.m_audio.stored; }
  static uint32_t& AudioSampleRate(Impl& d) { return d.m_audio.sampleRate; }
  static uint32_t& AudioChannels(Impl& d) { return d.m_audio.channels; }
  static uint32_t& SourceChannels(Impl& d) { return d.m_audio.storedChannels; }
  static uint32_t& SourceBytesPerSample(Impl& d) { return d.m_audio.storedBytesPerSample; }
  static auto& ScanThread(Impl& d) { return d.m_hScanThread; }
  static auto& WatchThread(Impl& d) { return d.m_hWatchThread; }
  static auto& SceneRunning(Impl& d) { return d.m_sceneRunning; }
  static wchar_t*& Path(Impl& d) { return d.m_pPath; }
  static ISceneChgNotify*& NotifyTarget(Impl& d) { return d.m_pNotifyTarget; }
  static auto& SceneOutcome(Impl& d) { return d.m_sceneOutcome; }
  static CQelSceneChgNotifyMsgThread*& NotifyThread(Impl& d) { return d.m_pNotifyThread; }
  static QEL_SCENE_DETECT_INFO& SceneRequest(Impl& d) { return d.m_sceneRequest; }
  static QEL_SCENE_DETECT_INFO& SceneCache(Impl& d) { return d.m_sceneCache; }
  static bool& AudioInFrames(Impl& d) { return d.m_audio.inFrames; }
  static std::atomic<bool>& FileOpen(Impl& d) { return d.m_fileOpen; }

  // --- The CDvFrame part
  static IQelDvEngine*& Engine(Impl& d) { return d.m_pEngine; }
  static uint32_t& Is625_50(Impl& d) { return d.m_stream.is625_50; }
  static uint32_t& FrameSize(Impl& d) { return d.m_stream.frameSize; }
  static int64_t& FrameCount(Impl& d) { return d.m_stream.frameCount; }
  static int64_t& TotalAudioSamples(Impl& d) { return d.m_stream.totalAudioSamples; }
  static DV_FRAME_INFO& DvInfo(Impl& d) { return d.m_stream.dvInfo; }
  static uint32_t& AudioStreamCount(Impl& d) { return d.m_audioStreamCount; }
  static uint32_t* NominalSamples(Impl& d) { return d.m_stream.nominalSamples; }
  static const qel::dv::AudioPeriod& Period(Impl& d) { return d.m_period; }
  static uint16_t*& SampleCounts(Impl& d, uint32_t stream) { return d.m_sampleCounts[stream]; }
  static QelMemory& VideoBuffer(Impl& d) { return d.m_videoBuffer; }
  static QelMemory& AudioFrameBuffers(Impl& d, uint32_t stream) { return d.m_audioFrameBuffers[stream]; }
  static QelMemory& AudioPcmBuffers(Impl& d, uint32_t stream) { return d.m_audioPcmBuffers[stream]; }
  static int64_t& LastAudioFrame(Impl& d, uint32_t stream) { return d.m_lastAudioFrame[stream]; }
  static uint32_t& LastAudioCount(Impl& d, uint32_t stream) { return d.m_lastAudioCount[stream]; }
  static bool& Described(Impl& d) { return d.m_described; }
};

namespace qel::test {

// A decoder released when the scope ends (after the engine it uses, when
// declared after it).
class ScopedDecoder {
 public:
  explicit ScopedDecoder(CQelDvAviDecodeImpl* decoder = nullptr) : m_p(decoder) {}
  ~ScopedDecoder() {
    if (m_p) m_p->Release();
  }
  ScopedDecoder(const ScopedDecoder&) = delete;
  ScopedDecoder& operator=(const ScopedDecoder&) = delete;
  void Reset(CQelDvAviDecodeImpl* decoder) {
    if (m_p) m_p->Release();
    m_p = decoder;
  }
  CQelDvAviDecodeImpl* get() const { return m_p; }
  CQelDvAviDecodeImpl* operator->() const { return m_p; }
  CQelDvAviDecodeImpl& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  CQelDvAviDecodeImpl* m_p;
};

}  // namespace qel::test

#endif  // QEL_TESTS_SUPPORT_DECODER_TEST_ACCESS_H
