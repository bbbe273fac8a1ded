// FrameRecordReaders.h - the records of a run of frames read and described
// ahead of the caller on a few threads, each on the file opened again (a
// decoder of its own) and a codec of its own. A frame's record depends on
// the frame alone, so the caller takes them in order as one CFrameFacts
// would give them. Memory: a fixed number of chunks of records, whatever
// the length of the run.
#ifndef DVAVI_FRAME_RECORD_READERS_H
#define DVAVI_FRAME_RECORD_READERS_H

#include "library/DvAviFile.h"
#include "library/FrameFacts.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qel::dvavi {

class CFrameRecordReaders {
 public:
  // Frames read by one thread at a time.
  static constexpr int64_t kChunkFrames = 32;

  // Frames first..last (inside the file); withDamage as CFrameFacts'. The
  // threads start at once; `file` itself is not read.
  CFrameRecordReaders(const CDvAviFile& file, int64_t first, int64_t last, bool withDamage, size_t threads);
  // Stops the threads (records not taken are dropped).
  ~CFrameRecordReaders();
  CFrameRecordReaders(const CFrameRecordReaders&) = delete;
  CFrameRecordReaders& operator=(const CFrameRecordReaders&) = delete;

  int64_t Chunks() const { return m_chunks; }
  // The records of chunk c (from 0, in order, each once), frames first +
  // c x kChunkFrames on; they stay until Release(c). Throws what a thread
  // met (a file that could not be opened again).
  const std::vector<FrameRecord>& Take(int64_t chunk);
  void Release(int64_t chunk);

 private:
  struct Slot {
    int64_t chunk = -1;  // the chunk it holds once ready
    bool ready = false;
    std::vector<FrameRecord> records;
  };
  void Run(const CDvAviFile& file);
  void Stop();

  const int64_t m_first, m_last, m_chunks;
  const bool m_withDamage;
  std::mutex m_lock;
  std::condition_variable m_room, m_ready;
  std::vector<Slot> m_slots;  // chunk c in slot c % size
  int64_t m_next = 0;         // the next chunk a thread takes up
  int64_t m_released = 0;     // chunks the caller is done with
  bool m_stop = false;
  std::exception_ptr m_failure;
  std::vector<std::thread> m_threads;
};

}  // namespace qel::dvavi

#endif  // DVAVI_FRAME_RECORD_READERS_H
