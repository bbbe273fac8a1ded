/*
 * Reads one transfer on a thread of its own and describes each frame, so the merge finds its key
 * and damage count ready. The reader fills m_ready under m_lock; Fill moves frames from there into
 * the window, which the reader never touches, and Take hands them out from its front. A frame
 * returns to a shared pool when its last holder lets go. The functions at the top compare keys and
 * judge single blocks.
 */
#include "merge/MergeInput.h"

#include "console/Failure.h"
#include "library/FrameFacts.h"

namespace qel::dvavi {

bool IsSameTapeFrame(const TapeKey& a, const TapeKey& b) {
  // A missing date matches any date, so the relation is not transitive: an undated copy at time
  // code 100 equals two copies at 100 whose dates differ.
  return a.keyed && b.keyed && a.timecode == b.timecode && (!a.dated || !b.dated || a.recorded == b.recorded);
}

bool IsEarlierByKey(const TapeKey& a, const TapeKey& b) {
  // Recorded 500 with time code 900 comes before recorded 600 with time code 10.
  if (a.dated && b.dated && a.recorded != b.recorded) return a.recorded < b.recorded;
  return a.timecode < b.timecode;
}

bool IsIntactBlock(const DV_DIF_BLOCK& b) {
  if (!(b.state & DVBLOCK_IN_PLACE)) return false;
  switch (b.section) {
    case DVBLOCK_VIDEO: return (b.state & (DVBLOCK_FLAGGED | DVBLOCK_REPLACED | DVBLOCK_UNDECODABLE)) == 0;
    case DVBLOCK_AUDIO: return (b.state & DVBLOCK_AUDIO_ERRORS) == 0;
    default: return (b.state & DVBLOCK_PACK_ERRORS) == 0;
  }
}

const DV_DIF_BLOCKS& InputFrame::DecodedBlocks(IQelDvEngine* codec) {
  if (!decodedKnown) {
    decodedKnown = true;
    // Starting from the plain record leaves a frame that is not DV with its empty one.
    decoded = blocks;
    if (dv) {
      (void)codec->GetDifBlocks(bytes.data(), static_cast<uint32_t>(bytes.size()), DVBLOCKS_DECODE_VIDEO, &decoded,
                                sizeof decoded);
    }
  }
  return decoded;
}

CMergeInput::CMergeInput(size_t index, const std::string& utf8Path)
    : m_index(index), m_file(utf8Path), m_codec(CreateQelDvEngine()) {
  if (!m_codec) throw Failure("cannot create the DV codec");
}

CMergeInput::~CMergeInput() {
  {
    // Set under the lock, so the reader cannot test the condition, miss the change and then sleep
    // through the notification.
    std::lock_guard<std::mutex> hold(m_lock);
    m_stop = true;
  }
  m_roomOrStop.notify_all();
  if (m_reader.joinable()) m_reader.join();
  // The frames held here go back to the pool, which outlives them.
  m_ready.clear();
  m_window.clear();
}

void CMergeInput::Read() {
  try {
    for (int64_t number = 0; number < m_file.FrameCount(); ++number) {
      {
        // Once full, on again at half: a wake-up reads a run of frames.
        std::unique_lock<std::mutex> hold(m_lock);
        // With kReadAhead at 16 the reader pauses at 16 frames and resumes at 8.
        if (m_ready.size() >= kReadAhead)
          m_roomOrStop.wait(hold, [this] { return m_stop || m_ready.size() <= kReadAhead / 2; });
        if (m_stop) return;
      }
      // Read without the lock, so Fill can take finished frames meanwhile.
      FramePtr f = ReadFrame(number);
      std::lock_guard<std::mutex> hold(m_lock);
      if (f) {
        ++m_read;
        m_ready.push_back(std::move(f));
      } else {
        ++m_unreadable;
      }
      m_readyOrEnded.notify_one();
    }
  } catch (...) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_fault = std::current_exception();
  }
  std::lock_guard<std::mutex> hold(m_lock);
  m_ended = true;
  m_readyOrEnded.notify_one();
}

void CMergeInput::Fill(size_t frames) {
  if (m_window.size() >= frames) return;
  if (!m_reader.joinable() && !m_ended) m_reader = std::thread([this] { Read(); });
  std::unique_lock<std::mutex> hold(m_lock);
  while (m_window.size() < frames) {
    m_readyOrEnded.wait(hold, [this] { return m_ended || !m_ready.empty(); });
    if (m_ready.empty()) {
      // Rethrown only once m_ready is empty, so frames read before the failure still come out
      // first.
      if (m_fault) std::rethrow_exception(m_fault);
      return;
    }
    m_window.push_back(std::move(m_ready.front()));
    m_ready.pop_front();
    // Frames leave one at a time under the lock, so the count cannot skip the half mark; removing
    // several at once could leave the reader asleep.
    if (m_ready.size() == kReadAhead / 2) m_roomOrStop.notify_one();
  }
}

FramePtr CMergeInput::Take() {
  // The window must not be empty.
  FramePtr f = std::move(m_window.front());
  m_window.pop_front();
  return f;
}

int64_t CMergeInput::FramesRead() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_read;
}

int64_t CMergeInput::Unreadable() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_unreadable;
}

FramePtr CMergeInput::NewFrame() {
  std::unique_ptr<InputFrame> f;
  {
    std::lock_guard<std::mutex> hold(m_pool->lock);
    if (!m_pool->free.empty()) {
      f = std::move(m_pool->free.back());
      m_pool->free.pop_back();
    }
  }
  if (!f) f = std::make_unique<InputFrame>();
  f->decodedKnown = false;
  f->key = TapeKey{};
  // The deleter shares ownership of the pool, so a frame may outlive its CMergeInput.
  std::shared_ptr<FramePool> pool = m_pool;
  return FramePtr(f.release(), [pool](InputFrame* done) {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->free.emplace_back(done);
  });
}

FramePtr CMergeInput::ReadFrame(int64_t number) {
  FramePtr f = NewFrame();
  f->input = m_index;
  f->number = number;
  f->bytes.resize(m_file.StoredFrameSize());
  if (m_file.Decoder().GetRawFrame(number, f->bytes.data()) != DVAVI_OK) return nullptr;
  const uint32_t size = static_cast<uint32_t>(f->bytes.size());
  f->dv = m_codec->GetFrameFacts(f->bytes.data(), size, &f->facts, sizeof f->facts) == DVENGINE_OK &&
          m_codec->GetDifBlocks(f->bytes.data(), size, 0, &f->blocks, sizeof f->blocks) == DVENGINE_OK;
  if (!f->dv) {
    // A pooled frame still carries its former record; clearing it also makes the damage loop below
    // run zero times.
    f->blocks = DV_DIF_BLOCKS{};
    f->blocks.size = sizeof f->blocks;
  }
  const DV_FRAME_FACTS& facts = f->facts;
  if (f->dv && (facts.present & DVFACTS_TIMECODE)) {
    f->key.keyed = true;
    f->key.timecode = TimecodeFrameNumber(facts.timecode, m_file.Is625_50());
    if ((facts.present & DVFACTS_RECORDING_TIME) && !IsImpossibleRecordingTime(facts.recorded, -1)) {
      f->key.dated = true;
      f->key.recorded = RecordingSeconds(facts.recorded);
    }
  }
  // A frame that is not DV counts as wholly damaged: 120000 bytes would give 1500 blocks of 80.
  f->damagedBlocks = f->dv ? 0 : DvStoredFrameSize(m_file.Is625_50()) / 80;
  for (uint32_t i = 0; i < f->blocks.blocks; ++i) f->damagedBlocks += !IsIntactBlock(f->blocks.block[i]);
  return f;
}

}  // namespace qel::dvavi
