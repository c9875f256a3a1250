/*
 * Checks how raw OBD replies become 16-bit trouble codes, how a code gets its printed name, and
 * how codes are joined with descriptions from a text file. The parser tests build messages and
 * compare through Codes, which runs ParseTroubleCodes on a fixed array and hands back a plain
 * list. The description tests share a fixture that writes a real file into a temporary folder,
 * because FaultCodeDescriptions reads by path.
 */
#include "calib/trouble_codes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calib/fault_code_text.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps the bytes as one message without a unit address. Several frames may be packed into that
// one message, as the case with the second frame does.
std::vector<ObdMessage> Reply(const Bytes& bytes) {
    return {{std::nullopt, bytes}};
}

// Keeps the parser's two empty results apart: nullopt when it finds no usable answer, an empty
// vector when a unit answered with no codes.
std::optional<std::vector<std::uint16_t>> Codes(const std::vector<ObdMessage>& messages, std::uint8_t response,
                                                bool can) {
    std::array<std::uint16_t, ObdValues::kMaxCodes> codes{};
    const auto count = ParseTroubleCodes(messages, response, can, codes);
    if (!count) return std::nullopt;
    return std::vector<std::uint16_t>(codes.begin(), codes.begin() + *count);
}

using CodeList = std::optional<std::vector<std::uint16_t>>;

TEST(ReadTroubleCodes, BothReplyForms) {
    struct Case {
        const char* what;
        std::vector<ObdMessage> messages;
        std::uint8_t response;
        bool can;
        CodeList codes;
    };
    // Codes are byte pairs, high byte first, so 01 33 gives 0x0133. Without CAN, three pairs
    // follow the response byte and 00 00 is padding; with CAN, the byte after the response is a
    // count, so 43 02 01 33 03 01 holds two codes. In the cases with two units the higher address
    // comes first in the input, which proves that the result is ordered by address and not by
    // arrival.
    const std::vector<Case> cases = {
        {"7-byte frame, one code", Reply({0x43, 0x01, 0x33, 0x00, 0x00, 0x00, 0x00}), 0x43, false, {{0x0133}}},
        {"0000 ends the list before a second frame",
         Reply({0x43, 0x01, 0x33, 0x00, 0x00, 0x00, 0x00, 0x43, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00}),
         0x43,
         false,
         {{0x0133}}},
        {"two full frames",
         {{std::nullopt, {0x43, 0x01, 0x33, 0x03, 0x01, 0x04, 0x20}},
          {std::nullopt, {0x43, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x00}}},
         0x43,
         false,
         {{0x0133, 0x0301, 0x0420, 0xC100}}},
        {"each unit's 0000 ends only its own list, units by address",
         {{0x18, {0x43, 0x04, 0x20, 0x00, 0x00, 0x00, 0x00}}, {0x10, {0x43, 0x01, 0x33, 0x00, 0x00, 0x00, 0x00}}},
         0x43,
         false,
         {{0x0133, 0x0420}}},
        {"ISO: no codes", Reply({0x47, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), 0x47, false, {{}}},
        {"frames of another response are no answer", Reply({0x47, 0x01, 0x71, 0x00, 0x00, 0x00, 0x00}), 0x43,
         false, std::nullopt},
        {"CAN count and codes", Reply({0x43, 0x02, 0x01, 0x33, 0x03, 0x01}), 0x43, true, {{0x0133, 0x0301}}},
        {"CAN codes of two units", {{0x7E9, {0x47, 0x01, 0x07, 0x00}}, {0x7E8, {0x47, 0x01, 0x01, 0x71}}}, 0x47,
         true, {{0x0171, 0x0700}}},
        {"CAN count larger than the answer", Reply({0x43, 0x03, 0x01, 0x33}), 0x43, true, std::nullopt},
        {"CAN refusal", Reply({0x7F, 0x03, 0x12}), 0x43, true, std::nullopt},
        {"CAN no codes", Reply({0x43, 0x00}), 0x43, true, {{}}},
        {"no answer at all", {}, 0x43, true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Codes(c.messages, c.response, c.can), c.codes) << c.what;
}

TEST(ReadTroubleCodes, KeepsAtMost64Codes) {
    // The count byte says 70 and the codes run from 0x0101 to 0x0146, so the 64th and last one
    // kept is 0x0140.
    Bytes can = {0x43, 70};
    for (int i = 1; i <= 70; ++i) can.insert(can.end(), {0x01, static_cast<std::uint8_t>(i)});
    const auto canCodes = Codes(Reply(can), 0x43, true);
    ASSERT_EQ(canCodes->size(), 64u);
    EXPECT_EQ(canCodes->back(), 0x0140);

    // 30 frames of three codes give 90, with low bytes from 1 to 90 and no 0000 pair to end the
    // list early. The 64th code is the first of frame 21 (3 * 21 + 0 + 1 = 64), so the limit is
    // reached in the middle of a frame.
    Bytes frames;
    for (int f = 0; f < 30; ++f) {
        frames.push_back(0x43);
        for (int n = 0; n < 3; ++n) frames.insert(frames.end(), {0x02, static_cast<std::uint8_t>(3 * f + n + 1)});
    }
    const auto frameCodes = Codes(Reply(frames), 0x43, false);
    ASSERT_EQ(frameCodes->size(), 64u);
    EXPECT_EQ(frameCodes->front(), 0x0201);
    EXPECT_EQ(frameCodes->back(), 0x0240);
}

// The top two bits choose the letter (00 P, 01 C, 10 B, 11 U) and the other 14 bits are printed as
// four hex digits. For 0x4123 the bits are 01, which gives C and leaves 0x0123.
TEST(FaultCodeText, CodeNamesByTheirTopBits) {
    EXPECT_EQ(TroubleCodeName(0x0133), "P0133");
    EXPECT_EQ(TroubleCodeName(0x4123), "C0123");
    EXPECT_EQ(TroubleCodeName(0x8001), "B0001");
    EXPECT_EQ(TroubleCodeName(0xC100), "U0100");
    EXPECT_EQ(TroubleCodeName(0x3FFF), "P3FFF");
}

class FaultCodeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = std::filesystem::temp_directory_path() / ("k42-ecod-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path Write(const std::string& content) {
        const auto path = dir_ / "Ecod.dat";
        // The stream is a temporary, so the file is flushed and closed before the path is returned
        // to a reader.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(FaultCodeFile, ListsStoredThenPendingWithDescriptions) {
    // P0133 gets the P01330 line because that line comes first and contains the code. C0123 is
    // expected bare although it has a line, and so is P0301, whose line stands after the empty
    // one.
    const auto descriptions = FaultCodeDescriptions::Read(Write(
        "P01330 first line holding the text\r\nP0133 O2 sensor slow response\r\nU0100 Lost communication\r\n"
        "C0123 never looked up\r\n\r\nP0301 Cylinder 1 misfire\r\n"));
    ASSERT_TRUE(descriptions.has_value());
    ObdValues values;
    values.storedCodes[0] = 0x0133;
    values.storedCodes[1] = 0x4123;
    values.storedCodes[2] = 0x8001;
    // The code arrays have a fixed size, so the count tells how many entries are valid and must be
    // set along with them.
    values.storedCount = 3;
    values.pendingCodes[0] = 0xC100;
    values.pendingCodes[1] = 0x0301;
    values.pendingCount = 2;
    EXPECT_EQ(FaultCodeText(values, descriptions),
              "03 Mode\r\nP01330 first line holding the text\r\nC0123\r\nB0001\r\n"
              "07 Mode\r\nU0100 Lost communication\r\nP0301\r\n");
}

TEST_F(FaultCodeFile, WithoutTheFileCodesStandAlone) {
    ObdValues values;
    // Both counts start at zero, which gives the fixed text instead of two empty headings. Below,
    // with one stored code and none pending, the 07 heading is left out.
    EXPECT_EQ(FaultCodeText(values, std::nullopt), "No Error");
    values.storedCodes[0] = 0x0301;
    values.storedCount = 1;
    EXPECT_EQ(FaultCodeText(values, FaultCodeDescriptions::Read(dir_ / "missing.dat")),
              "03 Mode\r\nP0301\r\n");
    EXPECT_FALSE(FaultCodeDescriptions::Read(dir_).has_value());  // a folder is no description file
}

TEST_F(FaultCodeFile, TheWholeFileIsReadInOneEncoding) {
    struct Case {
        const char* what;
        std::string content;
        const char* expected;
    };
    // "P0133 停止" in code page 936 is valid UTF-8 by itself; the file's other line is not, so the whole file
    // is GB18030.
    for (const Case& c : {
             // CD A3 and D6 B9 are each a valid two-byte UTF-8 sequence, but in the second line CD
             // is followed by CB, which is no continuation byte.
             Case{"code page 936", "P0133 \xCD\xA3\xD6\xB9\r\nP0300 \xCD\xCB\xB3\xF6\r\n", "P0133 停止"},
             Case{"UTF-8", "P0133 氧传感器 °C\n", "P0133 氧传感器 °C"},
             Case{"UTF-8 with a byte order mark", "\xEF\xBB\xBFP0133 x\n", "P0133 x"},
             Case{"a named code page", "Codepage=1252\nP0133 Sonde \xE0 oxyg\xE8ne\n",
                  "P0133 Sonde à oxygène"},
             Case{"a named code page, bytes valid UTF-8", "Codepage=936\nP0133 \xCD\xA3\xD6\xB9\n",
                  "P0133 停止"},
         }) {
        const auto descriptions = FaultCodeDescriptions::Read(Write(c.content));
        ASSERT_TRUE(descriptions.has_value()) << c.what;
        EXPECT_EQ(descriptions->Find("P0133"), std::optional<std::string>(c.expected)) << c.what;
    }
}

TEST_F(FaultCodeFile, OversizedFileIsNotRead) {
    const auto path = Write("P0301 Cylinder 1 misfire\n");
    // Grows the file to one byte past the limit while its first line stays a good one.
    std::filesystem::resize_file(path, FaultCodeDescriptions::kMaxFileSize + 1);
    EXPECT_FALSE(FaultCodeDescriptions::Read(path).has_value());
}

}  // namespace
}  // namespace k42
