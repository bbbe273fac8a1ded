#include "QelDvEngine.h"
#include "rawdv/RawDvStream.h"

#include <algorithm>

namespace qel::rawdv {
namespace {

constexpr uint32_t kDifBlockSize = 80;
constexpr uint8_t kSectionHeader = 0;
constexpr uint8_t kSectionSubcode = 1;

// DIF block ID (IEC 61834-2): ID0 b7..5 section type, ID1 b7..4 sequence
// number, ID2 the block number.
bool HasBlockId(const uint8_t* block, uint8_t section) {
  return (block[0] >> 5) == section && (block[1] >> 4) == 0 && block[2] == 0;
}

}  // namespace

bool ProbeRawDv(avi::IAviByteSource& source, RAW_DV_LAYOUT* layout) {
  *layout = RAW_DV_LAYOUT{};
  uint8_t first[2 * kDifBlockSize];
  if (!ReadExactly(source, 0, first, sizeof first)) return false;
  if (!HasBlockId(first, kSectionHeader) || !HasBlockId(first + kDifBlockSize, kSectionSubcode)) return false;
  // Header block byte 3, DSF (b7): 0 ten DIF sequences (525/60), 1 twelve.
  const uint32_t frameSize = (first[3] & 0x80) ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525;
  const uint64_t frames = std::min<uint64_t>(source.Size() / frameSize, UINT32_MAX);
  if (frames == 0) return false;
  layout->frameSize = frameSize;
  layout->frameCount = static_cast<uint32_t>(frames);
  return true;
}

}  // namespace qel::rawdv
