// The one parser of places on the tape: frame numbers, times and time codes
// as dvavi's FRAME and range options take them, and what it refuses.
#include "commands/FrameSelection.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::dvavi {
namespace {

using Kind = FramePlace::Kind;

// The table pairs each accepted spelling with the kind and value it must give. The marks in the
// text outrank the caller's setting: 01:02.500 is a time even where bare numbers are frames, and
// 00:00:02:17 is a time code even where they are seconds.
TEST(FramePlace, ReadsFrameNumbersTimesAndTimeCodes) {
  struct Case {
    const char* text;
    // Decides only how a number with no mark is read: 12 under Frame is frame 12, 0.5 under
    // Seconds is half a second.
    BareNumber bare;
    Kind kind;
    double value;  // the frame number or the seconds
    // Compared for time codes alone, the other rows just fill them with zeros. A semicolon before
    // the frames gives drop 1, a colon 0.
    int h, m, s, f, drop;  // a time code's fields
  } cases[] = {
      {"0", BareNumber::Frame, Kind::Frame, 0, 0, 0, 0, 0, 0},
      {"12", BareNumber::Frame, Kind::Frame, 12, 0, 0, 0, 0, 0},
      // Leading zeros are decimal (the old reader took 010 as octal 8).
      {"010", BareNumber::Frame, Kind::Frame, 10, 0, 0, 0, 0, 0},
      {"12.5s", BareNumber::Frame, Kind::Time, 12.5, 0, 0, 0, 0, 0},
      {"3s", BareNumber::Frame, Kind::Time, 3, 0, 0, 0, 0, 0},
      {"0.5", BareNumber::Seconds, Kind::Time, 0.5, 0, 0, 0, 0, 0},
      {"10000000000", BareNumber::Seconds, Kind::Time, 1e10, 0, 0, 0, 0, 0},
      {"01:02.500", BareNumber::Frame, Kind::Time, 62.5, 0, 0, 0, 0, 0},
      {"1:02", BareNumber::Seconds, Kind::Time, 62, 0, 0, 0, 0, 0},
      {"90:00", BareNumber::Frame, Kind::Time, 5400, 0, 0, 0, 0, 0},
      {"1:01:02.500", BareNumber::Frame, Kind::Time, 3662.5, 0, 0, 0, 0, 0},
      {"0:00:00.000000001", BareNumber::Frame, Kind::Time, 1e-9, 0, 0, 0, 0, 0},
      {"00:00:02;17", BareNumber::Frame, Kind::Timecode, 0, 0, 0, 2, 17, 1},
      {"00:00:02:17", BareNumber::Seconds, Kind::Timecode, 0, 0, 0, 2, 17, 0},
      {"23:59:59:29", BareNumber::Frame, Kind::Timecode, 0, 23, 59, 59, 29, 0},
      {"1:2:3:4", BareNumber::Frame, Kind::Timecode, 0, 1, 2, 3, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh place for each case, so that nothing parsed from an earlier row can satisfy a later
    // one.
    FramePlace place;
    std::string why;
    // A refused spelling ends the test here, since the checks below would read a place that was
    // never parsed.
    ASSERT_TRUE(ParseFramePlace(c.text, c.bare, &place, &why)) << why;
    EXPECT_EQ(c.kind, place.kind);
    if (c.kind == Kind::Frame) {
      // The cast is exact for the small frame numbers of this table; the 18-digit one would be
      // rounded in a double, so it is checked apart as an integer.
      EXPECT_EQ(static_cast<int64_t>(c.value), place.frame);
    } else if (c.kind == Kind::Time) {
      // Colon fields add up to seconds: 1:01:02.500 is 3600 + 60 + 2.5 = 3662.5. The comparison
      // allows only a few units in the last place, so 1e-9 cannot pass as zero.
      EXPECT_DOUBLE_EQ(c.value, place.seconds);
    } else {
      EXPECT_EQ(c.h, place.timecode.hours);
      EXPECT_EQ(c.m, place.timecode.minutes);
      EXPECT_EQ(c.s, place.timecode.seconds);
      EXPECT_EQ(c.f, place.timecode.frames);
      EXPECT_EQ(c.drop, place.timecode.dropFrame);
    }
  }
  // The largest frame number taken, exact.
  FramePlace largest;
  std::string why;
  // Eighteen nines fit an int64_t, whose largest value has 19 digits. One more,
  // 1000000000000000000, is refused in the next test.
  ASSERT_TRUE(ParseFramePlace("999999999999999999", BareNumber::Frame, &largest, &why)) << why;
  EXPECT_EQ(int64_t{999999999999999999}, largest.frame);
}

TEST(FramePlace, RefusesWhatNamesNoPlaceAndSaysWhy) {
  // Far too long for any integer type. With .5 added it must be refused for not being whole, not
  // for its digits.
  const std::string longNumber(300, '7');
  struct Case {
    // Owns its text, unlike the table above, because one row is joined at run time from longNumber
    // and a suffix.
    std::string text;
    BareNumber bare;
    // A fragment of the message is enough, so several rows give only its beginning.
    const char* reason;
  } cases[] = {
      {"", BareNumber::Frame, "not a frame number"},
      {"-3", BareNumber::Frame, "not a frame number"},
      {"+3", BareNumber::Frame, "not a frame number"},
      {"0x10", BareNumber::Frame, "not a frame number"},
      {"12e3", BareNumber::Frame, "not a frame number"},
      {"1.5", BareNumber::Frame, "a frame number is whole; a time in seconds is written with an s (12.5s)"},
      {"1000000000000000000", BareNumber::Frame, "a frame number has at most 18 digits"},
      {longNumber, BareNumber::Frame, "a frame number has at most 18 digits"},
      {longNumber + ".5", BareNumber::Frame, "a frame number is whole"},
      {"nan", BareNumber::Seconds, "not a number of seconds from 0 to 10000000000"},
      {"inf", BareNumber::Seconds, "not a number of seconds"},
      {"1e300", BareNumber::Seconds, "not a number of seconds"},
      {"-0.5", BareNumber::Seconds, "not a number of seconds"},
      {"10000000000.5", BareNumber::Seconds, "not a number of seconds"},
      {".5", BareNumber::Seconds, "not a number of seconds"},
      {"5.", BareNumber::Seconds, "not a number of seconds"},
      {"0.0000000001", BareNumber::Seconds, "not a number of seconds"},
      {"99999999999s", BareNumber::Frame, "seconds are written 12.5s, from 0 to 10000000000"},
      {"s", BareNumber::Frame, "seconds are written 12.5s"},
      {"00:61.0", BareNumber::Frame, "a time's seconds run from 00 to 59"},
      {"1:60:00", BareNumber::Frame, "a time's minutes run from 00 to 59"},
      {"1:2.3.4", BareNumber::Frame, "a time is written 12.5s, 01:02.500 or 1:01:02.500"},
      {"1:", BareNumber::Frame, "a time is written"},
      {"00;02.5", BareNumber::Frame, "';' is written only before the frames"},
      {"00:00:02:30", BareNumber::Frame, "a time code's frames run from 00 to 29 (00 to 24 at 625/50)"},
      {"24:00:00:00", BareNumber::Frame, "a time code's hours run from 00 to 23"},
      {"00:60:00:00", BareNumber::Frame, "minutes and seconds from 00 to 59"},
      {"00;00;02;17", BareNumber::Frame, "a time code is written 00:00:02:17, or 00:00:02;17 for drop-frame"},
      {"000:00:02:17", BareNumber::Frame, "four fields of two digits"},
      {"00:00:02.5:17", BareNumber::Frame, "four fields of two digits"},
      {"1:2:3:4:5", BareNumber::Frame, "not a time"},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters to keep the 300-digit rows from flooding a failure's trace.
    SCOPED_TRACE(c.text.substr(0, 40));
    FramePlace place;
    std::string why;
    EXPECT_FALSE(ParseFramePlace(c.text, c.bare, &place, &why));
    EXPECT_NE(std::string::npos, why.find(c.reason)) << why;
    // A long argument is named by its start and its length, not repeated.
    EXPECT_LT(why.size(), 200u) << why;
  }
  FramePlace place;
  std::string why;
  // The size limit in the loop would also pass a message that left the length out, so the count is
  // checked here.
  ASSERT_FALSE(ParseFramePlace(longNumber, BareNumber::Frame, &place, &why));
  EXPECT_NE(std::string::npos, why.find("(300 characters)")) << why;
}

TEST(FramePlace, TimecodeWordsShowTheDropFrameMark) {
  // Zeroed first, so the drop-frame flag is known to be off for the first expectation.
  DV_TIMECODE t{};
  // Four different single digits show both a swapped field and a missing leading zero.
  t.hours = 1, t.minutes = 2, t.seconds = 3, t.frames = 4;
  EXPECT_EQ("01:02:03:04", TimecodeWords(t));
  t.dropFrame = 1;
  EXPECT_EQ("01:02:03;04", TimecodeWords(t));
}

}  // namespace
}  // namespace qel::dvavi
