// QelDvAviDecode.h - the host's interface to QelDvAviEngine.
//
// A host creates one decoder per DV-in-AVI file with QelCreateDvAviDecode,
// calls GetMediaInfo first, then any other operation, and ends the object with
// Release (never with delete). Field order and widths of every record below
// are part of the binary interface and are pinned by static_asserts.
//
// A host must be built with the same C++ toolchain family as the library:
// QEL_MEDIA_INFO holds standard vectors.
#ifndef QEL_DV_AVI_DECODE_H
#define QEL_DV_AVI_DECODE_H

#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <vector>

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
  DVAVI_W_AUDIOSILENCE = 0x0001000Fu,  // data delivered, some frames silent
  DVAVI_W_ENDOFSTREAM = 0x00010012u,   // data delivered, fewer samples
  DVAVI_W_CONCEALED = 0x00010013u,     // data delivered, damaged parts concealed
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
// ReleaseMediaInfo; both vectors own the entries they point to.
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
  unsigned int streamId;  // 0 for a separate stream; else index in the frames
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

// Implemented by the host. Notify(SCENE_MSG_START/PROGRESS) arrives on a
// notification thread of the library; Notify(SCENE_MSG_END, outcome) and
// NotifyError arrive on the library's detection threads. SCENE_MSG_END is the
// last call of every run; the target must live until it has arrived.
class ISceneChgNotify {
 public:
  virtual void Notify(unsigned int id, unsigned int value) = 0;
  virtual void NotifyError(unsigned int kind) = 0;
};

// ---------------------------------------------------------------------------
// The decoder. No virtual destructor: objects end through Release.
class QEL_DVAVI_API CQelDvAviDecode {
 public:
  CQelDvAviDecode();
  CQelDvAviDecode(const CQelDvAviDecode&);
  CQelDvAviDecode& operator=(const CQelDvAviDecode&);

  virtual void Release() = 0;
  // format points to a format code of the codec; 7 delivers the stored DV
  // frame. *dstSize is the room in dst.
  virtual unsigned int GetVideoFrame(__int64 frame, void* dst, unsigned int* dstSize, unsigned int* format,
                                     unsigned int flags) = 0;
  // *count: samples wanted (in), delivered (out); *size: room in dst (in),
  // bytes delivered (out). sampleAccurate 1 selects the exact path.
  virtual unsigned int GetAudio(__int64 start, unsigned int* count, void* dst, unsigned int* size,
                                unsigned int channels, unsigned int stream, unsigned int sampleAccurate) = 0;
  virtual unsigned int GetMediaInfo(QEL_MEDIA_INFO** info) = 0;
  virtual void ReleaseMediaInfo(QEL_MEDIA_INFO* info) = 0;
  virtual int GetIndexType() = 0;  // a DVAVI_INDEX_ value
  // dst must hold the stored frame size (120000 or 144000 bytes).
  virtual unsigned int GetRawFrame(__int64 frame, void* dst) = 0;
  virtual unsigned int StartSceneDetect(__int64 startFrame, __int64 endFrame, unsigned int sensitivity,
                                        ISceneChgNotify* target, int priority) = 0;
  virtual unsigned int StopSceneDetect() = 0;
  virtual bool IsSceneDetecting() = 0;
  virtual QEL_SCENE_DETECT_INFO* GetSceneDetectInfo() = 0;
  virtual unsigned int OpenFileHandle() = 0;
  virtual void CloseFileHandle() = 0;
  virtual unsigned int QueryFirstFrame(unsigned int value1, unsigned int value2) = 0;
  // which: 0 all, 1 video, 2 audio; only release == 1 releases.
  virtual unsigned int ReleaseBuffers(unsigned int which, int release) = 0;
};

extern "C" QEL_DVAVI_API unsigned int QelCreateDvAviDecode(CQelDvAviDecode** out, const wchar_t* path,
                                                           QEL_OPEN_MODE& mode);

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
                  std::is_standard_layout<QEL_OPEN_MODE>::value,
              "records of plain fields");
static_assert(offsetof(QEL_VIDEO_INFO, frameCount) == 32 && offsetof(QEL_VIDEO_INFO, videoParam3) == 40 &&
                  offsetof(QEL_VIDEO_INFO, videoParam4) == 44 && offsetof(QEL_VIDEO_INFO, reserved) == 48 &&
                  sizeof(QEL_VIDEO_INFO) == 56,
              "QEL_VIDEO_INFO layout");
static_assert(offsetof(QEL_AUDIO_INFO, bitRate) == 20 && offsetof(QEL_AUDIO_INFO, sampleCount) == 24 &&
                  offsetof(QEL_AUDIO_INFO, channelMask) == 32 && sizeof(QEL_AUDIO_INFO) == 40,
              "QEL_AUDIO_INFO layout");
static_assert(sizeof(QEL_OPEN_MODE) == 4, "QEL_OPEN_MODE layout");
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
