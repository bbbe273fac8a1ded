// CQelDvAviDecodeImpl.h - the object behind CQelDvAviDecode. Hosts never see
// this class; they reach it through the exported interface only.
//
// Threads: the host calls from one thread at a time. During scene detection a
// worker, a watcher and notification threads run beside it and share
// m_sceneRunning, m_hScanThread, m_hWatchThread, m_sceneOutcome and
// m_fileOpen (atomic, lock-free fields of the plain widths, written as
// src/scene/SceneDetectControl.cpp describes), the event m_hWatcherGone,
// the codec instance m_engine and m_sceneFrameSize and m_sceneIs625_50,
// which StartSceneDetect writes before the worker starts.
#ifndef QEL_DECODER_CQELDVAVIDECODEIMPL_H
#define QEL_DECODER_CQELDVAVIDECODEIMPL_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "QelDvAviDecode.h"
#include "decoder/HeldRecording.h"
#include "decoder/MediaDescription.h"
#include "decoder/SeparateSoundPlacement.h"
#include "dv/CDvFrame.h"
#include "QelUtility.h"
#include "QelWin32.h"
#include "recording/ByteSource.h"
#include "recording/IStoredRecording.h"

class CQelDvAviDecodeImpl final : public CQelDvAviDecode {
 public:
  // The object owns the codec instance `engine` and releases it when it ends.
  explicit CQelDvAviDecodeImpl(IQelDvEngine& engine);
  ~CQelDvAviDecodeImpl();

  // Runs the open sequence on path (mode 1 and a null path are refused
  // before, by the factory); nonzero is the factory's failure code.
  [[nodiscard]] uint32_t Open(const wchar_t* path);
  // The same on the caller's source, which outlives the object; no path.
  [[nodiscard]] uint32_t OpenSource(qel::recording::IByteSource& source);

  // CQelDvAviDecode
  void Release() override;
  unsigned int GetVideoFrame(__int64 frame, void* dst, unsigned int* dstSize, unsigned int* format,
                             unsigned int flags) override;
  unsigned int GetAudio(__int64 start, unsigned int* count, void* dst, unsigned int* size, unsigned int channels,
                        unsigned int stream, unsigned int sampleAccurate) override;
  unsigned int GetMediaInfo(QEL_MEDIA_INFO** info) override;
  void ReleaseMediaInfo(QEL_MEDIA_INFO* info) override;
  int GetIndexType() override;
  unsigned int GetRawFrame(__int64 frame, void* dst) override;
  unsigned int StartSceneDetect(__int64 startFrame, __int64 endFrame, unsigned int sensitivity,
                                ISceneChgNotify* target, int priority) override;
  unsigned int StopSceneDetect() override;
  bool IsSceneDetecting() override;
  QEL_SCENE_DETECT_INFO* GetSceneDetectInfo() override;
  unsigned int OpenFileHandle() override;
  void CloseFileHandle() override;
  unsigned int QueryFirstFrame(unsigned int value1, unsigned int value2) override;
  unsigned int ReleaseBuffers(unsigned int which, int release) override;
  unsigned int GetIndexReport(QEL_INDEX_REPORT* report) override;
  unsigned int GetRecordingFacts(__int64 frame, unsigned int stream, QEL_RECORDING_FACTS* facts) override;
  unsigned int GetStoredFrame(__int64 frame, void* dst, unsigned int room, unsigned int* stored) override;

  // Scene detection (src/scene).
  [[nodiscard]] bool IsSceneCached(int64_t startFrame, int64_t endFrame, uint32_t sensitivity) const;
  static uint32_t ScanScenes(CQelDvAviDecodeImpl* decoder);
  static uint32_t ReplayScenes(CQelDvAviDecodeImpl* decoder);
  static unsigned __stdcall SceneScanThreadProc(void* decoder);
  static unsigned __stdcall SceneReplayThreadProc(void* decoder);
  static unsigned __stdcall SceneWatchThreadProc(void* decoder);
  void TearDownNotifyThread();
  // Clears the run flag and waits until no detection thread touches the
  // object any more (the end notification may still be on its way to the
  // target). Called first by the destructor, on the host's thread.
  void StopAndWaitSceneDetect();
  // Until no watcher uses the object (m_hWatcherGone).
  void WaitForWatcherGone() const;

 private:
  IQelDvEngine& m_engine;
  // The recording, held from a successful Open to the destructor.
  std::unique_ptr<qel::recording::IStoredRecording> m_recording;
  qel::decoder::HeldRecordingFrames m_storedFrames{m_recording};
  CDvFrame m_dvFrames{m_storedFrames, m_engine};  // the DV frames and the audio inside them
  int64_t m_fileSize;
  QelMemory m_audioFrameBuffer;
  QelMemory m_convertBuffer;
  QelAudioConverter m_converter;
  qel::decoder::AudioSourceFormat m_audio;  // set by the media description
  // The PCM streams after the first of a type-2 file (stream numbers 1 to
  // m_furtherAudioCount), set by the media description too.
  qel::decoder::AudioSourceFormat m_furtherAudio[qel::decoder::kMaxFurtherStreams];
  uint32_t m_furtherAudioCount = 0;
  // The audio streams the frames of a type-2 file carry of their own, for
  // GetRecordingFacts; -1 until asked after the latest description.
  int32_t m_frameSoundStreams = -1;
  // The last frame GetRecordingFacts placed in a separate stream; none
  // after each description.
  qel::decoder::PlacedFrame m_placedFrame;
  std::atomic<HANDLE> m_hScanThread{nullptr};
  std::atomic<HANDLE> m_hWatchThread{nullptr};
  HANDLE m_hWatcherGone;   // manual-reset event: set while no watcher uses the object; may be null
  HMODULE m_hWatchModule;  // the library reference the running watcher gives back
  std::atomic<uint32_t> m_sceneRunning{0};
  wchar_t* m_pPath;
  ISceneChgNotify* m_pNotifyTarget;
  std::atomic<uint32_t> m_sceneOutcome{SCENE_DONE};
  CQelSceneChgNotifyMsgThread* m_pNotifyThread;
  QEL_SCENE_DETECT_INFO m_sceneRequest;
  // The stream's frame size and system, taken by StartSceneDetect for the
  // worker: GetMediaInfo may describe the stream again while a scan runs.
  uint32_t m_sceneFrameSize = 0;
  uint32_t m_sceneIs625_50 = 0;
  QEL_SCENE_DETECT_INFO m_sceneCache;
  std::atomic<bool> m_fileOpen{false};  // read by the scan thread
};

#endif  // QEL_DECODER_CQELDVAVIDECODEIMPL_H
