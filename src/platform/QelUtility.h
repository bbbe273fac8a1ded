// QelUtility.h - how the system calls the utility library QelUtility:
// file measuring and path qualification, aligned buffers, channel
// conversion and message threads.
#ifndef QEL_PLATFORM_UTILITY_H
#define QEL_PLATFORM_UTILITY_H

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

  // access ACCESS_READ opens an existing file for reading, sharing reads;
  // openMode is reserved and must be null.
  CQelFile(const wchar_t* path, uint32_t access, const void* openMode);
  ~CQelFile();
  CQelFile(const CQelFile&) = delete;
  CQelFile& operator=(const CQelFile&) = delete;

  // 0 when the file is open, else the system's error code.
  uint32_t GetError() const;
  // Size in bytes, or -1 when the file is not open.
  int64_t GetFileSize() const;

  // Wide characters needed for the qualified form of path, terminator
  // included; 0 when path cannot be qualified.
  static uint32_t GetAllocationSizeForAbsolutePath(const wchar_t* path);
  // Writes the qualified (absolute, "." and ".." folded) path into buffer of
  // bufferChars wide characters. False, with buffer holding an empty string
  // when bufferChars > 0, if it does not fit or cannot be qualified.
  static bool PathSearchAndQualify(const wchar_t* path, wchar_t* buffer, uint32_t bufferChars);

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

  // Makes at least size bytes aligned to alignment (a power of two) and
  // writes their address to *address. Storage already large enough and so
  // aligned is reused (its contents kept). False on failure, with *address
  // null and no storage held.
  bool Initialize(void** address, uint32_t size, uint32_t alignment);
  // Frees the storage; the object stays usable.
  void ReleaseBuffer();

  void* GetAddress() const { return m_pAligned; }
  uint32_t GetSize() const { return m_size; }

  static void Set(void* dst, int value, uint32_t size);
  // Copies min(count, dstSize) bytes; true when all count bytes were copied.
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
  QEL_AUCONV_E_FAIL = 0xFFFFFFFFu,
};

class QEL_UTILITY_API QelAudioConverter {
 public:
  QelAudioConverter();
  ~QelAudioConverter();
  QelAudioConverter(const QelAudioConverter&) = delete;
  QelAudioConverter& operator=(const QelAudioConverter&) = delete;

  // 0 when ready. Accepted: 16-bit source and destination at one sample
  // rate, and any channel count to one (downmix), one to two, or equal.
  uint32_t Init(const QEL_AUCONV_PARAM& source, const QEL_AUCONV_PARAM& destination, QEL_AUCONV_DOWNMIX_MODE mode);
  // Converts sampleCount samples from source into destination of
  // destinationSize bytes. 0: destination holds sampleCount x destination
  // channels x 2 bytes. Never writes beyond destinationSize. *count holds
  // the sample count on entry and is not read afterwards.
  uint32_t Convert(const void* source, uint32_t sampleCount, void* destination, uint32_t destinationSize,
                   uint32_t* count);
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
// the messages before it. Destroying the object ends the thread first.
class QEL_UTILITY_API QelMsgThread {
 public:
  QelMsgThread();
  virtual ~QelMsgThread();
  QelMsgThread(const QelMsgThread&) = delete;
  QelMsgThread& operator=(const QelMsgThread&) = delete;

  // Starts the thread; nonzero when it runs.
  uint32_t CreateThread(tagCOINIT apartment);
  // Queues a message; false when no thread runs or memory is short.
  // event is reserved and must be null.
  bool PutThreadMsg(uint32_t id, uint32_t param, void* pointer, QelEvent* event);

  HANDLE m_hThread;  // the message thread, 0 when none; wait on it after MSG_THREAD_QUIT

 protected:
  // Called on the message thread for every message but MSG_THREAD_QUIT.
  virtual void OnThreadMsg(uint32_t id, uint32_t param, void* pointer) = 0;
  // Called from derived destructors: ends the thread before the derived part
  // goes away.
  void EndThread();

 private:
  struct Queue;
  static unsigned __stdcall ThreadProc(void* self);
  Queue* m_pQueue;
  tagCOINIT m_apartment;
};

// Delivers SCENE_MSG_START and SCENE_MSG_PROGRESS to the host's target as
// Notify(id, value), value being the pointer argument's 32-bit value.
class QEL_UTILITY_API CQelSceneChgNotifyMsgThread : public QelMsgThread {
 public:
  explicit CQelSceneChgNotifyMsgThread(ISceneChgNotify* target);
  ~CQelSceneChgNotifyMsgThread() override;

 protected:
  void OnThreadMsg(uint32_t id, uint32_t param, void* pointer) override;

 private:
  ISceneChgNotify* m_pTarget;
};

#endif  // QEL_PLATFORM_UTILITY_H
