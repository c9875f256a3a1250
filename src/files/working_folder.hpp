#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace k42 {

// The folder in which the programs keep their files (Dev.dat, Config.ini, language.ini, Lang/, ConfigData/,
// Firmware/, Docs/, Ecod.dat). A program started in a folder that already holds one of them (Docs/ aside)
// keeps working there, as it always did; otherwise it works in the user's own working folder, which is filled from the
// data an installation ships. --workdir DIR names the folder outright.

enum class WorkingFolderSource {
    Option,   // --workdir DIR
    Current,  // the folder the program was started in, which already is a working folder
    PerUser,  // the platform's per-user application-data folder
};

struct WorkingFolderChoice {
    std::filesystem::path folder;
    WorkingFolderSource source = WorkingFolderSource::PerUser;
    // The folder is created and completed from the installed data: true for --workdir and the per-user folder,
    // false for a folder the program was started in, which is used exactly as it stands.
    bool prepare() const { return source != WorkingFolderSource::Current; }
};

// True when the folder holds Dev.dat, Config.ini, language.ini, Ecod.dat, Lang/, ConfigData/ or Firmware/.
bool IsWorkingFolder(const std::filesystem::path& folder);

WorkingFolderChoice ChooseWorkingFolder(const std::optional<std::filesystem::path>& option,
                                        const std::filesystem::path& current, const std::filesystem::path& perUser);

// Takes "--workdir DIR" or "--workdir=DIR" out of a program's arguments, so the rest reads as before.
struct WorkdirOption {
    std::optional<std::filesystem::path> folder;
    std::string error;  // "--workdir needs a folder" when the value is missing or empty
};
WorkdirOption TakeWorkdirOption(std::vector<std::string>& arguments);

// Creates the folder and copies into it whatever of the installed data (shippedData, laid out as a working
// folder) it does not hold yet. A file that is there is never replaced, with one exception: a shipped
// language file that changed since it was last copied into this folder replaces the folder's copy, which is
// kept beside it under a free name "<name>.old", "<name>.old2", ... when its content differs. The shipped
// content last copied is recorded in Lang/.shipped, so a copy the fitter edited afterwards stays until the
// program ships a different file. An empty or missing shippedData only creates the folder.
struct PreparedWorkingFolder {
    bool ok = false;                               // the folder exists (whatever could not be copied)
    std::string error;                             // why the folder could not be created
    std::vector<std::filesystem::path> copied;     // relative to the folder
    std::vector<std::filesystem::path> keptAside;  // older language files, relative to the folder
    std::vector<std::string> warnings;             // files that could not be copied, and why
};
// At start: removes what a process killed while writing left behind in the folders the programs write (the
// working folder, Lang/, ConfigData/ and its backup folder). Returns how many files were removed.
std::size_t RemoveWriterLeftoversOfWorkingFolder(const std::filesystem::path& folder);

PreparedWorkingFolder PrepareWorkingFolder(const std::filesystem::path& folder,
                                           const std::filesystem::path& shippedData);

}  // namespace k42
