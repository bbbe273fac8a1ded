#include "library/FrameRecordReaders.h"

#include <algorithm>

namespace qel::dvavi {
namespace {

// Chunks read ahead of the caller per thread: enough that a thread seldom
// waits for the caller to take the chunks before its own.
constexpr size_t kSlotsPerThread = 4;

}  // namespace

CFrameRecordReaders::CFrameRecordReaders(const CDvAviFile& file, int64_t first, int64_t last, bool withDamage,
                                         size_t threads)
    : m_first(first), m_last(last), m_chunks(last < first ? 0 : (last - first) / kChunkFrames + 1),
      m_withDamage(withDamage) {
  threads = std::max<size_t>(1, std::min<size_t>(threads, static_cast<size_t>(std::max<int64_t>(m_chunks, 1))));
  m_slots.resize(threads * kSlotsPerThread);
  try {
    for (size_t t = 0; t < threads; ++t) m_threads.emplace_back([this, &file] { Run(file); });
  } catch (...) {
    Stop();
    throw;
  }
}

CFrameRecordReaders::~CFrameRecordReaders() { Stop(); }

void CFrameRecordReaders::Stop() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stop = true;
  }
  m_room.notify_all();
  for (std::thread& t : m_threads) {
    if (t.joinable()) t.join();
  }
}

void CFrameRecordReaders::Run(const CDvAviFile& file) {
  try {
    // Opened here, so the threads open their copies at once (a long file's
    // index takes a while to read). A capture still being written holds
    // more frames by now; only those of the first opening are read.
    const std::unique_ptr<CDvAviFile> own = file.OpenAgain(true);
    CFrameFacts reader(*own, m_withDamage);
    for (;;) {
      int64_t chunk = 0;
      {
        std::unique_lock<std::mutex> hold(m_lock);
        m_room.wait(hold, [this] {
          return m_stop || m_next >= m_chunks || m_next < m_released + static_cast<int64_t>(m_slots.size());
        });
        if (m_stop || m_next >= m_chunks) return;
        chunk = m_next++;
      }
      // The slot is this thread's alone until it is marked ready: the
      // caller released the chunk that held it before.
      Slot& slot = m_slots[static_cast<size_t>(chunk) % m_slots.size()];
      const int64_t from = m_first + chunk * kChunkFrames;
      const int64_t to = std::min(from + kChunkFrames - 1, m_last);
      slot.records.resize(static_cast<size_t>(to - from + 1));
      for (int64_t f = from; f <= to; ++f) slot.records[static_cast<size_t>(f - from)] = reader.Read(f);
      {
        std::lock_guard<std::mutex> hold(m_lock);
        slot.chunk = chunk;
        slot.ready = true;
      }
      m_ready.notify_all();
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (!m_failure) m_failure = std::current_exception();
      m_stop = true;
    }
    m_ready.notify_all();
    m_room.notify_all();
  }
}

const std::vector<FrameRecord>& CFrameRecordReaders::Take(int64_t chunk) {
  Slot& slot = m_slots[static_cast<size_t>(chunk) % m_slots.size()];
  std::unique_lock<std::mutex> hold(m_lock);
  m_ready.wait(hold, [&] { return (slot.ready && slot.chunk == chunk) || m_failure; });
  if (m_failure) std::rethrow_exception(m_failure);
  return slot.records;
}

void CFrameRecordReaders::Release(int64_t chunk) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_slots[static_cast<size_t>(chunk) % m_slots.size()].ready = false;
    m_released = chunk + 1;
  }
  m_room.notify_all();
}

}  // namespace qel::dvavi
