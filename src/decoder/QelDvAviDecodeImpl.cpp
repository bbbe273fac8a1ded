// The decoder object: construction, the open sequence behind the factory,
// destruction, and the operations that belong to the object itself.
#include "decoder/CQelDvAviDecodeImpl.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "decoder/DecoderFactory.h"
#include "dv/AudioPeriod.h"
#include "recording/OpenRecording.h"

// ---------------------------------------------------------------------------
// The exported interface has no data: its special members copy nothing.
CQelDvAviDecode::CQelDvAviDecode() = default;
CQelDvAviDecode::CQelDvAviDecode(const CQelDvAviDecode&) = default;
CQelDvAviDecode& CQelDvAviDecode::operator=(const CQelDvAviDecode&) = default;

namespace {

// Makes the decoder on `engine` (null: a new codec instance, owned from the
// call on) and runs `open` on it; a failed open ends the object.
template <typename OpenDecoder>
uint32_t MakeDecoder(CQelDvAviDecode** out, IQelDvEngine* engine, OpenDecoder open) {
  // MakeDecoder owns the engine until the constructor below takes it; after that only the
  // destructor releases it. The failure paths differ for this reason: engine->Release() when no
  // decoder could be made, decoder->Release() once one exists. Releasing both would give the codec
  // instance back twice.
  if (!engine) engine = CreateQelDvEngine();
  if (!engine) return DVAVI_E_NOMEMORY;
  CQelDvAviDecodeImpl* decoder = new (std::nothrow) CQelDvAviDecodeImpl(*engine);
  if (!decoder) {
    engine->Release();
    return DVAVI_E_NOMEMORY;
  }
  uint32_t result = open(*decoder);
  // An object opened for a caller that gave nowhere to put it could never be
  // released: it is a failure, not a success with a leak.
  if (result == DVAVI_OK && !out) result = DVAVI_E_FAIL;
  if (result != DVAVI_OK) {
    // Release() deletes the object, and its destructor gives back the engine and whatever the
    // failed open had already stored, so the open functions can return early without undoing their
    // members.
    decoder->Release();
    decoder = nullptr;
  }
  if (out) *out = decoder;
  return result;
}

}  // namespace

uint32_t qel::decoder::CreateDecoder(CQelDvAviDecode** out, const wchar_t* path, const QEL_OPEN_MODE& mode,
                                     IQelDvEngine* engine) {
  if (out) *out = nullptr;
  // Refused before any file is touched. MakeDecoder is not reached on this path, so the engine it
  // would have taken over has to be released here.
  if (mode.mode == 1 || !path) {
    if (engine) engine->Release();  // owned from the call on
    return DVAVI_E_OPEN;
  }
  return MakeDecoder(out, engine, [path](CQelDvAviDecodeImpl& decoder) { return decoder.Open(path); });
}

uint32_t qel::decoder::CreateDecoderOnSource(CQelDvAviDecode** out, qel::recording::IByteSource& source,
                                             IQelDvEngine* engine) {
  if (out) *out = nullptr;
  return MakeDecoder(out, engine, [&source](CQelDvAviDecodeImpl& decoder) { return decoder.OpenSource(source); });
}

extern "C" QEL_DVAVI_API unsigned int QelCreateDvAviDecode(CQelDvAviDecode** out, const wchar_t* path,
                                                           QEL_OPEN_MODE& mode) {
  return qel::decoder::CreateDecoder(out, path, mode, nullptr);
}

// ---------------------------------------------------------------------------
CQelDvAviDecodeImpl::CQelDvAviDecodeImpl(IQelDvEngine& engine)
    : m_engine(engine),
      m_fileSize(0),
      m_audio(),
      m_hScanThread(nullptr),
      m_hWatchThread(nullptr),
      m_hWatcherGone(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      m_hWatchModule(nullptr),
      m_sceneRunning(0),
      m_pPath(nullptr),
      m_pNotifyTarget(nullptr),
      m_sceneOutcome(SCENE_DONE),
      m_pNotifyThread(nullptr),
      m_sceneRequest(),
      m_sceneCache(),
      m_fileOpen(false) {}

namespace {

// A wide-character buffer of n characters; null when n characters would not
// fit a 32-bit byte count or memory is short.
wchar_t* AllocatePathBuffer(uint32_t n) {
  // The limit keeps n * sizeof(wchar_t) within 32 bits: with 2-byte characters the largest n
  // accepted is 2147483647, which makes 4294967294 bytes.
  if (n == 0 || n > 0xFFFFFFFFu / sizeof(wchar_t)) return nullptr;
  return new (std::nothrow) wchar_t[n];
}

}  // namespace

// Probes the file, qualifies its path, opens the recording on the qualified path and keeps a copy
// of that path in m_pPath. A file that cannot be opened or qualified gives DVAVI_E_OPEN; one that
// opens but yields no recording gives DVAVI_E_READ. Members set before a failure stay set, for the
// destructor to free.
uint32_t CQelDvAviDecodeImpl::Open(const wchar_t* path) {
  {
    // The inner block ends the probe object's life before OpenRecording runs; only the file size
    // outlives it.
    CQelFile file(path, CQelFile::ACCESS_READ, nullptr);
    if (file.GetError() != 0) return DVAVI_E_OPEN;
    m_fileSize = file.GetFileSize();
  }

  // The qualified path: a path that cannot be qualified cannot be opened.
  const uint32_t n = CQelFile::GetAllocationSizeForAbsolutePath(path);
  if (n == 0) return DVAVI_E_OPEN;
  wchar_t* qualified = AllocatePathBuffer(n);
  if (!qualified) return DVAVI_E_NOMEMORY;
  if (!CQelFile::PathSearchAndQualify(path, qualified, n)) {
    delete[] qualified;
    return DVAVI_E_OPEN;
  }
  // Ends the string at the buffer's last element whatever the call above wrote, so the copy of n
  // characters below is terminated too.
  qualified[n - 1] = L'\0';

  // The outcome is held and tested only after the path has been stored. A shortage of memory for
  // the path is therefore reported ahead of anything the recording's open returned.
  const qel::recording::RecordingOpen opened = qel::recording::OpenRecording(qualified, &m_recording);

  m_pPath = AllocatePathBuffer(n);
  if (!m_pPath) {
    delete[] qualified;
    return DVAVI_E_NOMEMORY;
  }
  std::wmemcpy(m_pPath, qualified, n);
  delete[] qualified;

  if (opened == qel::recording::RecordingOpen::NoMemory) return DVAVI_E_NOMEMORY;
  if (opened != qel::recording::RecordingOpen::Opened) return DVAVI_E_READ;
  m_fileOpen = true;
  return DVAVI_OK;
}

// The counterpart of Open for a byte source: there is no path to qualify, so m_pPath stays null.
uint32_t CQelDvAviDecodeImpl::OpenSource(qel::recording::IByteSource& source) {
  m_fileSize = static_cast<int64_t>(source.Size());
  switch (qel::recording::OpenRecordingOnSource(source, &m_recording)) {
    case qel::recording::RecordingOpen::Opened:
      m_fileOpen = true;
      return DVAVI_OK;
    case qel::recording::RecordingOpen::NoMemory:
      return DVAVI_E_NOMEMORY;
    default:
      return DVAVI_E_READ;
  }
}

CQelDvAviDecodeImpl::~CQelDvAviDecodeImpl() {
  StopAndWaitSceneDetect();  // detection threads let go of the object first
  delete[] m_pPath;
  m_pPath = nullptr;
  m_recording.reset();
  if (m_pNotifyThread) TearDownNotifyThread();
  // The event was created in the constructor, where CreateEventW may have returned null. It is
  // closed only after StopAndWaitSceneDetect has returned.
  if (m_hWatcherGone) CloseHandle(m_hWatcherGone);
  // The scene lists, the converter, the frame and audio buffers go with the
  // members, which no longer use the codec instance.
  m_engine.Release();
}

// The object must have come from new, as MakeDecoder creates it, and no member may be touched
// after this call.
void CQelDvAviDecodeImpl::Release() { delete this; }

int CQelDvAviDecodeImpl::GetIndexType() {
  switch (m_recording ? m_recording->IndexType() : qel::recording::kRecordingIndexNone) {
    case qel::recording::kRecordingIndexIdx1:
      return DVAVI_INDEX_IDX1;
    case qel::recording::kRecordingIndexOpenDml:
      return DVAVI_INDEX_OPENDML;
    default:
      return DVAVI_INDEX_NONE;
  }
}

// Translates the recording's index report into the host's constants and 0/1 flags. Without a
// recording it translates a default-constructed report and still returns DVAVI_OK; only a null
// pointer fails.
unsigned int CQelDvAviDecodeImpl::GetIndexReport(QEL_INDEX_REPORT* report) {
  if (!report) return DVAVI_E_FAIL;
  const qel::recording::RECORDING_INDEX_REPORT r =
      m_recording ? m_recording->IndexReport() : qel::recording::RECORDING_INDEX_REPORT();
  switch (r.fileIndexKind) {
    case qel::recording::kRecordingIndexIdx1:
      report->fileIndexKind = DVAVI_INDEX_IDX1;
      break;
    case qel::recording::kRecordingIndexOpenDml:
      report->fileIndexKind = DVAVI_INDEX_OPENDML;
      break;
    default:
      report->fileIndexKind = DVAVI_INDEX_NONE;
  }
  report->fileIndexUsed = r.fileIndexUsed ? 1u : 0u;
  report->movieDataWalked = r.movieDataWalked ? 1u : 0u;
  report->videoEntriesDropped = r.videoEntriesDropped;
  report->audioEntriesDropped = r.audioEntriesDropped;
  report->videoChunksFound = r.videoChunksFound;
  report->audioChunksFound = r.audioChunksFound;
  report->cutShort = r.cutShort ? 1u : 0u;
  report->bytesCrossed = static_cast<__int64>(r.bytesCrossed);
  return DVAVI_OK;
}

// Fills the facts in stages and returns DVAVI_OK as soon as the next stage has nothing to work
// from, so a host must look at the values and not only at the result. A position left at -1 was
// not determined.
unsigned int CQelDvAviDecodeImpl::GetRecordingFacts(__int64 frame, unsigned int stream, QEL_RECORDING_FACTS* facts) {
  if (!facts) return DVAVI_E_FAIL;
  *facts = QEL_RECORDING_FACTS();
  facts->firstSample = -1;
  facts->evenFirstSample = -1;
  facts->maxFrameSamples = CDvFrame::AUDIO_PCM_SAMPLES;
  if (!m_recording) return DVAVI_OK;
  switch (m_recording->Kind()) {
    case qel::recording::RecordingKind::AviType1:
      facts->kind = DVAVI_RECORDING_AVI_TYPE1;
      break;
    case qel::recording::RecordingKind::AviType2:
      facts->kind = DVAVI_RECORDING_AVI_TYPE2;
      break;
    case qel::recording::RecordingKind::RawDv:
      facts->kind = DVAVI_RECORDING_RAW_DV;
      break;
  }
  facts->soundInFrames = m_recording->SoundTravelsInFrames() ? 1u : 0u;
  // The kind and soundInFrames come from the recording alone. Everything below needs the stream
  // state that a successful GetMediaInfo leaves.
  if (!m_dvFrames.IsDescribed()) return DVAVI_OK;
  const qel::dv::DvStreamFormat& described = m_dvFrames.Stream();
  if (m_audio.inFrames) {
    facts->frameSoundStreams = described.dvInfo.audioStreamCount;
  } else {
    // Read once for each description: the frames' own packs, not the
    // separate streams it counts.
    if (m_frameSoundStreams < 0) {
      // GetMediaInfo resets the member to -1. A count of 0 is kept as an answer, so files whose
      // frames are silent are not searched again on each call.
      m_frameSoundStreams = static_cast<int32_t>(
          qel::decoder::CountFrameSoundStreams(m_storedFrames, m_engine, described.is625_50 != 0));
    }
    facts->frameSoundStreams = static_cast<uint32_t>(m_frameSoundStreams);
  }
  // A frame equal to the frame count is accepted: its first sample is the end of the last frame's
  // sound, which a host needs to cut the range [first(a), first(b)) up to the end.
  if (frame < 0 || frame > int64_t{described.frameCount}) return DVAVI_OK;
  const bool is625_50 = described.is625_50 != 0;
  int64_t first = 0;
  if (m_audio.inFrames) {
    if (stream >= described.dvInfo.audioStreamCount || stream >= CDvFrame::MAX_AUDIO_STREAMS) return DVAVI_OK;
    const uint32_t rate = described.dvInfo.audio[stream].sampleRate;
    // The even position is pure arithmetic and is set first, so it remains available when
    // LocateFrameStart fails and firstSample stays -1.
    facts->evenFirstSample = qel::dv::AudioPeriod::ForAnyRate(is625_50, rate).EvenFirstSampleOf(frame);
    if (m_dvFrames.LocateFrameStart(frame, stream, &first) == DVAVI_OK) facts->firstSample = first;
    return DVAVI_OK;
  }
  // Stream 0 is the first PCM stream, 1 to 3 the further ones.
  if (m_audio.channels == 0 || stream > m_furtherAudioCount) return DVAVI_OK;
  // The further streams are stored from index 0, so stream 1 uses m_furtherAudio[0]. With two
  // further streams the check above admits streams 0 to 2.
  const qel::decoder::AudioSourceFormat& audio = stream == 0 ? m_audio : m_furtherAudio[stream - 1];
  qel::decoder::SeparateSoundPlacement placement;
  placement.period = qel::dv::AudioPeriod::ForAnyRate(is625_50, audio.sampleRate);
  placement.sampleRate = audio.sampleRate;
  placement.maxFrameSamples = facts->maxFrameSamples;
  // When the frames carry no sound of their own, placement uses even shares alone and reads no
  // frame.
  placement.frameCounts = facts->frameSoundStreams != 0;
  facts->evenFirstSample = placement.period.EvenFirstSampleOf(frame);
  // m_placedFrame carries the last result from call to call. After frame 10, asking for frame 12
  // of the same stream and period reads only frames 10 and 11; an earlier frame, another stream or
  // a new period starts again from the period's first frame. On failure it keeps its former value.
  if (qel::decoder::LocateSeparateFrameStart(m_dvFrames, m_engine, placement, stream, frame, &m_placedFrame,
                                             &first)) {
    facts->firstSample = first;
  }
  return DVAVI_OK;
}

// Gives the existing recording its handle back after CloseFileHandle, which drops the handle but
// keeps the recording object. If reopening fails, m_fileOpen is left as it was.
unsigned int CQelDvAviDecodeImpl::OpenFileHandle() {
  if (!m_recording || !m_recording->ReopenHandle()) return DVAVI_E_HANDLE;
  m_fileOpen = true;
  return DVAVI_OK;
}

void CQelDvAviDecodeImpl::CloseFileHandle() {
  if (m_recording) m_recording->ReleaseHandle();
  m_fileOpen = false;
}

// Selects by `which`: 0 for both groups, 1 for video, 2 for audio. A larger value, or a `release`
// other than 1, does nothing and still counts as success.
unsigned int CQelDvAviDecodeImpl::ReleaseBuffers(unsigned int which, int release) {
  if (release != 1) return DVAVI_OK;
  if (which > 2) return DVAVI_OK;
  if (which == 0 || which == 1) m_dvFrames.ReleaseVideoBuffer();
  if (which == 0 || which == 2) {
    m_dvFrames.ReleaseAudioBuffers();
    m_audioFrameBuffer.ReleaseBuffer();
    m_convertBuffer.ReleaseBuffer();
    m_converter.ReleaseBuffer();
  }
  return DVAVI_OK;
}
