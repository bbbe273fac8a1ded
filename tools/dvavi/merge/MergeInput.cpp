#include "merge/MergeInput.h"

#include "library/FrameFacts.h"

namespace qel::dvavi {

bool IsSameTapeFrame(const TapeKey& a, const TapeKey& b) {
  return a.keyed && b.keyed && a.timecode == b.timecode && (!a.dated || !b.dated || a.recorded == b.recorded);
}

bool IsEarlierByKey(const TapeKey& a, const TapeKey& b) {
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
    decoded = blocks;
    if (dv) {
      (void)codec->GetDifBlocks(bytes.data(), static_cast<uint32_t>(bytes.size()), DVBLOCKS_DECODE_VIDEO, &decoded,
                                sizeof decoded);
    }
  }
  return decoded;
}

CMergeInput::CMergeInput(size_t index, const std::string& utf8Path, IQelDvEngine* codec)
    : m_index(index), m_file(utf8Path), m_codec(codec) {}

void CMergeInput::Fill(size_t frames) {
  while (m_window.size() < frames && m_next < m_file.FrameCount()) {
    FramePtr f = ReadFrame(m_next++);
    if (f) m_window.push_back(std::move(f));
  }
}

FramePtr CMergeInput::Take() {
  FramePtr f = std::move(m_window.front());
  m_window.pop_front();
  return f;
}

FramePtr CMergeInput::NewFrame() {
  std::unique_ptr<InputFrame> f;
  if (m_pool->free.empty()) {
    f = std::make_unique<InputFrame>();
  } else {
    f = std::move(m_pool->free.back());
    m_pool->free.pop_back();
  }
  f->decodedKnown = false;
  f->key = TapeKey{};
  std::shared_ptr<FramePool> pool = m_pool;
  return FramePtr(f.release(), [pool](InputFrame* done) { pool->free.emplace_back(done); });
}

FramePtr CMergeInput::ReadFrame(int64_t number) {
  FramePtr f = NewFrame();
  f->input = m_index;
  f->number = number;
  f->bytes.resize(m_file.StoredFrameSize());
  if (m_file.Decoder().GetRawFrame(number, f->bytes.data()) != DVAVI_OK) {
    ++m_unreadable;
    return nullptr;
  }
  ++m_read;
  const uint32_t size = static_cast<uint32_t>(f->bytes.size());
  f->dv = m_codec->GetFrameFacts(f->bytes.data(), size, &f->facts, sizeof f->facts) == DVENGINE_OK &&
          m_codec->GetDifBlocks(f->bytes.data(), size, 0, &f->blocks, sizeof f->blocks) == DVENGINE_OK;
  if (!f->dv) {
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
  f->damagedBlocks = f->dv ? 0 : DvStoredFrameSize(m_file.Is625_50()) / 80;
  for (uint32_t i = 0; i < f->blocks.blocks; ++i) f->damagedBlocks += !IsIntactBlock(f->blocks.block[i]);
  return f;
}

}  // namespace qel::dvavi
