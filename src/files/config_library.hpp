#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/atomic_file.hpp"
#include "files/config_file.hpp"
#include "files/library_entry_file.hpp"

namespace k42 {

// The library of configurations, ConfigData/Library of the working folder: each entry is a configuration file
// ("entry-12.r8d", the 263 bytes File > Save writes) and its vehicle file beside it ("entry-12.txt"). The
// library makes the names itself, never from what the fitter typed, so no text can change where a file goes.
// Entries are added by several programs at once (K42 and k42ctl): a new entry's configuration file is created
// only where nothing stands yet, which claims its number, and every file is written whole or not at all.
inline const std::filesystem::path kLibraryFolder = std::filesystem::path("ConfigData") / "Library";

std::filesystem::path LibraryFolder(const std::filesystem::path& workingDirectory);

// "entry-" and a number without leading zeros: the only names an entry is looked up by.
bool IsLibraryEntryId(std::string_view id);

struct LibraryEntry {
    std::string id;  // "entry-12"
    VehicleData vehicle;
    std::filesystem::path configuration;  // the entry's .r8d
    std::filesystem::path vehicleFile;    // the entry's .txt
};

struct LibraryProblem {
    std::filesystem::path file;
    std::string error;  // English, naming the line when the vehicle file was refused
};

struct LibraryListing {
    std::vector<LibraryEntry> entries;  // in the order they were added
    std::vector<LibraryProblem> refused;
};

// Every entry of the library; a damaged or foreign vehicle file, a link standing at an entry's name or an
// entry without its configuration is refused on its own, and the rest still lists.
LibraryListing ListLibrary(const std::filesystem::path& workingDirectory);

struct LibraryEntryRead {
    std::optional<LibraryEntry> entry;
    std::string error;
};
LibraryEntryRead ReadLibraryEntry(const std::filesystem::path& workingDirectory, std::string_view id);

// The entry's configuration file, read only when it is a regular file and no link.
std::optional<std::vector<std::uint8_t>> ReadLibraryConfiguration(const LibraryEntry& entry);

// The firmware a configuration file's header names, as an entry keeps it: "3.1A".
std::string FirmwareText(const ConfigFileHeader& header);

// Adds a configuration file's bytes with its vehicle data. The bytes must be a configuration file whose
// blocks can be read; an empty firmware is taken from the file's header.
LibraryEntryRead AddToLibrary(const std::filesystem::path& workingDirectory,
                              std::span<const std::uint8_t> configuration, VehicleData vehicle);

// Rewrites an existing entry's vehicle data; its configuration and its ties to backups stay as they are
// (ties change only through TieBackupToEntry, so a form filled before another program tied a backup loses no
// tie).
FileWriteResult UpdateLibraryEntry(const std::filesystem::path& workingDirectory, std::string_view id,
                                   const VehicleData& vehicle);

// Ties one of ConfigData/Backup's backups to an entry's vehicle; the backup itself stays where it is.
FileWriteResult TieBackupToEntry(const std::filesystem::path& workingDirectory, std::string_view id,
                                 const std::string& backupName);

// The backups of the entry's vehicle that are still in ConfigData/Backup, oldest first: those the fitter tied
// to it and those taken from a car of the entry's VIN.
std::vector<std::filesystem::path> BackupsOfEntry(const std::filesystem::path& workingDirectory,
                                                  const LibraryEntry& entry);

// Filters match a field as a whole, the search matches part of any text; both ignore case (Latin, Greek and
// Cyrillic letters), and an empty one matches everything.
struct LibraryFilter {
    std::string make;
    std::string model;
    std::string engineCode;
    std::string firmware;
    std::string search;
};
bool MatchesLibraryFilter(const VehicleData& vehicle, const LibraryFilter& filter);
std::vector<LibraryEntry> FilterLibrary(const std::vector<LibraryEntry>& entries,
                                        const LibraryFilter& filter);

// The text with its letters in lower case, as the filters compare it.
std::string FoldCase(std::string_view utf8);

}  // namespace k42
