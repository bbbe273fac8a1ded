// A host that knows the library only by its file name: it loads it at run
// time, finds the factory by its plain name and opens files through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "QelDvAviDecode.h"
#include "LoadedLibrary.h"

namespace {

using qel::test::Factory;
using qel::test::LoadedLibrary;

// Turns each char into one wchar_t without decoding, so it is right only for ASCII paths; a
// two-byte UTF-8 character would become two wide ones.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(HostLoad, FindsTheFactoryByItsPlainName) {
  LoadedLibrary library;
  // Stops here on a failed load, since factory() hands the handle to the symbol lookup without
  // checking it.
  ASSERT_TRUE(library.loaded());
  EXPECT_NE(library.factory(), nullptr);
}

TEST(HostLoad, RefusedOpensLeaveNoObject) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded());
  Factory create = library.factory();
  ASSERT_NE(create, nullptr);

  struct Case {
    const char* what;
    unsigned char modeByte;
    std::wstring path;
  };
  const std::wstring missing = Widen(QEL_TEST_BINARY_DIR "/no-such-dir/no-such-file.avi");
  // This file exists, and mode byte 0 gets DVAVI_E_READ for it in the next test, so DVAVI_E_OPEN
  // here comes from mode byte 1 alone.
  const std::wstring existing = Widen(QEL_TEST_DATA_DIR "/README.md");
  const Case cases[] = {
      {"mode byte 1 refuses even an existing file", 1, existing},
      {"mode byte 1 refuses a missing file", 1, missing},
      {"a path that does not exist", 0, missing},
      {"a path that does not exist, other mode byte", 2, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A named variable, because the factory takes the mode by non-const reference and a temporary
    // would not bind.
    QEL_OPEN_MODE mode = {c.modeByte, {0, 0, 0}};
    CQelDvAviDecode* decoder = reinterpret_cast<CQelDvAviDecode*>(0x1);  // must become null
    EXPECT_EQ(create(&decoder, c.path.c_str(), mode), DVAVI_E_OPEN);
    EXPECT_EQ(decoder, nullptr);
  }
}

TEST(HostLoad, AFileThatIsNoAviIsAReadFailure) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded());
  Factory create = library.factory();
  ASSERT_NE(create, nullptr);
  const std::wstring path = Widen(QEL_TEST_DATA_DIR "/README.md");
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  CQelDvAviDecode* decoder = reinterpret_cast<CQelDvAviDecode*>(0x1);
  // The path opens but its content is refused, hence a different code from the DVAVI_E_OPEN of a
  // missing file.
  EXPECT_EQ(create(&decoder, path.c_str(), mode), DVAVI_E_READ);
  EXPECT_EQ(decoder, nullptr);
}

}  // namespace
