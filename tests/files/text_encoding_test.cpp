/*
 * Checks how the bytes of a text file become UTF-8, from single strings up to a whole language
 * file. FileTextEncoding picks one encoding for the file: a Codepage line it knows comes first,
 * then UTF-8 if the whole content is valid, then the caller's fallback. ToUtf8 converts with a
 * given encoding, and FileTextToUtf8 takes file content and a fallback. LanguageFile is tested on
 * top, where the file's language settles the fallback.
 */
#include "files/text_encoding.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/language_file.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

// 停止 in code page 936 is CD A3 D6 B9, which is also well-formed UTF-8 (U+0363 U+05B9): read value by value
// it would show as two combining marks. 中文 (D6 D0 CE C4) and 退出 (CD CB B3 F6) are not valid UTF-8.
constexpr std::string_view kStopGbk = "\xCD\xA3\xD6\xB9";
// Invalid as UTF-8 because CD announces one continuation byte and CB is not one; having this value
// in a file rules out UTF-8 for the whole file.
constexpr std::string_view kExitGbk = "\xCD\xCB\xB3\xF6";

TEST(TextEncoding, Utf8IsRecognisedStrictly) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    // F4 90 80 80 would be U+110000, just past the last code point U+10FFFF. The GBK bytes of 停止
    // count as valid, which is why validity of a single value cannot decide the encoding.
    for (const Case& c : {Case{"plain", true}, Case{"停止 °C", true}, Case{kStopGbk, true},
                          Case{kExitGbk, false}, Case{"\xC0\xAF", false} /* overlong */,
                          Case{"\xED\xA0\x80", false} /* surrogate */, Case{"\xF4\x90\x80\x80", false},
                          Case{"\xE6\xAD", false} /* cut short */, Case{"\xB0", false} /* 1252 degree */})
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
}

TEST(TextEncoding, CodePagesDecode) {
    EXPECT_EQ(ToUtf8(std::string(kStopGbk) + std::string(kExitGbk), TextEncoding::Gb18030), "停止退出");
    // The literal is split before the C because a hex escape takes in all hex digits that follow.
    // The bytes 80, 93 and 94 tell Windows-1252 from Latin-1, where they are control characters.
    const std::string western =
        "Temp\xE9rature \xB0"
        "C \x80 \x93x\x94";
    EXPECT_EQ(ToUtf8(western, TextEncoding::Windows1252), "Température °C € “x”");
    // A byte that does not decode is replaced (how, the system's decoder decides), and what follows is kept.
    const std::string broken =
        "a\xFF"
        "b";
    const std::string fromChinese = ToUtf8(broken, TextEncoding::Gb18030);
    EXPECT_TRUE(IsValidUtf8(fromChinese));
    // A size above 2 shows that something stands between a and b, so the bad byte was replaced and
    // not dropped.
    EXPECT_TRUE(fromChinese.starts_with("a") && fromChinese.ends_with("b") && fromChinese.size() > 2)
        << fromChinese;
    // For UTF-8 input the replacement is fixed: EF BF BD, which is U+FFFD.
    EXPECT_EQ(ToUtf8(broken, TextEncoding::Utf8),
              "a\xEF\xBF\xBD"
              "b");
    // Numbers and names are both accepted, in either case. GB18030 extends GBK, so one decoder
    // serves both.
    for (const char* name : {"936", "54936", "GBK", "gb18030"})
        EXPECT_EQ(EncodingOfCodepage(name), TextEncoding::Gb18030) << name;
    for (const char* name : {"1252", "Windows-1252"})
        EXPECT_EQ(EncodingOfCodepage(name), TextEncoding::Windows1252);
    EXPECT_EQ(EncodingOfCodepage("65001"), TextEncoding::Utf8);
    // A real code page, but not one that is supported; the empty result lets FileTextEncoding
    // ignore the line and go on.
    EXPECT_FALSE(EncodingOfCodepage("1251").has_value());
}

TEST(TextEncoding, FileEncodingIsDecidedOnceForTheWholeFile) {
    struct Case {
        const char* what;
        std::string content;
        TextEncoding fallback;
        TextEncoding expected;
    };
    // The first value alone would pass as UTF-8 and the second does not, so the file as a whole
    // must take the fallback.
    const std::string gbkFile = "1=" + std::string(kStopGbk) + "\n2=" + std::string(kExitGbk) + "\n";
    for (const Case& c : {
             // The fallback differs from the expected result wherever the Codepage line or valid
             // UTF-8 should win, so a wrongly used fallback shows up.
             Case{"valid UTF-8 throughout", "1=停止\n2=°C\n", TextEncoding::Windows1252, TextEncoding::Utf8},
             Case{"one value invalid", gbkFile, TextEncoding::Gb18030, TextEncoding::Gb18030},
             Case{"one value invalid, Western", "1=caf\xE9\n", TextEncoding::Windows1252,
                  TextEncoding::Windows1252},
             Case{"Codepage names it though the bytes are valid UTF-8",
                  "Codepage=936\n1=" + std::string(kStopGbk) + "\n", TextEncoding::Windows1252,
                  TextEncoding::Gb18030},
             Case{"Codepage 1252", "Codepage=1252\r\n1=x\xB0\r\n", TextEncoding::Gb18030,
                  TextEncoding::Windows1252},
             Case{"Codepage 65001", "Codepage=65001\n1=x\n", TextEncoding::Gb18030, TextEncoding::Utf8},
             Case{"an unknown Codepage is ignored", "Codepage=1251\n1=\xE9\n", TextEncoding::Gb18030,
                  TextEncoding::Gb18030},
             Case{"a commented Codepage is ignored", "//Codepage=936\n1=x\n", TextEncoding::Gb18030,
                  TextEncoding::Utf8},
         })
        EXPECT_EQ(FileTextEncoding(c.content, c.fallback), c.expected) << c.what;
    // The byte order mark is removed; left in place, it would become part of the first key.
    EXPECT_EQ(FileTextToUtf8("\xEF\xBB\xBF"
                             "Language=x",
                             TextEncoding::Gb18030),
              "Language=x");
}

class LanguageFileEncoding : public testing::Test {
  protected:
    LanguageFileEncoding() : path_(folder_ / "texts.lng") {}
    LanguageFile Open(const std::string& content) {
        std::ofstream(path_, std::ios::binary) << content;
        LanguageFile file;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(file.Open(path_));
        return file;
    }
    // Declared before path_, as members are initialised in this order and path_ is built from the
    // folder.
    test::TempFolder folder_{"k42-enc"};
    std::filesystem::path path_;
};

TEST_F(LanguageFileEncoding, ChineseValueThatIsValidUtf8ReadsAsChinese) {
    // The Language value and key 1023 are not valid UTF-8, so the file is read as Chinese
    // throughout, including key 1022, whose bytes would pass as UTF-8.
    LanguageFile file =
        Open("Language=\xD6\xD0\xCE\xC4\r\nLocale=zh_CN\r\nFileVersion=3.1\r\n1022=" + std::string(kStopGbk) +
             "\r\n1023=" + std::string(kExitGbk) + "\r\n");
    EXPECT_EQ(file.LookupKey("Language"), "中文");
    EXPECT_EQ(file.LookupKey("1022"), "停止");
    EXPECT_EQ(file.LookupKey("1023"), "退出");
}

TEST_F(LanguageFileEncoding, WithoutCodepageTheLanguageDecidesTheCodePage) {
    struct Case {
        const char* head;
        std::string value;  // bytes of "1=" in the file
        const char* expected;
    };
    // Language alone is enough without a Locale, whether it reads "Chinese" or holds the GBK bytes
    // of 中文. In the English files, Codepage=936 overrides the language, and without it valid UTF-8
    // comes before the Western code page, so C2 B0 is one degree sign.
    for (const Case& c : {
             Case{"Language=Fran\xE7"
                  "ais\nLocale=fr\n",
                  "Temp\xE9rature (\xB0"
                  "C)",
                  "Température (°C)"},
             Case{"Language=Deutsch\n",
                  "Gr\xFC\xDF"
                  "e",
                  "Grüße"},
             Case{"Language=Chinese\n", std::string(kStopGbk) + std::string(kExitGbk), "停止退出"},
             Case{"Language=\xD6\xD0\xCE\xC4\n", std::string(kExitGbk), "退出"},
             Case{"Language=English\nLocale=en\nCodepage=936\n", std::string(kStopGbk), "停止"},
             Case{"Language=English\nLocale=en\n",
                  "\xC2\xB0"
                  "C",
                  "°C"},
         }) {
        LanguageFile file = Open(std::string(c.head) + "1=" + c.value + "\n");
        EXPECT_EQ(file.LookupKey("1"), c.expected) << c.head;
    }
}

}  // namespace
}  // namespace k42
