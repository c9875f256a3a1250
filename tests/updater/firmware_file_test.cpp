/*
 * Checks the firmware file format, from single payloads up to the finished encoder program. An
 * image becomes Intel HEX records, each record becomes a payload of four digits per byte, and a
 * marked line below the version line carries it; reading goes back the same way, and ImageOf
 * rebuilds the image for comparison. The last tests start fwgenc through the shell and judge it by
 * its exit status, its output and the files it leaves. Tests that touch the disk use folders named
 * after the process id, so runs side by side do not share files.
 */
#include "updater/firmware_file.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    // The file is taken by value, so reading to the end moves only the copy's position and a
    // caller that passes a named file can go on using it.
    std::vector<Bytes> records;
    while (auto record = file.NextRecord()) records.push_back(record->bytes);
    return records;
}

// The image the data records of a file describe, from address 0.
Bytes ImageOf(const std::vector<Bytes>& records) {
    Bytes image;
    for (const Bytes& bytes : records) {
        const auto record = DecodeIntelHexRecord(bytes);
        // Extended address records are skipped like any other non-data record and their upper
        // address is lost, so this serves only images that stay below 0x10000.
        if (!record || record->type != IntelHexType::Data) continue;
        if (image.size() < record->address + record->data.size())
            image.resize(record->address + record->data.size());
        std::copy(record->data.begin(), record->data.end(), image.begin() + record->address);
    }
    return image;
}

TEST(FirmwarePayload, EncodedBytesDecodeToTheSameBytesForEveryLength) {
    // DecodePayload returns no bytes both for an empty payload and for one it rejects, so for size
    // 0 the length check below is what shows that the payload is right.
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
    // The transform works on the characters of the record line, so its input is the digit '0'
    // (0x30) and not the value 0.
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
    // Three bytes encode to 12 digits. The first two payloads have 11 and 13 characters and fail
    // on length; the last two have 12 and 4, so only their non-digit characters can make them
    // fail.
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
    // In the third line a '#' stands before the '@'. Taking the first marker found would leave
    // "1@" and the digits as the payload, which does not decode, so '@' has to win although it
    // comes later.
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
    // Mixes CR LF with LF, adds an empty line and a comment, and leaves the last line without a
    // line end, so the reader has to cope with each of these.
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
    EXPECT_EQ(file.Verify(), FirmwareRefusal::None);
    // Verify has already run on this object, so the full count below also shows that it leaves the
    // position where NextRecord starts with the first record.
    const std::vector<Bytes> records = AllRecords(file);
    // 32768 bytes at 16 per record make 2048 data records, plus the end-of-file record. Below 64
    // KiB no extended address record is added.
    EXPECT_EQ(records.size(), 32u * 1024 / 16 + 1);
    EXPECT_EQ(ImageOf(records), image);
    EXPECT_EQ(records.back(), (Bytes{0x00, 0x00, 0x00, 0x01, 0xFF})) << "the end-of-file record comes last";
}

TEST(FirmwareFileCheck, EveryFileThatCannotBeFullyVerifiedIsRefusedWithItsReason) {
    for (const test::BadFirmwareFile& bad : test::BadFirmwareFiles()) {
        EXPECT_EQ(FirmwareFile::FromContent(bad.content).Verify(), bad.refusal) << bad.name;
    }
}

// Every line end a file picks up on its way (LF from a Unix tool, CR LF written by us or by an editor,
// CR CR LF from a second conversion) reads as the same file; any other control character is refused.
std::string WithLineEnds(const std::string& content, const std::string& lineEnd) {
    std::string converted;
    for (char c : content) {
        // Dropping every CR first leaves bare LF ends, so the result depends on lineEnd alone and
        // a CR already there is not doubled.
        if (c == '\r') continue;
        converted += c == '\n' ? lineEnd : std::string(1, c);
    }
    return converted;
}

TEST(FirmwareFileCheck, LineEndsOfEveryConversionReadAlikeAndOtherControlCharactersAreRefused) {
    const std::string original = test::EncodeImage(test::MakeImage(256));
    const std::vector<Bytes> records = AllRecords(FirmwareFile::FromContent(original));
    for (const std::string lineEnd : {"\n", "\r\n", "\r\r\n"}) {
        FirmwareFile file = FirmwareFile::FromContent(WithLineEnds(original, lineEnd));
        EXPECT_EQ(file.Verify(), FirmwareRefusal::None) << testing::PrintToString(lineEnd);
        EXPECT_EQ(file.VersionLine(), FirmwareFile::FromContent(original).VersionLine());
        EXPECT_EQ(AllRecords(file), records) << testing::PrintToString(lineEnd);
    }
    // Both searches rely on EncodeImage writing CR LF; with no match, the inserts below would
    // throw. recordEnd is the first line end after an '@', so recordEnd - 4 lies just before the
    // last four digits of that payload.
    const std::size_t versionEnd = original.find("\r\n");
    const std::size_t recordEnd = original.find("\r\n", original.find('@'));
    // A CR is accepted only in the run directly before an LF. In the third case a tab ends that
    // run, so the CR before it counts as a control character inside the line.
    const struct {
        const char* what;
        std::string content;
        FirmwareRefusal refusal;
    } refused[] = {
        {"a CR inside the version line", std::string(original).insert(1, "\r"), FirmwareRefusal::BadVersionLine},
        {"a tab before the version line's end", std::string(original).insert(versionEnd, "\t"),
         FirmwareRefusal::BadVersionLine},
        {"a CR before a tab at the version line's end", std::string(original).insert(versionEnd, "\r\t"),
         FirmwareRefusal::BadVersionLine},
        {"a control character inside a record", std::string(original).insert(recordEnd - 4, "\x01"),
         FirmwareRefusal::BadRecord},
        {"a CR inside a record", std::string(original).insert(recordEnd - 4, "\r"), FirmwareRefusal::BadRecord},
        {"old Mac line ends (CR alone): no line ends at all", WithLineEnds(original, "\r"),
         FirmwareRefusal::BadVersionLine},
    };
    for (const auto& c : refused) EXPECT_EQ(FirmwareFile::FromContent(c.content).Verify(), c.refusal) << c.what;
}

TEST(FirmwareFileCheck, LoadingRefusesAFileOverTheBoundUnreadAndSkipsWhatIsNotARegularFile) {
    const auto folder = std::filesystem::temp_directory_path() / ("fwg-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto huge = folder / "huge.fwg";
    // The temporary stream closes at the end of this statement, so its text is on disk before
    // resize_file extends the file.
    std::ofstream(huge) << test::EncodeImage(test::MakeImage(64));
    std::filesystem::resize_file(huge, 3ull * 1024 * 1024 * 1024);  // sparse: nothing to read in time
    const FirmwareLoad tooLarge = LoadFirmwareFile(huge);
    EXPECT_TRUE(tooLarge.opened);
    EXPECT_EQ(tooLarge.refusal, FirmwareRefusal::TooLarge);
    EXPECT_FALSE(tooLarge.file);

    const auto good = folder / "good.fwg";
    std::ofstream(good, std::ios::binary) << test::EncodeImage(test::MakeImage(64));
    const FirmwareLoad taken = LoadFirmwareFile(good);
    EXPECT_TRUE(taken.file);
    EXPECT_EQ(taken.refusal, FirmwareRefusal::None);

    for (const auto& notAFile : {folder, folder / "missing.fwg"}) {
        const FirmwareLoad none = LoadFirmwareFile(notAFile);
        EXPECT_FALSE(none.opened) << notAFile;
        EXPECT_FALSE(none.file) << notAFile;
    }
    std::filesystem::remove_all(folder);
}

TEST(FirmwareCheckLine, FormatsAndParsesExactlyAndKnowsTheFirstFormat) {
    const FirmwareCheckLine check{kFirmwareFormat, 2049, 0x0A1B2C3D};
    EXPECT_EQ(FormatCheckLine(check), "K42CHECK format=2 records=2049 crc32=0A1B2C3D");
    EXPECT_EQ(ParseCheckLine(FormatCheckLine(check)), check);
    // A line without a format field reads as format 1, but a format field that is present and
    // empty is refused, as the last bad line below shows.
    EXPECT_EQ(ParseCheckLine("K42CHECK records=7 crc32=0A1B2C3D"), (FirmwareCheckLine{1, 7, 0x0A1B2C3D}));
    EXPECT_FALSE(ParseCheckLine("K42CHECK format=2 records=2049 crc32=0A1B2C3"));
    EXPECT_FALSE(ParseCheckLine("K42CHECK format=2 records=20x9 crc32=0A1B2C3D"));
    EXPECT_FALSE(ParseCheckLine("K42CHECK format= records=1 crc32=0A1B2C3D"));
    // This is the usual CRC-32 check value for the digits 1 to 9. It matches directly, so callers
    // need no final step after UpdateCrc32.
    EXPECT_EQ(UpdateCrc32(kCrc32Start, Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
}

TEST(IntelHex, ImageAboveSixtyFourKilobytesGetsExtendedAddressRecords) {
    const Bytes image = test::MakeImage(40);
    const auto records = IntelHexRecordsFromImage(image, 0x0000FFF0);
    ASSERT_EQ(records.size(), 5u);  // 16 bytes, upper address 1, 16 bytes, 8 bytes, end of file
    // Two data bytes at address 0000, type 04, upper address 0001. The bytes add up to 07, and the
    // checksum F9 completes them to 0x100.
    EXPECT_EQ(records[1], (Bytes{0x02, 0x00, 0x00, 0x04, 0x00, 0x01, 0xF9}));
    // The bytes of the first record before its checksum add up to 0x459; the low byte 0x59 needs
    // A7 to reach 0x100, so A8 further down is one too many.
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
    // Flushes the buffered records to disk; without it the program started below could read a file
    // that lacks its end.
    hex.close();

    for (const char* input : {"image.bin", "image.hex"}) {
        // Both rounds write the same out.fwg, so the second has to replace an existing file. The
        // slow range is hex with both ends included: 0x100 to 0x1FF is 256 bytes, or 16 records.
        const std::string command = program.string() + " --version 'V4.0C' --slow-range 100-1FF " +
                                    (folder / input).string() + " " + (folder / "out.fwg").string() +
                                    " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        auto file = LoadFirmwareFile(folder / "out.fwg").file;
        ASSERT_TRUE(file);
        EXPECT_EQ(file->VersionLine(), "V4.0C");
        EXPECT_EQ(file->Verify(), FirmwareRefusal::None);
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

// fwgenc's exit status for a command line (run through the shell, output discarded).
int ExitStatus(const std::string& arguments) {
    const int status = std::system((std::string(K42_FWGENC_PATH) + " " + arguments + " >/dev/null 2>&1").c_str());
#ifdef _WIN32
    return status;  // the program's exit code itself
#else
    // Here std::system returns a wait status that has to be unpacked. A program ended by a signal
    // gives -1, which matches none of the statuses the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Gives each test a folder of its own with prepared inputs and removes it afterwards, even when an
// ASSERT ends the test early. Write replaces a file of the same name and keeps its bytes as given,
// which the verify test needs for its line ends.
class FwgencRefusal : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("fwgenc-refusal-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        Write("image.bin", std::string(4096, '\x5A'));
        Write("empty.bin", "");
        Write("bad.hex", ":0B0010006164647265737320676170A8\n");
        // The checksum is right, so the crossing itself is what gets refused: four bytes from
        // 0xFFFE would run to 0x10001.
        Write("crossing.hex", ":04FFFE0001020304F5\n:00000001FF\n");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    void Write(const std::string& name, const std::string& content) {
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

TEST_F(FwgencRefusal, InputsItCannotEncodeExitWithTwoAndLeaveNoOutputFile) {
    struct Case {
        const char* what;
        std::string arguments;
        int exitStatus = 2;
    };
    const std::string out = Path("out.fwg");
    // The first case starts 0x800 below the top of the address space with an image of 0x1000
    // bytes. The cases can share one output path because none of them may create it.
    for (const Case& c : {
             Case{"an image running past the top of the address space", "--version V1 --base FFFFF800 " +
                                                                             Path("image.bin") + " " + out},
             Case{"a version text longer than 64 characters",
                  "--version " + std::string(65, 'V') + " " + Path("image.bin") + " " + out},
             Case{"a version text with a control character", "--version 'V\x01' " + Path("image.bin") + " " + out},
             Case{"an empty image", "--version V1 " + Path("empty.bin") + " " + out},
             Case{"an Intel HEX record with a bad checksum", "--version V1 " + Path("bad.hex") + " " + out},
             Case{"an Intel HEX record crossing its 64 KiB segment", "--version V1 " + Path("crossing.hex") + " " + out},
             Case{"a folder as input (not readable as a file)", "--version V1 " + folder_.string() + " " + out, 1},
         }) {
        EXPECT_EQ(ExitStatus(c.arguments), c.exitStatus) << c.what;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }
    // 0xFFFFF000 plus 0x1000 bytes puts the last byte at 0xFFFFFFFF. This call creates out.fwg, so
    // it has to follow the loop that expects no such file.
    EXPECT_EQ(ExitStatus("--version V1 --base FFFFF000 " + Path("image.bin") + " " + out), 0)
        << "an image that ends exactly at the top";
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << "a temporary file was left behind";
    }
}

TEST_F(FwgencRefusal, VerifyPrintsVersionRecordsAndAddressRangeOrTheReason) {
    const std::string out = Path("out.fwg");
    ASSERT_EQ(ExitStatus("--version V4.1A --base 10000 " + Path("image.bin") + " " + out), 0);
    const std::string report = Path("report.txt");
    ASSERT_EQ(std::system((std::string(K42_FWGENC_PATH) + " --verify " + out + " >" + report).c_str()), 0);
    std::ifstream in(report);
    const std::string printed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 4096 bytes make 256 data records; the extended address record for base 0x10000 and the
    // end-of-file record bring the count to 258. The range names the last byte, 0x10000 + 0xFFF.
    EXPECT_EQ(printed, "version: V4.1A\nrecords: 258\naddresses: 00010000-00010FFF\nOK\n");
    // The same file after its line ends went through a second conversion to CR LF.
    std::ifstream written(out, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
    Write("converted.fwg", WithLineEnds(content, "\r\r\n"));
    EXPECT_EQ(ExitStatus("--verify " + Path("converted.fwg")), 0);

    for (const test::BadFirmwareFile& bad : test::BadFirmwareFiles()) {
        Write("bad.fwg", bad.content);
        EXPECT_EQ(ExitStatus("--verify " + Path("bad.fwg")), 1) << bad.name;
    }
    // A file that is refused or cannot be read gives 1; a command line that names no file gives 2.
    EXPECT_EQ(ExitStatus("--verify " + Path("missing.fwg")), 1);
    EXPECT_EQ(ExitStatus("--verify"), 2);
}

}  // namespace
}  // namespace k42
