// The public headers as a host sees them: the records' real layouts against
// the stand-ins the headers check them by, the decoder's virtual slots, and
// the UTF-8 form of the factory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "support/TempFile.h"

namespace {

// Offset of a member of a real object, measured, not taken with offsetof
// (the records with library classes are not standard-layout).
template <typename Record, typename Member>
std::size_t OffsetIn(const Record& record, const Member& member) {
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&record));
}

TEST(HostInterface, RecordsWithLibraryClassesAreLaidOutAsTheirStandIns) {
  const QEL_MEDIA_INFO media{};
  EXPECT_EQ(OffsetIn(media, media.bitRate), offsetof(qel::layout::MediaInfo, bitRate));
  EXPECT_EQ(OffsetIn(media, media.videoStreams), offsetof(qel::layout::MediaInfo, videoStreams));
  EXPECT_EQ(OffsetIn(media, media.audioStreams), offsetof(qel::layout::MediaInfo, audioStreams));

  const QEL_SCENE_DETECT_INFO scenes{};
  EXPECT_EQ(OffsetIn(scenes, scenes.endFrame), offsetof(qel::layout::SceneDetectInfo, endFrame));
  EXPECT_EQ(OffsetIn(scenes, scenes.sensitivity), offsetof(qel::layout::SceneDetectInfo, sensitivity));
  EXPECT_EQ(OffsetIn(scenes, scenes.sceneList), offsetof(qel::layout::SceneDetectInfo, sceneList));
}

#if defined(__GNUC__)
// The slot of a virtual operation in the GCC and Clang ABI (MinGW's too): a
// pointer to it holds 1 + the slot's byte offset in the virtual table.
template <typename Operation>
std::size_t SlotOf(Operation operation) {
  struct {
    std::uintptr_t slotPlusOne;
    std::ptrdiff_t adjustment;
  } held;
  static_assert(sizeof(Operation) == sizeof(held), "a pointer to a member function is two words");
  std::memcpy(&held, &operation, sizeof held);
  return static_cast<std::size_t>((held.slotPlusOne - 1) / sizeof(void*));
}

// Hosts built against an older header call the slots they know by number: an
// operation that moved would call another. New ones come after the last.
TEST(HostInterface, OperationsKeepTheirSlots) {
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::Release), 0u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::GetVideoFrame), 1u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::GetAudio), 2u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::GetMediaInfo), 3u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::ReleaseMediaInfo), 4u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::GetIndexType), 5u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::GetRawFrame), 6u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::StartSceneDetect), 7u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::StopSceneDetect), 8u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::IsSceneDetecting), 9u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::GetSceneDetectInfo), 10u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::OpenFileHandle), 11u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::CloseFileHandle), 12u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::QueryFirstFrame), 13u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::ReleaseBuffers), 14u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::GetIndexReport), 15u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::GetRecordingFacts), 16u);
  EXPECT_EQ(SlotOf(&CQelDvAviDecode::GetStoredFrame), 17u);
}

// The codec is a DLL of its own behind IQelDvEngine: a decoder built against
// an older header calls its slots by number too.
TEST(HostInterface, CodecOperationsKeepTheirSlots) {
  EXPECT_EQ(SlotOf(&IQelDvEngine::GetFrameInfo), 0u);
  EXPECT_EQ(SlotOf(&IQelDvEngine::DecodeVideo), 1u);
  EXPECT_EQ(SlotOf(&IQelDvEngine::GetFrameSampleCount), 2u);
  EXPECT_EQ(SlotOf(&IQelDvEngine::DecodeAudio), 3u);
  EXPECT_EQ(SlotOf(&IQelDvEngine::QueryFrame), 4u);
  EXPECT_EQ(SlotOf(&IQelDvEngine::GetFrameDifference), 5u);
  EXPECT_EQ(SlotOf(&IQelDvEngine::Release), 6u);
  EXPECT_EQ(SlotOf(&IQelDvEngine::GetFrameFacts), 7u);
  EXPECT_EQ(SlotOf(&IQelDvEngine::GetFrameDamage), 8u);
  EXPECT_EQ(SlotOf(&IQelDvEngine::GetDifBlocks), 9u);
}
#endif

TEST(HostInterface, WidenUtf8TakesEveryCharacterAndRefusesWhatIsNoUtf8) {
  const std::wstring emoji = sizeof(wchar_t) == 2 ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}
                                                  : std::wstring{wchar_t(0x1F600)};
  struct Case {
    const char* what;
    const char* text;
    bool valid;
    std::wstring wide;
  };
  const Case cases[] = {
      {"empty", "", true, L""},
      {"ASCII", "a/b.avi", true, L"a/b.avi"},
      {"two bytes", "\xC3\xA4", true, std::wstring{wchar_t(0xE4)}},
      {"three bytes", "\xE2\x82\xAC", true, std::wstring{wchar_t(0x20AC)}},
      {"four bytes", "\xF0\x9F\x98\x80", true, emoji},
      {"last character", "\xF4\x8F\xBF\xBF", true,
       sizeof(wchar_t) == 2 ? std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)} : std::wstring{wchar_t(0x10FFFF)}},
      {"stray continuation byte", "a\x80", false, L""},
      {"overlong two bytes", "\xC0\xAF", false, L""},
      {"overlong three bytes", "\xE0\x80\xAF", false, L""},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false, L""},
      {"surrogate", "\xED\xA0\x80", false, L""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, L""},
      {"lead byte F5", "\xF5\x80\x80\x80", false, L""},
      {"cut at the end", "ab\xE2\x82", false, L""},
      {"cut by another lead byte", "\xE2\x82\xC3\xA4", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring wide(std::char_traits<char>::length(c.text) + 1, L'?');
    ASSERT_EQ(qel::WidenUtf8(c.text, &wide[0]), c.valid);
    if (c.valid) {
      EXPECT_EQ(std::wstring(wide.c_str()), c.wide);
    }
  }
}

TEST(HostInterface, TheUtf8FactoryOpensAFileWhoseNameIsNotAscii) {
  qel::test::TempDir dir("qel-host");
  ASSERT_TRUE(dir.Ok());
  const std::string folder = dir.Path().u8string() + "/B\xC3\xA4nder \xE2\x82\xAC";
  const std::string name = folder + "/Fr\xC3\xBCh \xF0\x9F\x98\x80.avi";
  std::filesystem::create_directory(std::filesystem::u8path(folder));
  std::filesystem::copy_file(QEL_SAMPLE_AVI, std::filesystem::u8path(name));

  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  CQelDvAviDecode* decoder = nullptr;
  ASSERT_EQ(QelCreateDvAviDecodeUtf8(&decoder, name.c_str(), mode), DVAVI_OK);
  QEL_MEDIA_INFO* info = nullptr;
  ASSERT_EQ(decoder->GetMediaInfo(&info), DVAVI_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->videoStreams[0]->frameCount, 60);
  decoder->ReleaseMediaInfo(info);
  decoder->Release();

  struct Refused {
    const char* what;
    const char* path;
  };
  const std::string missing = folder + "/none.avi";
  const std::string cut = folder + "/\xE2\x82.avi";
  const Refused refused[] = {{"null path", nullptr}, {"no such file", missing.c_str()}, {"no UTF-8", cut.c_str()}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    CQelDvAviDecode* none = reinterpret_cast<CQelDvAviDecode*>(0x1);  // must become null
    EXPECT_EQ(QelCreateDvAviDecodeUtf8(&none, r.path, mode), DVAVI_E_OPEN);
    EXPECT_EQ(none, nullptr);
  }
}

}  // namespace
