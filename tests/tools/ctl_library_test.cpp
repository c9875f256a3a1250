// k42ctl library: its command line and its commands on a library in a temporary working folder.
#include "ctl_library.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "files/config_backup.hpp"
#include "files/config_file.hpp"
#include "support/temp_folder.hpp"

namespace k42::ctl {
namespace {

using Arguments = std::vector<std::string>;

// The command word is the first argument that is neither an option nor an option's value: after
// --port the word library is a value, after --timeout 5 it is the command.
TEST(LibraryCommandLine, OptionsAreTakenOrRefusedWithAReason) {
    EXPECT_FALSE(IsLibraryCommand({"--port", "library", "list"}));
    EXPECT_TRUE(IsLibraryCommand({"--timeout", "5", "library", "list"}));
    EXPECT_FALSE(IsLibraryCommand({"save", "library"}));

    const auto add =
        ParseLibraryOptions({"library", "add", "car.r8d", "--make", "Škoda", "--cylinders", "4", "--odometer",
                             "123456", "--notes", "a\nb", "--vin", "VK42", "--json"});
    ASSERT_TRUE(add.options) << add.error;
    EXPECT_EQ(add.options->command, LibraryCommand::Add);
    EXPECT_EQ(add.options->file, "car.r8d");
    EXPECT_EQ(add.options->vehicle.make, "Škoda");
    EXPECT_EQ(add.options->vehicle.cylinders, 4);
    EXPECT_EQ(add.options->vehicle.odometerKm, 123456);
    EXPECT_EQ(add.options->vehicle.notes, "a\nb");
    EXPECT_TRUE(add.options->json);

    // The same --make that describes the vehicle for add is a search condition for list, so it
    // must arrive in filter and not in vehicle.
    const auto list = ParseLibraryOptions({"library", "list", "--make", "opel", "--search", "astra"});
    ASSERT_TRUE(list.options) << list.error;
    EXPECT_EQ(list.options->filter.make, "opel");
    EXPECT_EQ(list.options->filter.search, "astra");

    const auto fromEcu = ParseLibraryOptions({"--port", "/dev/ttyUSB0", "library", "add", "--from-ecu"});
    ASSERT_TRUE(fromEcu.options) << fromEcu.error;
    EXPECT_TRUE(fromEcu.options->fromEcu);
    EXPECT_EQ(fromEcu.options->port, "/dev/ttyUSB0");

    // Each line breaks one rule of the command line. An entry name may not be a path, so
    // ../entry-1 cannot lead out of the library; a vehicle field does not belong to show; add
    // takes either a file or --from-ecu, and --port only makes sense with the latter; numbers must
    // be whole and in range, which 40 cylinders are not.
    for (const Arguments& refused : {
             Arguments{"library"},
             Arguments{"library", "remove", "entry-1"},
             Arguments{"library", "show"},
             Arguments{"library", "show", "../entry-1"},
             Arguments{"library", "show", "entry-1", "--make", "Opel"},
             Arguments{"library", "export", "entry-1"},
             Arguments{"library", "tie", "entry-1"},
             Arguments{"library", "add"},
             Arguments{"library", "add", "car.r8d", "--from-ecu"},
             Arguments{"library", "add", "car.r8d", "--port", "/dev/ttyUSB0"},
             Arguments{"library", "add", "car.r8d", "--cylinders", "four"},
             Arguments{"library", "add", "car.r8d", "--cylinders", "40"},
             Arguments{"library", "add", "car.r8d", "--odometer", "-1"},
             Arguments{"library", "list", "--colour", "red"},
             Arguments{"library", "list", "--search"},
         })
        EXPECT_FALSE(ParseLibraryOptions(refused).options) << testing::PrintToString(refused);
}

// Runs commands through the real parser and RunLibraryCommand, with only the ECU replaced: readEcu
// answers from ecuHolds and ecuExit.
class LibraryCommands : public testing::Test {
  protected:
    LibraryCtlOptions Options(const Arguments& arguments) {
        const auto parsed = ParseLibraryOptions(arguments);
        EXPECT_TRUE(parsed.options) << parsed.error;
        // A refused line is reported as a test failure, and value_or keeps the helper from reading
        // an empty optional afterwards. Lines meant to fail in Run must therefore still parse.
        return parsed.options.value_or(LibraryCtlOptions{});
    }
    int Run(const Arguments& arguments) {
        // Both streams are emptied first, so the checks after a run see only its own text. The
        // fixed time makes the list output predictable.
        out.str({});
        err.str({});
        return RunLibraryCommand(Options(arguments), folder.path(), "2026-12-18 09:30", readEcu, out, err);
    }

    test::TempFolder folder{"k42ctl-library"};
    std::ostringstream out;
    std::ostringstream err;
    // Without a value the read from the ECU has failed, and ecuExit tells the command with which
    // exit code to end.
    std::optional<std::vector<std::uint8_t>> ecuHolds;
    int ecuExit = 0;
    // The lambda captures this and not copies, so a test can set ecuHolds or ecuExit later and the
    // next run sees it.
    EcuConfigurationReader readEcu = [this](int& exitCode) {
        exitCode = ecuExit;
        return ecuHolds;
    };
};

// The steps build on each other: the two adds create entry-1 and entry-2, which the later list,
// tie, show and export commands rely on.
TEST_F(LibraryCommands, AddListShowAndExport) {
    EcuSections sections;
    sections.map.bytes.fill(9);
    const std::vector<std::uint8_t> file = EncodeConfigFile({3, 1, 'A'}, sections);
    ASSERT_TRUE(WriteFileBytes(folder / "car.r8d", file));
    // The firmware letter B and the different sections set the ECU's configuration apart from the
    // file's, so a mix-up of the two sources would show in the list.
    ecuHolds = EncodeConfigFile({3, 1, 'B'}, EcuSections{});

    ASSERT_EQ(Run({"library", "add", (folder / "car.r8d").string(), "--make", "Opel", "--model", "Astra",
                   "--engine", "Z16XER", "--customer", "Tab\there", "--notes", "新 \"note\"\nsecond"}),
              0)
        << err.str();
    EXPECT_EQ(out.str(), "entry-1\n");
    ASSERT_EQ(
        Run({"library", "add", "--from-ecu", "--make", "Škoda", "--vin", "VK42SMLTD00004242", "--json"}), 0)
        << err.str();
    EXPECT_NE(out.str().find("\"entry\":\"entry-2\""), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"firmware\":\"3.1B\""), std::string::npos) << out.str();

    EXPECT_EQ(Run({"library", "list"}), 0);
    // Columns are separated by tabs and empty fields keep their place. The tab inside the
    // customer's name is printed as a space, since it would otherwise add a column.
    EXPECT_EQ(out.str(),
              "entry-1\tOpel\tAstra\tZ16XER\t3.1A\t2026-12-18 09:30\t\tTab here\n"
              "entry-2\tŠkoda\t\t\t3.1B\t2026-12-18 09:30\tVK42SMLTD00004242\t\n");
    // The make matches without regard to case, also for the non-ASCII letter at its start.
    EXPECT_EQ(Run({"library", "list", "--make", "škoda"}), 0);
    EXPECT_EQ(out.str().substr(0, 8), "entry-2\t");
    // SECOND is found in the notes of entry-1 only. In JSON the quotes and the line break are
    // escaped while the Chinese character stays as it is; the plain show below prints the notes
    // with real line breaks.
    EXPECT_EQ(Run({"library", "list", "--search", "SECOND", "--json"}), 0);
    EXPECT_NE(out.str().find("\"notes\":\"新 \\\"note\\\"\\u000asecond\""), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("entry-2"), std::string::npos) << out.str();

    // The backup is written into the library's working folder because tie is given a bare file
    // name and no path.
    const BackupResult backup = WriteConfigBackup(folder, {2026, 12, 18, 9, 0, 0}, {3, 1, 'A'}, sections);
    ASSERT_TRUE(backup.ok());
    EXPECT_EQ(Run({"library", "tie", "entry-1", backup.path.filename().string()}), 0) << err.str();
    EXPECT_EQ(Run({"library", "show", "entry-1"}), 0);
    EXPECT_NE(out.str().find("backup: " + backup.path.filename().string() + "\n"), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("notes:\n新 \"note\"\nsecond\n"), std::string::npos) << out.str();

    const auto exported = folder / "out" / "copy.r8d";
    std::filesystem::create_directories(exported.parent_path());
    EXPECT_EQ(Run({"library", "export", "entry-1", exported.string()}), 0) << err.str();
    // Export must give back the added file byte for byte.
    EXPECT_EQ(ReadFileBytes(exported), file);
}

TEST_F(LibraryCommands, FailuresEndWithTheirExitCodesAndWriteNothing) {
    struct Case {
        Arguments arguments;
        int exitCode;
    };
    ASSERT_TRUE(WriteFileBytes(folder / "short.r8d", std::vector<std::uint8_t>{3, 1}));
    ecuExit = 3;  // no ECU
    // These lines all parse, so the exit codes come from the command itself: 5 for a missing or
    // damaged file or an unknown entry, 3 passed on from the ECU reader, 2 for a bad VIN. The last
    // case has both a short file and a bad VIN, and the VIN decides.
    for (const Case& c : {
             Case{{"library", "show", "entry-7"}, 5},
             Case{{"library", "export", "entry-7", (folder / "x.r8d").string()}, 5},
             Case{{"library", "add", (folder / "missing.r8d").string()}, 5},
             Case{{"library", "add", (folder / "short.r8d").string()}, 5},
             Case{{"library", "add", "--from-ecu"}, 3},
             Case{{"library", "tie", "entry-1", "ecu-2026-12-18_09-00-00-fw3.1A.r8d"}, 5},
             Case{{"library", "add", (folder / "short.r8d").string(), "--vin", "VK42-!"}, 2},
         }) {
        EXPECT_EQ(Run(c.arguments), c.exitCode) << testing::PrintToString(c.arguments);
        EXPECT_FALSE(err.str().empty());
    }
    // An empty list after all the failed adds proves that none of them left an entry behind, not
    // even a refused one.
    EXPECT_EQ(Run({"library", "list", "--json"}), 0);
    EXPECT_EQ(out.str(), "{\"entries\":[],\"refused\":[]}\n");
}

}  // namespace
}  // namespace k42::ctl
