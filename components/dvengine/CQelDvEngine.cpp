// Placeholder engine: every decoding operation fails until the codec lands.
#include "DvEngineResults.h"
#include "platform/QelDvEngine.h"

#include <new>

namespace {

class CQelDvEngine final : public IQelDvEngine {
 public:
  uint32_t GetFrameInfo(const uint8_t*, DV_FRAME_INFO*) override { return DVENGINE_E_NOTIMPL; }
  uint32_t DecodeVideo(const uint8_t*, void*, uint32_t*, uint32_t*, uint32_t*, uint32_t) override {
    return DVENGINE_E_NOTIMPL;
  }
  uint32_t GetFrameSampleCount(const uint8_t*, uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t) override {
    return DVENGINE_E_NOTIMPL;
  }
  uint32_t DecodeAudio(const uint8_t*, int16_t*, uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t) override {
    return DVENGINE_E_NOTIMPL;
  }
  uint32_t QueryFrame(const uint8_t*, uint32_t, uint32_t, uint32_t) override { return DVENGINE_E_NOTIMPL; }
  uint32_t GetFrameDifference(uint32_t, const uint8_t*, const uint8_t*, uint32_t*) override {
    return DVENGINE_E_NOTIMPL;
  }
  void Release() override { delete this; }
};

}  // namespace

extern "C" QEL_DVENGINE_API IQelDvEngine* CreateQelDvEngine() { return new (std::nothrow) CQelDvEngine(); }
