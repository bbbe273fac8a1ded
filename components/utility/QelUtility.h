// QelUtility.h - how the system calls the utility library QelUtility:
// file measuring and path qualification, aligned buffers, channel
// conversion and message threads. Its export header, the one header of
// this folder that a target linking QelUtility uses.
#ifndef QEL_UTILITY_H
#define QEL_UTILITY_H

#include <cstddef>
#include <cstdint>

#include "QelWin32.h"

#if defined(_WIN32)
#if defined(QEL_UTILITY_BUILDING)
#define QEL_UTILITY_API __declspec(dllexport)
#else
#define QEL_UTILITY_API __declspec(dllimport)
#endif
#else
#define QEL_UTILITY_API __attribute__((visibility("default")))
#endif

class ISceneChgNotify;

// ---------------------------------------------------------------------------
// A file opened for reading, measured and closed by the destructor.
class QEL_UTILITY_API CQelFile {
 public:
  enum : uint32_t { ACCESS_READ = 1 };

  // access ACCESS_READ opens an existing file for reading, sharing reads
  // (CreateFileW with GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING); openMode
  // is reserved and must be null. Other arguments give ERROR_INVALID_PARAMETER.
  CQelFile(const wchar_t* path, uint32_t access, const void* openMode);
  ~CQelFile();
  CQelFile(const CQelFile&) = delete;
  CQelFile& operator=(const CQelFile&) = delete;

  // 0 when the file is open, else the system's error code.
  [[nodiscard]] uint32_t GetError() const;
  // Size in bytes, or -1 when the file is not open.
  [[nodiscard]] int64_t GetFileSize() const;

  // Wide characters needed for the qualified form of path, terminator
  // included; 0 when path cannot be qualified. Qualified means
  // GetFullPathNameW on Windows; elsewhere absolute against the working
  // directory with "." and ".." folded by name and single slashes, a path
  // with the prefix \\?\ being kept as it is.
  [[nodiscard]] static uint32_t GetAllocationSizeForAbsolutePath(const wchar_t* path);
  // Writes the qualified path, terminated, into buffer of bufferChars wide
  // characters and never beyond it. False, with buffer holding an empty
  // string when bufferChars > 0, if it does not fit or cannot be qualified.
  [[nodiscard]] static bool PathSearchAndQualify(const wchar_t* path, wchar_t* buffer, uint32_t bufferChars);

 private:
  HANDLE m_hFile;
  uint32_t m_error;
};

// ---------------------------------------------------------------------------
// An aligned work buffer, acquired on demand and kept between calls.
class QEL_UTILITY_API QelMemory {
 public:
  QelMemory();
  ~QelMemory();
  QelMemory(const QelMemory&) = delete;
  QelMemory& operator=(const QelMemory&) = delete;

  // Makes at least size bytes aligned to alignment (a power of two; 0 means
  // 1) and writes their address to *address. Storage already large enough
  // and so aligned is reused (its contents kept); otherwise new storage is
  // taken and the old contents are gone. False on failure (null address,
  // alignment not a power of two, no memory), with *address null and no
  // storage held.
  [[nodiscard]] bool Initialize(void** address, uint32_t size, uint32_t alignment);
  // Frees the storage; the object stays usable.
  void ReleaseBuffer();

  // The aligned storage and its usable size in bytes; null and 0 when none.
  void* GetAddress() const { return m_pAligned; }
  uint32_t GetSize() const { return m_size; }

  // Fills size bytes at dst with value; nothing for a null dst.
  static void Set(void* dst, int value, uint32_t size);
  // Copies min(count, dstSize) bytes (the two may overlap); true when all
  // count bytes were copied. False, copying nothing, for a null pointer with
  // a nonzero count.
  static bool Copy(void* dst, uint32_t dstSize, const void* src, uint32_t count);

 private:
  void* m_pBlock;    // as allocated
  void* m_pAligned;  // inside m_pBlock
  uint32_t m_size;   // usable bytes from m_pAligned
  uint32_t m_alignment;
};

// ---------------------------------------------------------------------------
// Channel conversion of 16-bit interleaved PCM.
struct QEL_AUCONV_PARAM {
  uint32_t channels;
  uint32_t channelMask;
  uint32_t sampleRate;
  uint32_t bitsPerSample;
};

enum QEL_AUCONV_DOWNMIX_MODE : uint32_t {
  QEL_AUCONV_DOWNMIX_NONE = 0,
  QEL_AUCONV_DOWNMIX_AVERAGE = 1,  // every source channel weighs the same
};

enum : uint32_t {
  QEL_AUCONV_OK = 0,
  QEL_AUCONV_E_FORMAT = 1,     // Init refused the formats
  QEL_AUCONV_E_NOTREADY = 2,   // Convert before a successful Init
  QEL_AUCONV_E_SPACE = 3,      // destination too small; nothing written
  QEL_AUCONV_E_ARGUMENT = 4,   // a null buffer with a nonzero sample count
  QEL_AUCONV_E_FAIL = 0xFFFFFFFFu,  // internal storage cannot be had
};

enum : uint32_t { QEL_AUCONV_MAX_CHANNELS = 64 };

class QEL_UTILITY_API QelAudioConverter {
 public:
  QelAudioConverter();
  ~QelAudioConverter();
  QelAudioConverter(const QelAudioConverter&) = delete;
  QelAudioConverter& operator=(const QelAudioConverter&) = delete;

  // 0 when ready, else QEL_AUCONV_E_FORMAT and not ready. Accepted: 16-bit
  // source and destination at one sample rate with 1 to
  // QEL_AUCONV_MAX_CHANNELS channels each, and equal counts (copied), one to
  // two (the channel duplicated) or any count to one with
  // QEL_AUCONV_DOWNMIX_AVERAGE (the mean of all channels, rounded to
  // nearest). Channel masks are not used.
  [[nodiscard]] uint32_t Init(const QEL_AUCONV_PARAM& source, const QEL_AUCONV_PARAM& destination,
                              QEL_AUCONV_DOWNMIX_MODE mode);
  // Converts sampleCount samples (sampleCount x source channels x 2 bytes of
  // 16-bit little-endian interleaved PCM) from source into destination of
  // destinationSize bytes; the two may be the same buffer. 0: destination
  // holds sampleCount x destination channels x 2 bytes. Never writes beyond
  // destinationSize: when that is short, QEL_AUCONV_E_SPACE and nothing is
  // written. QEL_AUCONV_E_NOTREADY without a successful Init. count may be
  // null; on success it receives the samples converted (its value on entry
  // is not read).
  [[nodiscard]] uint32_t Convert(const void* source, uint32_t sampleCount, void* destination,
                                 uint32_t destinationSize, uint32_t* count);
  // Frees internal storage; the settings of the last Init stay in force.
  void ReleaseBuffer();

 private:
  QEL_AUCONV_PARAM m_source;
  QEL_AUCONV_PARAM m_destination;
  QEL_AUCONV_DOWNMIX_MODE m_mode;
  bool m_ready;
};

// ---------------------------------------------------------------------------
// Message threads.
#if defined(_WIN32)
#include <objbase.h>  // tagCOINIT
#else
enum tagCOINIT {
  COINIT_MULTITHREADED = 0,
  COINIT_APARTMENTTHREADED = 2,
};
#endif

class QelEvent;

enum : uint32_t { MSG_THREAD_QUIT = 0xFFFFFFFFu };

// A thread with a message queue. Messages are delivered to OnThreadMsg on
// that thread, in the order posted. MSG_THREAD_QUIT ends the thread after
// the messages before it; nothing is accepted after it. Destroying the
// object is safe while the thread runs: the messages already queued are
// delivered, then the thread ends and the destructor waits for it and closes
// m_hThread. A derived class calls EndThread first in its destructor, and
// an object must not be destroyed from its own OnThreadMsg. On Windows the
// thread joins a COM apartment of the kind given to CreateThread for its
// lifetime (CoInitializeEx, CoUninitialize).
class QEL_UTILITY_API QelMsgThread {
 public:
  QelMsgThread();
  virtual ~QelMsgThread();
  QelMsgThread(const QelMsgThread&) = delete;
  QelMsgThread& operator=(const QelMsgThread&) = delete;

  // Starts the thread; nonzero when it runs, 0 on failure or when this
  // object has started one already.
  [[nodiscard]] uint32_t CreateThread(tagCOINIT apartment);
  // Queues a message; false when no thread runs, MSG_THREAD_QUIT was posted
  // already, memory is short, or event is not null (it is reserved). May be
  // called from any thread.
  bool PutThreadMsg(uint32_t id, uint32_t param, void* pointer, QelEvent* event);

  HANDLE m_hThread;  // the message thread, 0 when none; wait on it after MSG_THREAD_QUIT

 protected:
  // Called on the message thread for every message but MSG_THREAD_QUIT. An
  // exception it throws is dropped.
  virtual void OnThreadMsg(uint32_t id, uint32_t param, void* pointer) = 0;
  // Called from derived destructors: delivers what is queued, ends the
  // thread and waits for it, before the derived part goes away. Nothing
  // when no thread runs.
  void EndThread();

 private:
  struct Queue;
  static unsigned __stdcall ThreadProc(void* self);
  Queue* m_pQueue;
  tagCOINIT m_apartment;
};

// Delivers SCENE_MSG_START and SCENE_MSG_PROGRESS to the host's target as
// Notify(id, value), on the message thread, value being the low 32 bits of
// the pointer argument. Other messages are not delivered. The target is not
// owned and must outlive the message thread.
class QEL_UTILITY_API CQelSceneChgNotifyMsgThread : public QelMsgThread {
 public:
  explicit CQelSceneChgNotifyMsgThread(ISceneChgNotify* target);
  ~CQelSceneChgNotifyMsgThread() override;

 protected:
  void OnThreadMsg(uint32_t id, uint32_t param, void* pointer) override;

 private:
  ISceneChgNotify* m_pTarget;
};

#endif  // QEL_UTILITY_H
