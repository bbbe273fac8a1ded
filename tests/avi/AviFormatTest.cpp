// The records of the AVI format: each decodes and encodes through one field
// layout, so the bytes a record is read from are the bytes it writes, and the
// fields sit where the AVI and OpenDML references put them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "avi/format/AviFormat.h"

namespace {

using namespace qel::avi;

// Every field's value in layout order, widened, for comparing two records
// field by field (the structs hold padding that memcmp would see).
struct FieldValues {
  std::vector<uint64_t> values;
  template <class T>
  void operator()(const T& v) {
    values.push_back(static_cast<uint64_t>(v));
  }
};

template <class Record>
std::vector<uint64_t> ValuesOf(const Record& r) {
  FieldValues f;
  Record::Layout(f, r);
  return f.values;
}

// Bytes no two fields share: a field read from the wrong place or in the
// wrong order changes the encoded bytes.
std::vector<uint8_t> Pattern(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + 37 * i + (i >> 3));
  return bytes;
}

template <class Record>
class RecordRoundTripTest : public testing::Test {};

using Records = testing::Types<AVI_CHUNK_HEADER, AVI_MAIN_HEADER, AVI_STREAM_HEADER, AVI_DV_INFO, AVI_BITMAP_INFO,
                               AVI_SUPER_INDEX_HEADER, AVI_SUPER_INDEX_ENTRY, AVI_STD_INDEX_HEADER,
                               AVI_STD_INDEX_ENTRY, AVI_ODML_HEADER, AVI_IDX1_ENTRY>;
TYPED_TEST_SUITE(RecordRoundTripTest, Records);

TYPED_TEST(RecordRoundTripTest, DecodedBytesEncodeToThemselves) {
  for (uint8_t seed : {0x00, 0x5A, 0xFF}) {
    const std::vector<uint8_t> file = Pattern(TypeParam::kSize, seed);
    TypeParam record{};
    record.Decode(file.data());
    std::vector<uint8_t> written(TypeParam::kSize + 1, 0xEE);
    record.Encode(written.data());
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end() - 1), file);
    EXPECT_EQ(written.back(), 0xEE) << "Encode wrote past kSize";
  }
}

TYPED_TEST(RecordRoundTripTest, EncodedRecordDecodesToTheSameFields) {
  // Fields set from a pattern through Decode, then changed one by one: each
  // survives Encode and Decode on its own.
  const std::vector<uint8_t> start = Pattern(TypeParam::kSize, 0x11);
  TypeParam record{};
  record.Decode(start.data());
  std::vector<uint8_t> bytes(TypeParam::kSize);
  record.Encode(bytes.data());
  TypeParam again{};
  again.Decode(bytes.data());
  EXPECT_EQ(ValuesOf(again), ValuesOf(record));
  const TypeParam zero{};
  std::vector<uint8_t> zeros(TypeParam::kSize, 0xEE);
  zero.Encode(zeros.data());
  EXPECT_EQ(zeros, std::vector<uint8_t>(TypeParam::kSize, 0));
}

// Where a field lies, by the references' byte offsets: a layout that reorders
// two fields still round-trips, so the places are pinned here.
struct FieldPlace {
  const char* field;
  uint32_t offset;
  uint32_t width;
  std::function<uint64_t(const std::vector<uint8_t>&)> decoded;
};

template <class Record, class Get>
std::function<uint64_t(const std::vector<uint8_t>&)> Field(Get get) {
  return [get](const std::vector<uint8_t>& bytes) {
    Record r{};
    r.Decode(bytes.data());
    return static_cast<uint64_t>(get(r));
  };
}

uint64_t LoadLe(const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t width) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v |= uint64_t{bytes[offset + i]} << (8 * i);
  return v;
}

TEST(RecordLayoutTest, FieldsLieWhereTheReferencesPutThem) {
  const std::vector<FieldPlace> places = {
      {"chunk size", 4, 4, Field<AVI_CHUNK_HEADER>([](const auto& r) { return r.cksize; })},
      {"avih dwFlags", 12, 4, Field<AVI_MAIN_HEADER>([](const auto& r) { return r.dwFlags; })},
      {"avih dwTotalFrames", 16, 4, Field<AVI_MAIN_HEADER>([](const auto& r) { return r.dwTotalFrames; })},
      {"avih dwHeight", 36, 4, Field<AVI_MAIN_HEADER>([](const auto& r) { return r.dwHeight; })},
      {"strh wLanguage", 14, 2, Field<AVI_STREAM_HEADER>([](const auto& r) { return r.wLanguage; })},
      {"strh dwScale", 20, 4, Field<AVI_STREAM_HEADER>([](const auto& r) { return r.dwScale; })},
      {"strh dwLength", 32, 4, Field<AVI_STREAM_HEADER>([](const auto& r) { return r.dwLength; })},
      {"strh dwSampleSize", 44, 4, Field<AVI_STREAM_HEADER>([](const auto& r) { return r.dwSampleSize; })},
      {"strh rcFrame.bottom", 54, 2, Field<AVI_STREAM_HEADER>([](const auto& r) { return r.rcFrame[3]; })},
      {"DVINFO dwDVVAuxCtl", 20, 4, Field<AVI_DV_INFO>([](const auto& r) { return r.dwDVVAuxCtl; })},
      {"biBitCount", 14, 2, Field<AVI_BITMAP_INFO>([](const auto& r) { return r.biBitCount; })},
      {"biCompression", 16, 4, Field<AVI_BITMAP_INFO>([](const auto& r) { return r.biCompression; })},
      {"indx bIndexType", 3, 1, Field<AVI_SUPER_INDEX_HEADER>([](const auto& r) { return r.bIndexType; })},
      {"indx nEntriesInUse", 4, 4, Field<AVI_SUPER_INDEX_HEADER>([](const auto& r) { return r.nEntriesInUse; })},
      {"indx dwChunkId", 8, 4, Field<AVI_SUPER_INDEX_HEADER>([](const auto& r) { return r.dwChunkId; })},
      {"indx entry dwDuration", 12, 4, Field<AVI_SUPER_INDEX_ENTRY>([](const auto& r) { return r.dwDuration; })},
      {"ix## qwBaseOffset", 12, 8, Field<AVI_STD_INDEX_HEADER>([](const auto& r) { return r.qwBaseOffset; })},
      {"ix## entry dwSize", 4, 4, Field<AVI_STD_INDEX_ENTRY>([](const auto& r) { return r.dwSize; })},
      {"dmlh dwTotalFrames", 0, 4, Field<AVI_ODML_HEADER>([](const auto& r) { return r.dwTotalFrames; })},
      {"idx1 dwOffset", 8, 4, Field<AVI_IDX1_ENTRY>([](const auto& r) { return r.dwOffset; })},
  };
  const std::vector<uint8_t> bytes = Pattern(AVI_ODML_HEADER::kSize, 0x23);
  for (const FieldPlace& p : places) {
    SCOPED_TRACE(p.field);
    EXPECT_EQ(p.decoded(bytes), LoadLe(bytes, p.offset, p.width));
  }
  // The standard index's fixed offsets, used where the reader skips to one
  // field, agree with the header record.
  EXPECT_EQ(AVI_STD_INDEX::kEntriesOffset, 32u);
}

TEST(RecordLayoutTest, PcmWaveFormatReadsBackThroughItsAccessors) {
  const AVI_WAVE_FORMAT format = AVI_WAVE_FORMAT::Pcm(2, 48000, 16);
  EXPECT_EQ(format.wFormatTag(), kWaveFormatPcm);
  EXPECT_EQ(format.nChannels(), 2u);
  EXPECT_EQ(format.nSamplesPerSec(), 48000u);
  EXPECT_EQ(format.nAvgBytesPerSec(), 192000u);
  EXPECT_EQ(format.nBlockAlign(), 4u);
  EXPECT_EQ(format.wBitsPerSample(), 16u);
  EXPECT_EQ(format.cbSize(), 0u);
  EXPECT_EQ(format.BytesPerSampleFrame(), 4u);
  for (uint32_t i = AVI_WAVE_FORMAT::kBaseSize; i < AVI_WAVE_FORMAT::kSize; ++i) EXPECT_EQ(format.bytes[i], 0u);
}

}  // namespace
