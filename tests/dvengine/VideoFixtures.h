// VideoFixtures.h - the committed DV streams of the picture tests, one per
// layout: IEC 625/50 4:2:0, 525/60 4:1:1 and SMPTE 314M (DVCPRO25) 625/50
// 4:1:1 at 16:9 (tests/data/make-fixtures.sh made them).
#ifndef QEL_TESTS_DVENGINE_VIDEO_FIXTURES_H
#define QEL_TESTS_DVENGINE_VIDEO_FIXTURES_H

namespace qel::test::video {

struct VideoFixture {
  const char* file;
  bool is625_50;
  bool is420;
};

inline constexpr VideoFixture kVideoFixtures[] = {
    {"pal-420-48k.dv", true, true},
    {"ntsc-411-48k.dv", false, false},
    {"pal-411-169-44k1.dv", true, false},
};

}  // namespace qel::test::video

#endif  // QEL_TESTS_DVENGINE_VIDEO_FIXTURES_H
