// QelDvAviDecode.h - the host's interface to QelDvAviEngine.
//
// A host creates one decoder per DV-in-AVI file with QelCreateDvAviDecode (or
// QelCreateDvAviDecodeUtf8), calls GetMediaInfo first, then any other
// operation, and ends the object with Release (never with delete). Field order
// and widths of every record below are part of the binary interface and are
// pinned by static_asserts. Picture formats, flags and the codec's result
// codes, which GetVideoFrame, GetAudio and QueryFirstFrame pass through, are
// in QelDvEngine.h.
//
// Threads: a decoder is called from one thread at a time (any thread, not two
// at once). Decoders are independent of each other: several may be open and
// used from different threads at the same time. Scene detection runs on
// threads of the library and calls the host back on them (ISceneChgNotify).
//
// Results: warnings (DVAVI_W_*, and the codec's 0x0400xxxx) come with the data
// delivered; failures (DVAVI_E_*, the codec's 0x8400xxxx) deliver nothing
// unless said below.
//
// A host must be built with the same C++ toolchain family as the library:
// QEL_MEDIA_INFO holds standard vectors.
#ifndef QEL_DV_AVI_DECODE_H
#define QEL_DV_AVI_DECODE_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "QelUtf8.h"

#if !defined(_MSC_VER) && !defined(__MINGW32__)
typedef long long __int64;
#endif

#if defined(_WIN32)
#if defined(QEL_DVAVI_BUILDING)
#define QEL_DVAVI_API __declspec(dllexport)
#else
#define QEL_DVAVI_API __declspec(dllimport)
#endif
#else
#define QEL_DVAVI_API __attribute__((visibility("default")))
#endif

// ---------------------------------------------------------------------------
// Result codes. 0 is success; 0x0001xxxx are the library's own failures and
// warnings; 0x82000003 and 0x83000001 are failed reads of stored data; any
// other value comes unchanged from the DV codec.
enum : unsigned int {
  DVAVI_OK = 0x00000000u,
  DVAVI_E_NOMEMORY = 0x00010001u,
  DVAVI_E_OPEN = 0x00010002u,
  DVAVI_E_NOTOPEN = 0x00010003u,
  DVAVI_E_HANDLE = 0x00010009u,
  DVAVI_E_BUSY = 0x0001000Au,
  DVAVI_E_THREAD = 0x0001000Bu,
  DVAVI_E_NOTARGET = 0x0001000Cu,
  DVAVI_E_AUDIOFORMAT = 0x0001000Du,
  // GetAudio: every sample asked for is delivered, but the audio of some
  // frames could not be read or decoded and is silence (zeros) in its place.
  DVAVI_W_AUDIOSILENCE = 0x0001000Fu,
  // GetAudio: the end of the audio came first; *count and *size say how
  // much was delivered (possibly nothing).
  DVAVI_W_ENDOFSTREAM = 0x00010012u,
  // GetAudio: every sample is delivered; the codec concealed damaged
  // samples of some frames. GetVideoFrame: the frame is no decodable DV, and
  // a whole picture stands in for it: the nearest decodable frame of the 12
  // before it, else black.
  DVAVI_W_CONCEALED = 0x00010013u,
  DVAVI_E_FAIL = 0x000100FFu,
  DVAVI_E_FRAMEREAD = 0x82000003u,
  DVAVI_E_READ = 0x83000001u,
};

// GetIndexType: the kind of chunk index the file is read through.
enum : int {
  DVAVI_INDEX_NONE = 0,
  DVAVI_INDEX_IDX1 = 1,     // the classic "idx1" chunk
  DVAVI_INDEX_OPENDML = 2,  // OpenDML super indexes ("indx") and their standard indexes
};

// Only the first byte is examined: 1 refuses the open, anything else opens
// the file for reading.
struct QEL_OPEN_MODE {
  unsigned char mode;
  unsigned char reserved[3];
};

// ---------------------------------------------------------------------------
// Media information. Records are allocated by GetMediaInfo and freed only by
// ReleaseMediaInfo of the same decoder (never with delete: the library's heap
// may not be the host's), before the decoder's Release; both vectors own the
// entries they point to.
struct QEL_VIDEO_INFO {
  unsigned int streamId;  // always 1
  unsigned int durationMs;
  unsigned int videoParam1;  // the codec's: picture width
  unsigned int videoParam2;  // the codec's: picture height
  unsigned int bitRate;      // bits per second of the video stream
  unsigned int frameRate;    // frameRate frames per frameScale seconds
  unsigned int frameScale;
  unsigned int is625_50;  // 1 for 625/50, 0 for 525/60
  __int64 frameCount;
  unsigned int videoParam3;  // the codec's: display aspect
  unsigned int videoParam4;  // the codec's: chroma layout
  unsigned char reserved;    // always 0
};

struct QEL_AUDIO_INFO {
  // The `stream` of GetAudio: for sound inside the DV frames, the stream's
  // index in the frames (0 to 3); for separate PCM streams, 0 for the first
  // and 1 to 3 for those after it.
  unsigned int streamId;
  unsigned int durationMs;
  unsigned int channels;
  unsigned int sampleRate;
  unsigned int bitsPerSample;  // as stored
  unsigned int bitRate;
  __int64 sampleCount;       // sample frames, all channels together
  unsigned int channelMask;  // bit 0 front left, bit 1 front right, ...
};

struct QEL_MEDIA_INFO {
  unsigned int durationMs;
  unsigned int bitRate;  // average of the whole file, bits per second
  std::vector<QEL_VIDEO_INFO*> videoStreams;  // exactly one entry
  std::vector<QEL_AUDIO_INFO*> audioStreams;  // zero to four entries
};

// ---------------------------------------------------------------------------
// How the file's chunks were found (GetIndexReport): through its own index,
// checked entry by entry, or by reading the chunk headers of its movie data
// where the index is missing, damaged or ends before the data. Filled by the
// library into the host's record; plain values only. Flags are 0 or 1;
// "audio" is the first separate PCM stream (audioStreams[0] of a type-2
// file).
struct QEL_INDEX_REPORT {
  // The kind of index the file holds for its video (DVAVI_INDEX_IDX1 or
  // _OPENDML), also when it was not used; DVAVI_INDEX_NONE when it has none
  // that yields entries.
  int fileIndexKind;
  // 1: the file's index gives the chunks (with those found past it); 0: they
  // were all found by reading the movie data (GetIndexType is then NONE).
  unsigned int fileIndexUsed;
  // 1 when chunk headers of the movie data were read, also the short look
  // past the last indexed chunk that a sound index gets.
  unsigned int movieDataWalked;
  // Entries of the file's index that failed a check and are not used.
  unsigned int videoEntriesDropped;
  unsigned int audioEntriesDropped;
  // Chunks found in the movie data that the index does not list (every
  // chunk when fileIndexUsed is 0).
  unsigned int videoChunksFound;
  unsigned int audioChunksFound;
  unsigned int cutShort;  // the file ends inside a chunk or list, left out
  __int64 bytesCrossed;   // bytes between chunks that were no chunk, skipped
};

// ---------------------------------------------------------------------------
// What the recording is, and where the sound of a frame begins
// (GetRecordingFacts), so that a host cutting a recording at frames knows
// which samples go with them. Filled by the library; plain values only.
enum : unsigned int {
  DVAVI_RECORDING_AVI_TYPE1 = 1,  // one interleaved DV stream: the sound is in the frames
  DVAVI_RECORDING_AVI_TYPE2 = 2,  // a DV video stream; the sound is in separate PCM streams
  DVAVI_RECORDING_RAW_DV = 3,     // DIF frames back to back: the sound is in the frames
};

struct QEL_RECORDING_FACTS {
  unsigned int kind;  // a DVAVI_RECORDING_ value
  // 1: audioStreams are read from inside the DV frames (type 1, raw DV).
  unsigned int soundInFrames;
  // Audio streams the DV frames themselves carry, by their own packs, as
  // GetMediaInfo found them (in a type-2 file too); 0 before it.
  unsigned int frameSoundStreams;
  // Most samples the sound of one frame gives one stream: room enough for
  // GetAudio's single-frame mode.
  unsigned int maxFrameSamples;
  // The first sample of the frame asked about in the audio stream asked
  // about; the frame count gives the end of the sound, so the sound of
  // frames [a, b) is samples [first(a), first(b)). For sound in the frames:
  // exactly where GetAudio's sample-exact delivery places it (where the
  // frames' recorded samples are spread over their run's total, the first
  // sample made from the frame's own). For a separate
  // PCM stream (stream 0 and the further ones, 1 to 3), whose samples GetAudio
  // delivers as stored: a run of 25 frames (625/50) or 30 (525/60) holds the
  // stream's samples of that time (the period rule of sound in the frames at
  // 32, 44.1 and 48 kHz; a second, or rate x 1001 / 1000 samples at 525/60,
  // at other rates), and inside a run each frame takes what its own audio
  // packs count (at most maxFrameSamples) when it records sound at the
  // stream's rate, else its even share (evenFirstSample). The frames before
  // it in its run are read for that when the frames carry sound of their own
  // (frameSoundStreams). -1 before GetMediaInfo, for a stream the recording
  // does not have, for a frame outside 0 to the frame count, and when a frame
  // before it in its run cannot be read.
  __int64 firstSample;
  // The same frame's first sample when each run's samples are shared out
  // evenly among its frames (frame k of a run: k x the run's samples / its
  // frames after the run's first), whatever the frames count: the sizes a
  // writer gives the sound chunks of a recording it lays out again. -1
  // before GetMediaInfo, for a stream the recording does not have and for a
  // frame outside 0 to the frame count.
  __int64 evenFirstSample;
};

// ---------------------------------------------------------------------------
// Scene detection.
namespace qel {

// A growable array backed by malloc/realloc/free. It grows (doubling) when
// one free slot is left, so the last slot of a block is never filled. A
// failed allocation leaves the list unchanged and is reported by push_back's
// result; it never shrinks.
template <typename T>
class vector {
 public:
  vector() : m_pData(static_cast<T*>(std::malloc(16 * sizeof(T)))), m_size(0), m_capacity(m_pData ? 16u : 0u) {}
  vector(const vector& other) : vector() { *this = other; }
  virtual ~vector() { std::free(m_pData); }

  vector& operator=(const vector& other) {
    if (this == &other) return *this;
    m_size = 0;
    for (unsigned int i = 0; i < other.m_size; ++i) {
      if (!push_back(other.m_pData[i])) break;
    }
    return *this;
  }

  // False when the block could not be grown; the element is then not stored.
  bool push_back(const T& value) {
    if (m_capacity == 0 || m_size >= m_capacity - 1) {
      const unsigned int grown = m_capacity ? m_capacity * 2 : 16u;
      if (grown <= m_capacity || grown > (0xFFFFFFFFu / sizeof(T))) return false;
      T* block = static_cast<T*>(std::realloc(m_pData, static_cast<std::size_t>(grown) * sizeof(T)));
      if (!block) return false;
      m_pData = block;
      m_capacity = grown;
    }
    m_pData[m_size++] = value;
    return true;
  }

  void clear() { m_size = 0; }
  unsigned int size() const { return m_size; }
  unsigned int capacity() const { return m_capacity; }
  const T& operator[](unsigned int i) const { return m_pData[i]; }
  T& operator[](unsigned int i) { return m_pData[i]; }

  T* m_pData;
  unsigned int m_size;
  unsigned int m_capacity;
};

}  // namespace qel

// Range, sensitivity and result of a scene detection. After a completed run
// sceneList holds the frames at which scenes begin, ascending, the first being
// startFrame.
struct QEL_SCENE_DETECT_INFO {
  __int64 startFrame;
  __int64 endFrame;  // inclusive
  unsigned int sensitivity;  // 0: one scene; 1..10: threshold (10 - s) * 20000
  qel::vector<__int64> sceneList;
};

enum : unsigned int {
  SCENE_MSG_START = 1,
  SCENE_MSG_PROGRESS = 2,
  SCENE_MSG_END = 3,
};

enum : unsigned int {
  SCENE_ERR_FILE_CLOSED = 1,
  SCENE_ERR_MEMORY = 2,
  SCENE_ERR_FAILED = 4,
};

enum : unsigned int {
  SCENE_DONE = 0,
  SCENE_STOPPED = 1,
  SCENE_FAILED = 2,
};

// Implemented by the host, which owns it; StartSceneDetect does not take it
// over. The target must live until SCENE_MSG_END of the run has arrived and
// returned.
//   Notify(SCENE_MSG_START, 0) and Notify(SCENE_MSG_PROGRESS, value) arrive
//   on a notification thread of the library, in order. value: the share of
//   the range done in ten-thousandths (0 to 9999, rising, each once); the
//   first value of a scan is 2 (frames done), and with sensitivity 0 the one
//   value is endFrame - startFrame.
//   NotifyError(kind) arrives on the detection worker, at most once a run,
//   with a SCENE_ERR_ value; SCENE_MSG_END with SCENE_FAILED follows.
//   Notify(SCENE_MSG_END, outcome) arrives on the library's watcher thread
//   as the last call of every run, also a stopped or failed one; outcome is
//   a SCENE_ value. From inside it the host may call the decoder (read the
//   result, start again, or Release it).
// A start or progress notification and NotifyError must not call
// StartSceneDetect or Release of the decoder (they would wait for the thread
// that calls them), and a handler should return soon: the run waits for it.
class ISceneChgNotify {
 public:
  virtual void Notify(unsigned int id, unsigned int value) = 0;
  virtual void NotifyError(unsigned int kind) = 0;
};

// ---------------------------------------------------------------------------
// The decoder. No virtual destructor: objects end through Release. Slots in
// this order; frame numbers count from 0.
class QEL_DVAVI_API CQelDvAviDecode {
 public:
  CQelDvAviDecode();
  CQelDvAviDecode(const CQelDvAviDecode&);
  CQelDvAviDecode& operator=(const CQelDvAviDecode&);

  // Ends the object and frees it; the pointer is gone. A running scene
  // detection is stopped and awaited first; the record of
  // GetSceneDetectInfo goes with it. Release the records of GetMediaInfo
  // before. Safe from inside SCENE_MSG_END, also when that handler waits
  // for a thread of the host that calls Release. Once Release has returned
  // the host may unload the library: a library thread still returning from
  // SCENE_MSG_END keeps the library loaded until it has left it.
  virtual void Release() = 0;
  // Decodes one frame into dst. *format: a DVVIDEO_FORMAT_ code
  // (QelDvEngine.h); DVVIDEO_FORMAT_STORED copies the stored DV frame. flags:
  // DVVIDEO_FLAG_ bits. *dstSize: the room in dst on entry. Decoded
  // formats: the bytes written on return, or DVENGINE_E_SPACE with the size
  // needed (DvVideoPictureSize) and nothing written. The stored frame: too
  // little room is DVAVI_E_FAIL. The codec's result is passed on unchanged, including
  // DVENGINE_W_CONCEALED (the whole picture, damaged blocks concealed);
  // DVAVI_W_CONCEALED: another picture stands in for an undecodable frame.
  // DVAVI_E_FRAMEREAD: the frame could not be read (beyond the end, closed
  // handle, unreadable file). dst is used only during the call.
  virtual unsigned int GetVideoFrame(__int64 frame, void* dst, unsigned int* dstSize, unsigned int* format,
                                     unsigned int flags) = 0;
  // 16-bit PCM, channels interleaved, from sample frame `start` of audio
  // stream `stream` (an index into QEL_MEDIA_INFO::audioStreams), in
  // `channels` channels: the stored count, 1 (the mean of all channels) or
  // 2 from mono (duplicated); any other count is DVAVI_E_AUDIOFORMAT.
  // *count: samples wanted; *size: room in dst in bytes. Never writes
  // beyond *size; on return *size is the bytes delivered. sampleAccurate
  // (low byte) 1: the exact range across frame boundaries, *count unchanged
  // and *size telling what came; otherwise, for audio inside the DV frames,
  // only the samples of the one frame holding `start`, *count the number
  // delivered. Separate PCM streams always start at `start`; *count is the
  // number delivered. Warnings come with data: DVAVI_W_AUDIOSILENCE,
  // DVAVI_W_CONCEALED, DVAVI_W_ENDOFSTREAM (see the codes above).
  virtual unsigned int GetAudio(__int64 start, unsigned int* count, void* dst, unsigned int* size,
                                unsigned int channels, unsigned int stream, unsigned int sampleAccurate) = 0;
  // Describes the file from the first of its first 300 frames that the codec
  // can describe (the sound in the frames: from the first of them whose AAUX
  // it reads, so a capture that starts on blank tape keeps its sound), and
  // prepares the decoder for frame, audio, query and scene requests; call
  // it first. DVAVI_OK with *info a new record (free it with
  // ReleaseMediaInfo), or DVAVI_OK with *info null when no frame can be
  // described: the other requests then answer DVAVI_E_FAIL.
  virtual unsigned int GetMediaInfo(QEL_MEDIA_INFO** info) = 0;
  // Frees a record of GetMediaInfo with its entries; null is ignored.
  virtual void ReleaseMediaInfo(QEL_MEDIA_INFO* info) = 0;
  virtual int GetIndexType() = 0;  // a DVAVI_INDEX_ value
  // Copies one stored DV frame byte for byte. dst must hold the stored frame
  // size (QEL_VIDEO_INFO::is625_50: 144000 bytes, else 120000).
  // DVAVI_E_READ: the frame could not be read.
  virtual unsigned int GetRawFrame(__int64 frame, void* dst) = 0;
  // Starts a scene detection over frames startFrame to endFrame (inclusive)
  // in the background and returns at once; results arrive on target (see
  // ISceneChgNotify), the list through GetSceneDetectInfo after
  // SCENE_MSG_END. sensitivity: 0 (the range is one scene) to 10 (most
  // cuts). priority: the scan thread's priority as THREAD_PRIORITY_ values
  // of Windows (-2 lowest to 2 highest, 0 normal; -15 idle); elsewhere values
  // below normal also lower the thread's scheduling share, higher ones act
  // as normal. DVAVI_E_BUSY while a detection runs, DVAVI_E_NOTARGET for a
  // null target; on any failure no notification comes.
  virtual unsigned int StartSceneDetect(__int64 startFrame, __int64 endFrame, unsigned int sensitivity,
                                        ISceneChgNotify* target, int priority) = 0;
  // Asks a running detection to stop and returns at once (DVAVI_OK); the
  // run ends with SCENE_MSG_END and SCENE_STOPPED, soon.
  virtual unsigned int StopSceneDetect() = 0;
  // True from a successful start until the run's worker has ended (just
  // before SCENE_MSG_END).
  virtual bool IsSceneDetecting() = 0;
  // The decoder's record of the last request: range and sensitivity, and
  // after SCENE_MSG_END with SCENE_DONE the frames at which scenes begin
  // (empty after a stopped or failed run). Owned by the decoder, the same
  // address for its whole life; read it only while no detection runs.
  virtual QEL_SCENE_DETECT_INFO* GetSceneDetectInfo() = 0;
  // Opens the file handle again after CloseFileHandle (DVAVI_OK at once when
  // it is open); DVAVI_E_HANDLE when that fails.
  virtual unsigned int OpenFileHandle() = 0;
  // Closes the file handle and keeps everything else: reads then fail
  // (DVAVI_E_READ, DVAVI_E_FRAMEREAD) and a scan fails with
  // SCENE_ERR_FILE_CLOSED until OpenFileHandle.
  virtual void CloseFileHandle() = 0;
  // The codec's QueryFrame on the first stored frame, its result returned
  // unchanged: value1 is the question (DVENGINE_QUERY_IS_DV, _INTACT,
  // _AUDIO), value2 its argument (the audio stream for _AUDIO, else 0).
  virtual unsigned int QueryFirstFrame(unsigned int value1, unsigned int value2) = 0;
  // Gives work buffers back (they are taken again when needed). which: 0
  // all, 1 video, 2 audio; only release == 1 releases; always DVAVI_OK.
  virtual unsigned int ReleaseBuffers(unsigned int which, int release) = 0;
  // Fills the host's *report with how the file's chunks were found when it
  // was opened (the same for the decoder's whole life; CloseFileHandle and
  // GetMediaInfo change nothing). Any time after the factory, also while a
  // detection runs; *report is written only during the call. A raw DV
  // stream has no index and nothing walked: every field 0 but cutShort
  // (bytes of no whole frame at its end) and bytesCrossed (bytes between its
  // frames that belong to none). DVAVI_E_FAIL for a null report.
  virtual unsigned int GetIndexReport(QEL_INDEX_REPORT* report) = 0;
  // Fills the host's *facts: the recording's kind, and the first sample of
  // `frame` in audio stream `stream` (QEL_AUDIO_INFO::streamId). Any time
  // after the factory; the first sample needs GetMediaInfo. The frames
  // before `frame` in its period of the audio rule are read the first time
  // they are asked about. DVAVI_E_FAIL for a null facts.
  virtual unsigned int GetRecordingFacts(__int64 frame, unsigned int stream, QEL_RECORDING_FACTS* facts) = 0;
  // Copies one stored DV frame byte for byte in the size it is stored, which
  // *stored becomes: 120000 or 144000 bytes, also where a recording's frames
  // change system (GetRawFrame serves only frames of QEL_VIDEO_INFO's
  // system). dst has room for `room` bytes; when the frame is larger,
  // *stored still says its size and dst is untouched (DVAVI_E_FAIL).
  // DVAVI_E_READ: the frame could not be read, or the file does not hold it
  // whole. DVAVI_E_FAIL before GetMediaInfo and for a null dst or stored.
  virtual unsigned int GetStoredFrame(__int64 frame, void* dst, unsigned int room, unsigned int* stored) = 0;
};

// Opens the file at path (a null-terminated wide string, relative or
// absolute) and creates its decoder. DVAVI_OK with *out the new object;
// otherwise *out is null (DVAVI_E_NOMEMORY before anything was made leaves
// it as it was): DVAVI_E_OPEN when the file cannot be opened or mode.mode
// is 1, DVAVI_E_READ when it is neither a DV AVI file nor a raw DV stream. path and mode are used only
// during the call; a null out is DVAVI_E_FAIL (or the open failure). Any
// thread may call it.
extern "C" QEL_DVAVI_API unsigned int QelCreateDvAviDecode(CQelDvAviDecode** out, const wchar_t* path,
                                                           QEL_OPEN_MODE& mode);

namespace qel {

// The wide form of a UTF-8 string into wide (room for strlen(text) + 1
// characters): UTF-32 where wchar_t has 32 bits, UTF-16 (surrogate pairs) on
// Windows. False for bytes that are no UTF-8 (QelUtf8.h says which), the
// contents of wide then being unspecified.
inline bool WidenUtf8(const char* text, wchar_t* wide) {
  const bool valid =
      utf8::DecodeWide(text, std::strlen(text), utf8::Policy::kRefuse, [&wide](wchar_t c) { *wide++ = c; });
  *wide = L'\0';
  return valid;
}

}  // namespace qel

// QelCreateDvAviDecode for a path in UTF-8, as POSIX hosts hold file names
// (and Windows hosts may). A path that is null or no UTF-8 gives
// DVAVI_E_OPEN with *out null.
inline unsigned int QelCreateDvAviDecodeUtf8(CQelDvAviDecode** out, const char* path, QEL_OPEN_MODE& mode) {
  wchar_t* wide = path ? new (std::nothrow) wchar_t[std::strlen(path) + 1] : nullptr;
  if (path && !wide) return DVAVI_E_NOMEMORY;
  unsigned int result = DVAVI_E_OPEN;
  if (wide && qel::WidenUtf8(path, wide)) {
    result = QelCreateDvAviDecode(out, wide, mode);
  } else if (out) {
    *out = nullptr;
  }
  delete[] wide;
  return result;
}

// ---------------------------------------------------------------------------
// Layouts of the host interface. offsetof is used only on standard-layout
// types, so a host's -Wall -Wextra -Werror build stays quiet: the records
// that hold library classes are checked through stand-ins with the same
// members, each class member replaced by bytes of its size and alignment.
namespace qel {
namespace layout {

template <typename T>
struct alignas(alignof(T)) Opaque {
  unsigned char bytes[sizeof(T)];
};

struct MediaInfo {
  unsigned int durationMs;
  unsigned int bitRate;
  Opaque<std::vector<QEL_VIDEO_INFO*> > videoStreams;
  Opaque<std::vector<QEL_AUDIO_INFO*> > audioStreams;
};

struct SceneDetectInfo {
  __int64 startFrame;
  __int64 endFrame;
  unsigned int sensitivity;
  Opaque<qel::vector<__int64> > sceneList;
};

}  // namespace layout
}  // namespace qel

static_assert(sizeof(unsigned int) == 4 && sizeof(__int64) == 8, "32- and 64-bit integer widths");
static_assert(std::is_standard_layout<QEL_VIDEO_INFO>::value && std::is_standard_layout<QEL_AUDIO_INFO>::value &&
                  std::is_standard_layout<QEL_OPEN_MODE>::value && std::is_standard_layout<QEL_INDEX_REPORT>::value &&
                  std::is_standard_layout<QEL_RECORDING_FACTS>::value,
              "records of plain fields");
static_assert(offsetof(QEL_VIDEO_INFO, frameCount) == 32 && offsetof(QEL_VIDEO_INFO, videoParam3) == 40 &&
                  offsetof(QEL_VIDEO_INFO, videoParam4) == 44 && offsetof(QEL_VIDEO_INFO, reserved) == 48 &&
                  sizeof(QEL_VIDEO_INFO) == 56,
              "QEL_VIDEO_INFO layout");
static_assert(offsetof(QEL_AUDIO_INFO, bitRate) == 20 && offsetof(QEL_AUDIO_INFO, sampleCount) == 24 &&
                  offsetof(QEL_AUDIO_INFO, channelMask) == 32 && sizeof(QEL_AUDIO_INFO) == 40,
              "QEL_AUDIO_INFO layout");
static_assert(sizeof(QEL_OPEN_MODE) == 4, "QEL_OPEN_MODE layout");
static_assert(offsetof(QEL_INDEX_REPORT, fileIndexUsed) == 4 &&
                  offsetof(QEL_INDEX_REPORT, movieDataWalked) == 8 &&
                  offsetof(QEL_INDEX_REPORT, videoEntriesDropped) == 12 &&
                  offsetof(QEL_INDEX_REPORT, audioEntriesDropped) == 16 &&
                  offsetof(QEL_INDEX_REPORT, videoChunksFound) == 20 &&
                  offsetof(QEL_INDEX_REPORT, audioChunksFound) == 24 && offsetof(QEL_INDEX_REPORT, cutShort) == 28 &&
                  offsetof(QEL_INDEX_REPORT, bytesCrossed) == 32 && sizeof(QEL_INDEX_REPORT) == 40,
              "QEL_INDEX_REPORT layout, 32- and 64-bit alike");
static_assert(offsetof(QEL_RECORDING_FACTS, soundInFrames) == 4 &&
                  offsetof(QEL_RECORDING_FACTS, frameSoundStreams) == 8 &&
                  offsetof(QEL_RECORDING_FACTS, maxFrameSamples) == 12 &&
                  offsetof(QEL_RECORDING_FACTS, firstSample) == 16 &&
                  offsetof(QEL_RECORDING_FACTS, evenFirstSample) == 24 && sizeof(QEL_RECORDING_FACTS) == 32,
              "QEL_RECORDING_FACTS layout, 32- and 64-bit alike");
static_assert(sizeof(QEL_MEDIA_INFO) == sizeof(qel::layout::MediaInfo) &&
                  alignof(QEL_MEDIA_INFO) == alignof(qel::layout::MediaInfo),
              "QEL_MEDIA_INFO is laid out as its stand-in");
static_assert(offsetof(qel::layout::MediaInfo, bitRate) == 4 && offsetof(qel::layout::MediaInfo, videoStreams) == 8 &&
                  offsetof(qel::layout::MediaInfo, audioStreams) == 8 + sizeof(std::vector<QEL_VIDEO_INFO*>),
              "QEL_MEDIA_INFO layout");
static_assert(sizeof(QEL_SCENE_DETECT_INFO) == sizeof(qel::layout::SceneDetectInfo) &&
                  alignof(QEL_SCENE_DETECT_INFO) == alignof(qel::layout::SceneDetectInfo),
              "QEL_SCENE_DETECT_INFO is laid out as its stand-in");
static_assert(offsetof(qel::layout::SceneDetectInfo, endFrame) == 8 &&
                  offsetof(qel::layout::SceneDetectInfo, sensitivity) == 16,
              "QEL_SCENE_DETECT_INFO layout");
#if defined(_WIN64) || defined(__LP64__)
static_assert(sizeof(qel::vector<__int64>) == 24 && offsetof(qel::layout::SceneDetectInfo, sceneList) == 24 &&
                  sizeof(QEL_SCENE_DETECT_INFO) == 48,
              "QEL_SCENE_DETECT_INFO layout, 64-bit");
#else
static_assert(sizeof(qel::vector<__int64>) == 16 && offsetof(qel::layout::SceneDetectInfo, sceneList) == 20 &&
                  sizeof(QEL_SCENE_DETECT_INFO) == 40,
              "QEL_SCENE_DETECT_INFO layout, 32-bit");
static_assert(sizeof(void*) == 4, "32-bit pointers");
#endif

#endif  // QEL_DV_AVI_DECODE_H
