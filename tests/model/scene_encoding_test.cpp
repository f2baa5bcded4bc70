// Scene files as Windows tools write them: UTF-8 with a byte-order mark,
// UTF-16 either way round (Windows PowerShell 5.1 writes little-endian with
// CRLF), and what is refused with its reason.
#include "emulator/model/scene_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "emulator/model/scene.h"

namespace {

using zel::emulator::parseScene;
using zel::emulator::sceneText;

// Each character of an ASCII text as one UTF-16 code unit.
std::string utf16(const std::string& ascii, bool bigEndian) {
  // The byte-order mark goes first and tells the two orders apart: FE FF for big-endian, FF FE for
  // little-endian.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    // The braces build a two-character string that keeps its zero byte; a literal with a zero in
    // it would end there. 'x' (0x78) becomes 00 78 big-endian and 78 00 little-endian. The zero
    // high byte is right for ASCII only.
    bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return bytes;
}

// The CRLF endings must come out of decoding unchanged, since the whole text is compared. Keep it
// ASCII, as utf16() handles nothing else.
const std::string kScene = "# patches\r\nxyz 41.24,21.26,1.93\r\nambient 7\r\n";

struct Decoded {
  // Becomes the test's name suffix, so letters, digits and underscores only, and unique within the
  // suite.
  const char* name;
  std::string bytes;
  std::string text;
};

class SceneTextTest : public ::testing::TestWithParam<Decoded> {};

TEST_P(SceneTextTest, GivesTheUtf8TextWithoutAMark) {
  const auto decoded = sceneText(GetParam().bytes);
  ASSERT_TRUE(decoded.text) << decoded.error;
  EXPECT_EQ(*decoded.text, GetParam().text);
}

// The length 8 is explicit because the bytes hold zeros. Little-endian, E9 00 is 00E9, and 3D D8
// 00 DE is the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Empty input must give an
// empty text, not an error.
INSTANTIATE_TEST_SUITE_P(Encodings, SceneTextTest,
                         ::testing::Values(Decoded{"plain", kScene, kScene},
                                           Decoded{"utf8_mark", "\xEF\xBB\xBF" + kScene, kScene},
                                           Decoded{"utf16_little", utf16(kScene, false), kScene},
                                           Decoded{"utf16_big", utf16(kScene, true), kScene},
                                           // U+00E9 and U+1F600 (a surrogate pair) in a comment.
                                           Decoded{"utf16_beyond_ascii",
                                                   std::string("\xFF\xFE\xE9\x00\x3D\xD8\x00\xDE", 8),
                                                   "\xC3\xA9\xF0\x9F\x98\x80"},
                                           Decoded{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refused {
  const char* name;
  std::string bytes;
  // A fragment the error must contain, so the wording around it may change.
  const char* why;
};

class SceneTextRefusal : public ::testing::TestWithParam<Refused> {};

TEST_P(SceneTextRefusal, SaysWhy) {
  const auto decoded = sceneText(GetParam().bytes);
  EXPECT_FALSE(decoded.text);
  EXPECT_NE(decoded.error.find(GetParam().why), std::string::npos) << decoded.error;
}

// utf16() gives an even number of bytes, so one more "x" leaves half a code unit. In the second
// case D83D is followed by 0041, which is no low surrogate. The third loses its two mark bytes
// through substr(2).
INSTANTIATE_TEST_SUITE_P(
    Encodings, SceneTextRefusal,
    ::testing::Values(Refused{"half_a_character", utf16(kScene, false) + "x", "half a character"},
                      Refused{"unpaired_surrogate", std::string("\xFF\xFE\x3D\xD8\x41\x00", 6), "unpaired surrogate"},
                      Refused{"utf16_without_mark", utf16(kScene, false).substr(2), "without a byte-order mark"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SceneText, AUtf16SceneReadsAsItsUtf8Twin) {
  const auto decoded = sceneText(utf16(kScene, false));
  ASSERT_TRUE(decoded.text) << decoded.error;
  const auto parsed = parseScene(*decoded.text);
  ASSERT_TRUE(parsed.scene) << parsed.error;
  ASSERT_EQ(parsed.scene->colours.size(), 1u);
  EXPECT_EQ(parsed.scene->colours[0].xyz, (std::array<double, 3>{41.24, 21.26, 1.93}));
  EXPECT_EQ(parsed.scene->colours[0].lineNumber, 2u);
  EXPECT_EQ(parsed.scene->ambients.size(), 1u);
}

}  // namespace
