// The library of configurations: entries round-trip whatever the fitter typed, damaged entries are refused on
// their own, links are not followed, and several writers at once lose nothing.
#include "files/config_library.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "files/backup_vin.hpp"
#include "files/config_backup.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Equal fills give equal bytes and different fills give different ones, so comparing with
// Configuration(n) tells which configuration an entry holds.
Bytes Configuration(std::uint8_t fill) {
    EcuSections sections;
    sections.map.bytes.fill(fill);
    sections.recordA.Set(RecordA::switchRpm, fill);
    return EncodeConfigFile({3, 1, 'A'}, sections);
}

// Leaves the VIN and the list of backups empty, so an entry made from it is linked to no backup
// until a test adds one. The firmware text 3.1A agrees with the header that Configuration writes.
VehicleData Vehicle(const std::string& make, const std::string& model = "Octavia") {
    VehicleData vehicle;
    vehicle.make = make;
    vehicle.model = model;
    vehicle.engineCode = "CHPA";
    vehicle.date = "2026-12-18 09:30";
    vehicle.firmware = "3.1A";
    return vehicle;
}

// Folder names are collected along with file names, and a name found in two folders counts once.
// Comparing the whole set also shows a stray file of another name left anywhere below the folder.
std::set<std::string> FileNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next call can read it. An existing file is replaced.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// gtest builds a new fixture for each test, so entry numbers start again at 1 in each of them.
class Library : public testing::Test {
  protected:
    test::TempFolder folder{"k42-library"};
};

// The texts aim at what could break a line-based file or a path: separators and .. in names, a
// backslash followed by n, control bytes, CR LF, a trailing blank and a text of 5000 bytes.
TEST_F(Library, OddTextsRoundTripAndNeverChooseWhereAFileGoes) {
    VehicleData odd = Vehicle("../../etc/passwd", "C:\\Windows\\..\\\"quoted\"");
    odd.engineCode = ".";
    odd.engineSize = "1.6 l \\n not a break";
    odd.cylinders = 4;
    odd.injectorMake = "Valtek / Rail";
    odd.reducerMake = "大众 捷达 ";
    odd.nozzleSize = std::string(5000, 'x');
    odd.odometerKm = 0;
    odd.customer = "Müller ÖÄ\ttab \x01 control";
    odd.notes = "first line\n\n中文 第三行\r\nback\\slash\n";
    odd.vin = "VK42SMLTD00004242";
    VehicleData plain = Vehicle("Škoda");
    plain.firmware.clear();  // taken from the configuration's header

    const LibraryEntryRead first = AddToLibrary(folder, Configuration(1), odd);
    const LibraryEntryRead second = AddToLibrary(folder, Configuration(2), plain);
    ASSERT_TRUE(first.entry) << first.error;
    ASSERT_TRUE(second.entry) << second.error;

    const LibraryListing listing = ListLibrary(folder);
    // gtest evaluates the streamed message only on failure, so refused[0] is reached only when the
    // list has an element.
    ASSERT_TRUE(listing.refused.empty()) << listing.refused[0].error;
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].vehicle, odd);
    EXPECT_EQ(listing.entries[1].vehicle.firmware, "3.1A");
    EXPECT_EQ(ReadLibraryConfiguration(listing.entries[0]), Configuration(1));
    EXPECT_EQ(ReadLibraryConfiguration(listing.entries[1]), Configuration(2));
    // File names come from the entry's number alone, so the make with ../ in it leaves no trace in
    // them.
    EXPECT_EQ(FileNames(folder), (std::set<std::string>{"ConfigData", "Library", "entry-1.r8d", "entry-1.txt",
                                                        "entry-2.r8d", "entry-2.txt"}));
}

TEST_F(Library, DataThatCannotBeKeptIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        VehicleData vehicle;
    };
    // 0xC3 opens a two-byte UTF-8 sequence, and the bracket after it cannot continue one.
    VehicleData notUtf8 = Vehicle(std::string("bad \xC3(", 6));
    VehicleData twoLines = Vehicle("two\nlines");
    VehicleData cylinders = Vehicle("Opel");
    cylinders.cylinders = 0;
    VehicleData vin = Vehicle("Opel");
    vin.vin = "VK42/../X";
    VehicleData date = Vehicle("Opel");
    date.date = "18.12.2026";
    VehicleData tie = Vehicle("Opel");
    tie.backups = {"../ecu-2026-12-15_10-20-33-fw3.1A.r8d"};
    for (const Case& c :
         {Case{"not UTF-8", notUtf8}, Case{"line break", twoLines}, Case{"cylinders", cylinders},
          Case{"vin", vin}, Case{"date", date}, Case{"backup path", tie}}) {
        const LibraryEntryRead added = AddToLibrary(folder, Configuration(1), c.vehicle);
        EXPECT_FALSE(added.entry) << c.what;
        EXPECT_FALSE(added.error.empty()) << c.what;
    }
    // The vehicle data is good here; it is the configuration of two bytes that is too short to
    // hold a version.
    EXPECT_FALSE(AddToLibrary(folder, Bytes{3, 1}, Vehicle("Opel")).entry);
    // entry-1 is the name the first stored entry gets, so a refused call that had written its
    // configuration would have left this file.
    EXPECT_FALSE(fs::exists(LibraryFolder(folder) / "entry-1.r8d"));
}

TEST(LibraryEntryFile, DamagedOrForeignFilesAreRefusedNamingTheLine) {
    const std::string good = FormatVehicleData(Vehicle("Opel"));
    ASSERT_TRUE(ParseVehicleData(good).vehicle) << ParseVehicleData(good).error;
    struct Case {
        std::string text;
        const char* line;
    };
    for (const Case& c : {
             Case{"", "line 1"},
             Case{"K42 vehicle check 1\n", "line 1"},
             Case{"K42 library entry 2\n", "line 1"},
             Case{good + "colour red\n", "line 15"},
             Case{good + "make Opel\n", "line 15"},
             Case{good + "customer a\\qb\n", "line 15"},
             Case{good + "customer trailing\\\n", "line 15"},
             Case{good + "cylinders 99\n", "line 15"},
             Case{good + "odometer -5\n", "line 15"},
             Case{good + "note \xFF\xFE\n", "line 15"},
             Case{good + "backup ../../secret\n", "line 15"},
             Case{"K42 library entry 1\nmake Opel\ndate yesterday\n", "line 3"},
             Case{"K42 library entry 1\nfirmware 3.1A\n", "\"date\""},
         }) {
        const ParsedVehicleData parsed = ParseVehicleData(c.text);
        EXPECT_FALSE(parsed.vehicle) << c.text;
        EXPECT_NE(parsed.error.find(c.line), std::string::npos) << c.text << " -> " << parsed.error;
    }
}

TEST_F(Library, ADamagedEntryIsRefusedNamingItsLineAndTheRestStillLists) {
    ASSERT_TRUE(AddToLibrary(folder, Configuration(1), Vehicle("Opel")).entry);
    ASSERT_TRUE(AddToLibrary(folder, Configuration(2), Vehicle("Fiat")).entry);
    const fs::path library = LibraryFolder(folder);
    WriteText(library / "entry-2.txt", "K42 library entry 1\nmake Fiat\nwheels 4\n");
    WriteText(library / "entry-3.txt", FormatVehicleData(Vehicle("Kia")));  // its configuration is missing
    // Its name is not of the entry-N form, so it is neither listed nor counted among the refused.
    WriteText(library / "notes.txt", "a file of the fitter's own");

    const LibraryListing listing = ListLibrary(folder);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].vehicle.make, "Opel");
    // The refusals come in the order of the entries: entry-2 with its bad line, then entry-3
    // without a configuration.
    ASSERT_EQ(listing.refused.size(), 2u);
    EXPECT_NE(listing.refused[0].error.find("line 3"), std::string::npos) << listing.refused[0].error;
    EXPECT_NE(listing.refused[1].error.find("configuration"), std::string::npos) << listing.refused[1].error;
}

#ifndef _WIN32
TEST_F(Library, PlantedLinksAreNeitherListedNorWrittenThrough) {
    ASSERT_TRUE(AddToLibrary(folder, Configuration(1), Vehicle("Opel")).entry);
    const fs::path library = LibraryFolder(folder);
    const fs::path outside = folder.path() / "outside.txt";
    WriteText(outside, FormatVehicleData(Vehicle("Planted")));
    // A real configuration stands beside the planted link, so the refusal can only come from the
    // text being a link and not from a missing configuration.
    fs::copy_file(library / "entry-1.r8d", library / "entry-2.r8d");
    fs::create_symlink(outside, library / "entry-2.txt");

    const LibraryListing listing = ListLibrary(folder);
    ASSERT_EQ(listing.entries.size(), 1u);
    ASSERT_EQ(listing.refused.size(), 1u);
    EXPECT_NE(listing.refused[0].error.find("link"), std::string::npos) << listing.refused[0].error;

    // A link planted at the next free name is passed over, and what it points to stays untouched.
    const fs::path target = folder.path() / "target.r8d";
    WriteText(target, "mine");
    fs::create_symlink(target, library / "entry-3.r8d");
    const LibraryEntryRead added = AddToLibrary(folder, Configuration(3), Vehicle("Seat"));
    ASSERT_TRUE(added.entry) << added.error;
    // Numbers 1 and 2 are in use and the link occupies 3, so the next free number is 4.
    EXPECT_EQ(added.entry->id, "entry-4");
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
}

TEST_F(Library, ALinkAtTheLibrarysOwnNameIsNotFollowed) {
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // ConfigData has to exist before the link can be made inside it, since
    // create_directory_symlink makes no parent folders.
    fs::create_directories(folder.path() / "ConfigData");
    fs::create_directory_symlink(elsewhere, LibraryFolder(folder));
    EXPECT_FALSE(AddToLibrary(folder, Configuration(1), Vehicle("Opel")).entry);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // The listing reports the link as one refusal, so the fitter does not simply see an empty
    // library.
    EXPECT_EQ(ListLibrary(folder).refused.size(), 1u);
}
#endif

TEST_F(Library, EntriesAreLookedUpOnlyByTheirOwnNames) {
    ASSERT_TRUE(AddToLibrary(folder, Configuration(1), Vehicle("Opel")).entry);
    EXPECT_TRUE(ReadLibraryEntry(folder, "entry-1").entry);
    // entry-01 has the number 1, and entry-1/../entry-1 could lead back to the same file, so both
    // would succeed if the number or the path were interpreted. The name has to match exactly.
    // entry-2 is well formed but was not added.
    for (const char* id : {"entry-01", "entry-1/../entry-1", "../entry-1", "entry-", "entry-2", "1", ""})
        EXPECT_FALSE(ReadLibraryEntry(folder, id).entry) << id;
}

TEST(LibrarySearch, FiltersMatchWholeFieldsAndTheSearchAnyPartIgnoringCase) {
    VehicleData vehicle = Vehicle("Škoda", "Octavia");
    vehicle.engineCode = "CHPA";
    vehicle.customer = "Jan Novák";
    vehicle.notes = "Reducer swapped\n换了减压器";
    vehicle.vin = "VK42SMLTD00004242";
    vehicle.odometerKm = 123456;
    struct Case {
        LibraryFilter filter;
        bool matches;
    };
    // The filter's fields are make, model, engine code, firmware and search, and an empty one sets
    // no condition. Skoda fails because folding changes case but keeps accents, and Octav fails
    // because a field must match whole. The search looks inside texts and the odometer's digits:
    // 23456 is found in 123456. In the last case the make matches but the search does not, and
    // both must.
    for (const Case& c : {
             Case{{}, true},
             Case{{"šKODA", "", "", "", ""}, true},
             Case{{"Skoda", "", "", "", ""}, false},
             Case{{"", "octavia", "chpa", "3.1a", ""}, true},
             Case{{"", "Octav", "", "", ""}, false},
             Case{{"", "", "", "3.2A", ""}, false},
             Case{{"", "", "", "", "NOVÁK"}, true},
             Case{{"", "", "", "", "减压器"}, true},
             Case{{"", "", "", "", "swapped"}, true},
             Case{{"", "", "", "", "4242"}, true},
             Case{{"", "", "", "", "23456"}, true},
             Case{{"", "", "", "", "Passat"}, false},
             Case{{"škoda", "", "", "", "passat"}, false},
         })
        EXPECT_EQ(MatchesLibraryFilter(vehicle, c.filter), c.matches)
            << c.filter.make << "|" << c.filter.model << "|" << c.filter.search;
    EXPECT_EQ(FoldCase("ÀÉÎ ΑΩ ЖЁ Ab"), "àéî αω жё ab");
}

TEST_F(Library, WritersAtOnceLoseNoEntry) {
    // Four threads add 20 entries each to one folder, 80 in all, and each entry has its own pair
    // of make and model. Two writers taking the same number would show as a missing pair or a
    // wrong count.
    constexpr int kWriters = 4;
    constexpr int kEach = 20;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([this, w] {
            for (int i = 0; i < kEach; ++i) {
                const LibraryEntryRead added =
                    AddToLibrary(folder, Configuration(static_cast<std::uint8_t>(w)),
                                 Vehicle("writer " + std::to_string(w), std::to_string(i)));
                // A fatal ASSERT would only return from the lambda and end this writer early, so
                // the check is an EXPECT.
                EXPECT_TRUE(added.entry) << added.error;
            }
        });
    for (std::thread& writer : writers) writer.join();

    const LibraryListing listing = ListLibrary(folder);
    EXPECT_TRUE(listing.refused.empty());
    ASSERT_EQ(listing.entries.size(), static_cast<std::size_t>(kWriters * kEach));
    std::set<std::string> seen;
    for (const LibraryEntry& entry : listing.entries) {
        seen.insert(entry.vehicle.make + "/" + entry.vehicle.model);
        // The make ends in the writer's number as a single digit, so kWriters must not exceed 10.
        // An entry of writer 2 must carry the configuration filled with 2; this fails if the text
        // of one writer is stored with the configuration of another.
        const int writer = entry.vehicle.make.back() - '0';
        EXPECT_EQ(ReadLibraryConfiguration(entry), Configuration(static_cast<std::uint8_t>(writer)))
            << entry.id;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kEach));
}

TEST_F(Library, BackupsTiedByTheFitterAreListedWithTheVehicle) {
    EcuSections sections;
    const BackupResult backup = WriteConfigBackup(folder, {2026, 12, 15, 10, 20, 33}, {3, 1, 'A'}, sections);
    ASSERT_TRUE(backup.ok()) << backup.error;
    // A second backup that is not tied, so a list that simply returned all backups would be
    // noticed.
    ASSERT_TRUE(WriteConfigBackup(folder, {2026, 12, 16, 8, 0, 0}, {3, 1, 'A'}, sections).ok());
    const LibraryEntryRead added = AddToLibrary(folder, Configuration(1), Vehicle("Opel"));
    ASSERT_TRUE(added.entry);
    EXPECT_TRUE(BackupsOfEntry(folder, *added.entry).empty());

    // First a well-formed name of a backup that does not exist, then a real backup with an entry
    // that does not exist: both ends of a tie must be there.
    EXPECT_FALSE(TieBackupToEntry(folder, "entry-1", "ecu-2020-01-01_00-00-00-fw3.1A.r8d"));
    EXPECT_FALSE(TieBackupToEntry(folder, "entry-9", backup.path.filename().string()));
    ASSERT_TRUE(TieBackupToEntry(folder, "entry-1", backup.path.filename().string()));
    ASSERT_TRUE(TieBackupToEntry(folder, "entry-1", backup.path.filename().string()));  // once is enough

    // added.entry was filled before the ties were made and does not hold them, so the entry is
    // read again.
    const LibraryEntryRead read = ReadLibraryEntry(folder, "entry-1");
    ASSERT_TRUE(read.entry) << read.error;
    EXPECT_EQ(read.entry->vehicle.backups.size(), 1u);
    EXPECT_EQ(BackupsOfEntry(folder, *read.entry), std::vector<fs::path>{backup.path});
    EXPECT_TRUE(fs::exists(backup.path));  // tied, not moved
}

// K42's form and k42ctl change one entry at the same moment: every tie made stays, and so does the last
// vehicle data written, whatever list of ties the form was filled with.
TEST_F(Library, TiesAndEditsAtOnceLoseNoTie) {
    // Twelve backups, one for each tie. The index becomes the minute in the time stamp, which
    // keeps the names apart, so the product must not exceed 60. It must also stay within the
    // number of backups that rotation keeps, since a tie to a removed backup is refused.
    constexpr int kWriters = 4;
    constexpr int kEach = 3;
    EcuSections sections;
    std::vector<std::string> backups;
    for (int i = 0; i < kWriters * kEach; ++i) {
        const BackupResult backup =
            WriteConfigBackup(folder, {2026, 12, 15, 10, i, 0}, {3, 1, 'A'}, sections);
        ASSERT_TRUE(backup.ok()) << backup.error;
        backups.push_back(backup.path.filename().string());
    }
    ASSERT_TRUE(AddToLibrary(folder, Configuration(1), Vehicle("Opel")).entry);

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                // Each writer ties its own slice of the list: writer 2 takes backups 6 to 8.
                const FileWriteResult tied = TieBackupToEntry(folder, "entry-1", backups[w * kEach + i]);
                EXPECT_TRUE(tied) << tied.error;
                // The vehicle passed in has an empty list of backups. The update must keep the
                // ties already in the entry and not replace them with that list.
                const FileWriteResult edited =
                    UpdateLibraryEntry(folder, "entry-1", Vehicle("Opel", "Astra"));
                EXPECT_TRUE(edited) << edited.error;
            }
        });
    for (std::thread& writer : writers) writer.join();

    const LibraryEntryRead read = ReadLibraryEntry(folder, "entry-1");
    ASSERT_TRUE(read.entry) << read.error;
    EXPECT_EQ(read.entry->vehicle.model, "Astra");
    // The order of the ties depends on how the threads interleave, so the two lists are compared
    // as sets.
    EXPECT_EQ(std::set<std::string>(read.entry->vehicle.backups.begin(), read.entry->vehicle.backups.end()),
              std::set<std::string>(backups.begin(), backups.end()));
    EXPECT_TRUE(ListLibrary(folder).refused.empty());
}

// A backup taken while the OBD adapter knew the car's VIN belongs to every entry of that VIN, whoever typed
// it how; the VIN stays beside the backup, and goes with it when the backup is rotated out.
TEST_F(Library, BackupsTakenFromACarOfTheEntrysVinAreListedWithTheVehicle) {
    EcuSections sections;
    const BackupResult ours = WriteConfigBackup(folder, {2026, 12, 15, 10, 20, 33}, {3, 1, 'A'}, sections);
    const BackupResult other = WriteConfigBackup(folder, {2026, 12, 15, 11, 0, 0}, {3, 1, 'A'}, sections);
    const BackupResult unknown = WriteConfigBackup(folder, {2026, 12, 15, 12, 0, 0}, {3, 1, 'A'}, sections);
    ASSERT_TRUE(ours.ok() && other.ok() && unknown.ok());
    ASSERT_TRUE(RecordBackupVin(ours.path, "VK42SMLTD00004242"));
    ASSERT_TRUE(RecordBackupVin(other.path, "WVWZZZ1JZXW000001"));
    // An empty text, a blank inside, a path, and 18 characters, one more than a VIN has.
    for (const std::string& bad : std::vector<std::string>{"", "VK42 SMLTD", "../x", std::string(18, 'A')})
        EXPECT_FALSE(RecordBackupVin(unknown.path, bad)) << bad;
    EXPECT_EQ(ReadBackupVin(ours.path), "VK42SMLTD00004242");
    EXPECT_EQ(ReadBackupVin(unknown.path), std::nullopt);
    EXPECT_TRUE(fs::exists(ours.path));

    VehicleData vehicle = Vehicle("Opel");
    // The recorded VIN is in upper case, so the match below has to ignore case.
    vehicle.vin = "vk42smltd00004242";
    const LibraryEntryRead added = AddToLibrary(folder, Configuration(1), vehicle);
    ASSERT_TRUE(added.entry) << added.error;
    EXPECT_EQ(BackupsOfEntry(folder, *added.entry), std::vector<fs::path>{ours.path});
    ASSERT_TRUE(TieBackupToEntry(folder, added.entry->id, unknown.path.filename().string()));
    // The list joins the backup matched by VIN with the one tied by hand, and the comparison fixes
    // their order: 10:20 before 12:00.
    EXPECT_EQ(BackupsOfEntry(folder, *ReadLibraryEntry(folder, added.entry->id).entry),
              (std::vector<fs::path>{ours.path, unknown.path}));
    // An entry without a VIN must not pair up with backups whose car is unknown.
    const LibraryEntryRead noVin = AddToLibrary(folder, Configuration(2), Vehicle("Opel"));
    ASSERT_TRUE(noVin.entry);
    EXPECT_TRUE(BackupsOfEntry(folder, *noVin.entry).empty());

    // Rotated out, the backup takes its VIN along; a later backup of the same name is of no known car.
    for (int i = 0; i < static_cast<int>(kBackupsKept); ++i)
        ASSERT_TRUE(WriteConfigBackup(folder, {2026, 12, 16, 0, i, 0}, {3, 1, 'A'}, sections).ok());
    EXPECT_FALSE(fs::exists(ours.path));
    EXPECT_FALSE(fs::exists(BackupVinFile(ours.path)));
    // Sets up a VIN file at a name that has no backup. fs::remove returns false and does not throw
    // if the backup is already gone, so this works whether or not rotation took it first.
    ASSERT_TRUE(RecordBackupVin(other.path, "VK42SMLTD00004242"));
    fs::remove(other.path);
    const BackupResult again = WriteConfigBackup(folder, {2026, 12, 15, 11, 0, 0}, {3, 1, 'A'}, sections);
    // The same time stamp and firmware give the same name. At a different path the missing VIN
    // checked next would prove nothing.
    ASSERT_EQ(again.path, other.path);
    EXPECT_EQ(ReadBackupVin(again.path), std::nullopt);
}

}  // namespace
}  // namespace k42
