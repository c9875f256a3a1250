#include "updater/firmware_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "updater/firmware_check.hpp"
#include "updater/intel_hex.hpp"
#include "updater/record_line.hpp"
#include "updater/updater_test_support.hpp"

namespace k42 {
namespace {

using test::Bytes;

// Every record's bytes, in file order.
std::vector<Bytes> AllRecords(FirmwareFile file) {
    std::vector<Bytes> records;
    while (auto record = file.NextRecord()) records.push_back(record->bytes);
    return records;
}

// The image the data records of a file describe, from address 0.
Bytes ImageOf(const std::vector<Bytes>& records) {
    Bytes image;
    for (const Bytes& bytes : records) {
        const auto record = DecodeIntelHexRecord(bytes);
        if (!record || record->type != IntelHexType::Data) continue;
        if (image.size() < record->address + record->data.size())
            image.resize(record->address + record->data.size());
        std::copy(record->data.begin(), record->data.end(), image.begin() + record->address);
    }
    return image;
}

TEST(FirmwarePayload, EncodedBytesDecodeToTheSameBytesForEveryLength) {
    for (std::size_t size : {0u, 1u, 2u, 5u, 21u, 255u}) {
        const Bytes bytes = test::MakeImage(size, static_cast<unsigned>(size));
        const std::string payload = EncodePayload(bytes);
        EXPECT_EQ(payload.size(), size * 4);
        EXPECT_EQ(DecodePayload(payload), bytes) << "size " << size;
    }
}

// The documented example of docs/firmware_format.md: the end-of-file record and the transform of its digits.
TEST(FirmwarePayload, KnownEncodingOfTheEndOfFileRecordAndItsTransform) {
    const Bytes endOfFile = {0x00, 0x00, 0x00, 0x01, 0xFF};
    EXPECT_EQ(EncodePayload(endOfFile), "09777988276962544561");
    EXPECT_EQ(DecodePayload("09777988276962544561"), endOfFile);
    EXPECT_EQ(TransformRecordByte('0'), 0xEA);
    EXPECT_EQ(TransformRecordByte('F'), 0x59);
}

TEST(FirmwarePayload, IsScrambledNotPlain) {
    const Bytes same(8, 0x41);
    const std::string payload = EncodePayload(same);
    std::set<std::string> groups;
    for (std::size_t i = 0; i < payload.size(); i += 4) groups.insert(payload.substr(i, 4));
    EXPECT_EQ(groups.size(), 8u) << "equal bytes must not show as equal groups: " << payload;
    const Bytes distinct = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string ordered = EncodePayload(distinct);
    EXPECT_NE(DecodePayload(ordered.substr(4) + ordered.substr(0, 4)), distinct)
        << "the group order is part of it";
}

TEST(FirmwarePayload, LengthNotMultipleOfFourOrNonDigitsDecodesToNothing) {
    const std::string good = EncodePayload(Bytes{1, 2, 3});
    for (const std::string& payload :
         {good.substr(1), good + "7", good.substr(0, 8) + "12a4", std::string("    ")}) {
        EXPECT_TRUE(DecodePayload(payload).empty()) << payload;
    }
}

TEST(FirmwareRecordLine, NormalMarkerWinsOverSlowMarkerAndLinesWithoutMarkerAreSkipped) {
    const std::string payload = EncodePayload(Bytes{0x10, 0x20});
    struct Case {
        std::string line;
        bool isRecord;
        bool slow;
    };
    for (const Case& c :
         {Case{"text#" + payload, true, true}, Case{"@" + payload, true, false},
          Case{"x#1@" + payload, true, false}, Case{"free text", false, false}, Case{"", false, false}}) {
        const auto record = ParseFirmwareRecord(c.line);
        ASSERT_EQ(record.has_value(), c.isRecord) << c.line;
        if (!record) continue;
        EXPECT_EQ(record->slow, c.slow) << c.line;
        EXPECT_EQ(record->bytes, (Bytes{0x10, 0x20})) << c.line;
    }
}

TEST(FirmwareFileReader, ReadsVersionThenRecordsSkippingOtherLinesAndProgressesByPosition) {
    const std::string r1 = "@" + EncodePayload(Bytes{1, 2, 3});
    const std::string r2 = "#" + EncodePayload(Bytes{4});
    FirmwareFile file = FirmwareFile::FromContent("V2.0A\r\n\r\n" + r1 + "\r\ncomment\n" + r2);
    EXPECT_EQ(file.VersionLine(), "V2.0A");
    const int afterVersion = file.ProgressPercent();
    EXPECT_GT(afterVersion, 0);
    auto first = file.NextRecord();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, (Bytes{1, 2, 3}));
    EXPECT_FALSE(first->slow);
    EXPECT_GT(file.ProgressPercent(), afterVersion);
    auto second = file.NextRecord();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->slow);
    EXPECT_EQ(file.ProgressPercent(), 100);
    EXPECT_FALSE(file.NextRecord());
}

TEST(RecordLineOnTheWire, IsColonUpperCaseHexAndCrLf) {
    EXPECT_EQ(BuildRecordLine(Bytes{0x00, 0x0A, 0xFF, 0x3c}), ":000AFF3C\r\n");
}

TEST(RecordLineOnTheWire, TransformIsOneToOneAndNeverMakesTheRecordFraming) {
    std::set<std::uint8_t> images;
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<std::uint8_t>(c);
        images.insert(TransformRecordByte(byte));
        EXPECT_EQ(UndoRecordTransform(TransformRecordByte(byte)), byte);
    }
    EXPECT_EQ(images.size(), 256u);
    for (char digit : std::string("0123456789ABCDEF")) {
        const std::uint8_t sent = TransformRecordByte(static_cast<std::uint8_t>(digit));
        EXPECT_FALSE(IsSentAsIs(sent)) << digit;
        EXPECT_NE(sent, static_cast<std::uint8_t>(digit)) << digit;
    }
}

TEST(FirmwareFileCheck, EncodedImageRoundTripsAndPassesItsCheck) {
    const Bytes image = test::MakeImage(32 * 1024);
    FirmwareFile file = FirmwareFile::FromContent(test::EncodeImage(image));
    EXPECT_EQ(file.Verify(), FirmwareCheckResult::Passed);
    const std::vector<Bytes> records = AllRecords(file);
    EXPECT_EQ(records.size(), 32u * 1024 / 16 + 1);
    EXPECT_EQ(ImageOf(records), image);
    EXPECT_EQ(records.back(), (Bytes{0x00, 0x00, 0x00, 0x01, 0xFF})) << "the end-of-file record comes last";
}

TEST(FirmwareFileCheck, DamagedOrTruncatedFilesFailAndFilesWithoutCheckLinePass) {
    const std::string good = test::EncodeImage(test::MakeImage(1024));
    std::string digitChanged = good;
    const std::size_t digit = digitChanged.rfind('@') + 7;
    digitChanged[digit] = digitChanged[digit] == '9' ? '0' : static_cast<char>(digitChanged[digit] + 1);
    std::string lineDropped = good;
    const std::size_t dropAt = lineDropped.find('@', lineDropped.size() / 2);
    lineDropped.erase(dropAt, lineDropped.find('\n', dropAt) + 1 - dropAt);
    std::string withoutCheck = good;
    const std::size_t checkAt = withoutCheck.find(kCheckLinePrefix);
    withoutCheck.erase(checkAt, withoutCheck.find('\n', checkAt) + 1 - checkAt);
    std::string badCheckLine = good;
    badCheckLine.replace(badCheckLine.find("crc32="), 6, "crc=");

    struct Case {
        const char* what;
        std::string content;
        FirmwareCheckResult expected;
    };
    for (const Case& c :
         {Case{"intact", good, FirmwareCheckResult::Passed},
          Case{"one digit changed", digitChanged, FirmwareCheckResult::Failed},
          Case{"cut in the middle of a line", good.substr(0, good.size() * 2 / 3),
               FirmwareCheckResult::Failed},
          Case{"cut after a whole line", good.substr(0, good.rfind('@')), FirmwareCheckResult::Failed},
          Case{"a record line lost", lineDropped, FirmwareCheckResult::Failed},
          Case{"unreadable check line", badCheckLine, FirmwareCheckResult::Failed},
          Case{"no check line", withoutCheck, FirmwareCheckResult::Absent},
          Case{"version line only", "V1.0", FirmwareCheckResult::Absent}}) {
        EXPECT_EQ(FirmwareFile::FromContent(c.content).Verify(), c.expected) << c.what;
    }
}

TEST(FirmwareCheckLine, FormatsAndParsesExactly) {
    const FirmwareCheckLine check{2049, 0x0A1B2C3D};
    EXPECT_EQ(FormatCheckLine(check), "K42CHECK records=2049 crc32=0A1B2C3D");
    EXPECT_EQ(ParseCheckLine(FormatCheckLine(check)), check);
    EXPECT_FALSE(ParseCheckLine("K42CHECK records=2049 crc32=0A1B2C3"));
    EXPECT_FALSE(ParseCheckLine("K42CHECK records=20x9 crc32=0A1B2C3D"));
    EXPECT_EQ(UpdateCrc32(kCrc32Start, Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
}

TEST(IntelHex, ImageAboveSixtyFourKilobytesGetsExtendedAddressRecords) {
    const Bytes image = test::MakeImage(40);
    const auto records = IntelHexRecordsFromImage(image, 0x0000FFF0);
    ASSERT_EQ(records.size(), 5u);  // 16 bytes, upper address 1, 16 bytes, 8 bytes, end of file
    EXPECT_EQ(records[1], (Bytes{0x02, 0x00, 0x00, 0x04, 0x00, 0x01, 0xF9}));
    const auto text = ParseIntelHexText(":0B0010006164647265737320676170A7\r\n:00000001FF\n");
    EXPECT_TRUE(text.error.empty());
    EXPECT_EQ(text.records.size(), 2u);
    EXPECT_FALSE(ParseIntelHexText(":0B0010006164647265737320676170A8\n").error.empty()) << "bad checksum";
}

// The encoder program, as a workshop runs it, from a binary and from an Intel HEX image.
TEST(FwgencProgram, WritesCheckedFilesFromBinaryAndIntelHexImages) {
    const std::filesystem::path program = K42_FWGENC_PATH;
    const auto folder =
        std::filesystem::temp_directory_path() / ("fwgenc-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const Bytes image = test::MakeImage(1000);
    std::ofstream(folder / "image.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), image.size());
    std::ofstream hex(folder / "image.hex");
    for (const Bytes& record : IntelHexRecordsFromImage(image, 0)) {
        hex << BuildRecordLine(record).substr(0, BuildRecordLine(record).size() - 2) << "\n";
    }
    hex.close();

    for (const char* input : {"image.bin", "image.hex"}) {
        const std::string command = program.string() + " --version 'V4.0C' --slow-range 100-1FF " +
                                    (folder / input).string() + " " + (folder / "out.fwg").string() +
                                    " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        auto file = FirmwareFile::Open(folder / "out.fwg");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->VersionLine(), "V4.0C");
        EXPECT_EQ(file->Verify(), FirmwareCheckResult::Passed);
        int slow = 0;
        std::vector<Bytes> records;
        while (auto record = file->NextRecord()) {
            slow += record->slow;
            records.push_back(record->bytes);
        }
        EXPECT_EQ(slow, 16) << input << ": the records at 0x100 .. 0x1FF";
        EXPECT_EQ(ImageOf(records), image) << input;
    }
    EXPECT_NE(std::system((program.string() + " --version x 2>/dev/null").c_str()), 0) << "usage error";
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace k42
