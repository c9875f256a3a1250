/*
 * Keeps a library of configurations in a folder, where an entry is a pair of files sharing one
 * numbered name: the configuration itself and a text file describing the vehicle. Adding claims a
 * free number by creating the configuration file and then writes the description; listing goes by
 * the descriptions. Changes to an existing entry go through ChangeEntry, which reads, alters and
 * rewrites the description under a lock. Backups belong to an entry either by name or by VIN, and
 * text searches compare case-folded UTF-8.
 */
#include "files/config_library.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <system_error>

#include "files/backup_vin.hpp"
#include "files/bounded_file.hpp"
#include "files/config_backup.hpp"
#include "files/config_file.hpp"
#include "files/library_lock.hpp"
#include "files/text_encoding.hpp"

namespace k42 {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIdPrefix = "entry-";
constexpr std::string_view kVehicleExtension = ".txt";
constexpr std::string_view kConfigExtension = ".r8d";

// Accepts exactly one spelling per number, so IdOf gives back the same id: "entry-12" yields 12,
// while "entry-0" and "entry-012" are refused. As nothing but digits may follow the prefix, an
// accepted id cannot carry a path separator out of the folder.
std::optional<std::uint32_t> EntryNumber(std::string_view id) {
    if (!id.starts_with(kIdPrefix)) return std::nullopt;
    const std::string_view digits = id.substr(kIdPrefix.size());
    // Nine digits at most keep the value, up to 999999999, well within 32 bits.
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return std::nullopt;
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars stops at the first character that is no digit without reporting an error, so
    // "entry-12x" is caught only by comparing the end.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

std::string IdOf(std::uint32_t number) {
    return std::string(kIdPrefix) + std::to_string(number);
}

fs::path VehicleFileOf(const fs::path& folder, std::string_view id) {
    return folder / (std::string(id) + std::string(kVehicleExtension));
}

fs::path ConfigurationOf(const fs::path& folder, std::string_view id) {
    return folder / (std::string(id) + std::string(kConfigExtension));
}

// A regular file standing at the name itself; a link is never followed.
bool IsPlainFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

// Expects an id that EntryNumber accepts, as it builds file names from it unchecked. Both files
// must be plain files, but only the vehicle file is read here; the configuration's content is left
// to ReadLibraryConfiguration.
LibraryEntryRead ReadEntry(const fs::path& folder, std::string_view id) {
    const fs::path vehicleFile = VehicleFileOf(folder, id);
    const fs::path configuration = ConfigurationOf(folder, id);
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link counts as existing and is
    // reported below as a link, not as a missing entry.
    if (!fs::exists(fs::symlink_status(vehicleFile, error)))
        return {std::nullopt, "no entry " + std::string(id)};
    if (!IsPlainFile(vehicleFile))
        return {std::nullopt, vehicleFile.string() + ": not a file (a link is not followed)"};
    if (!IsPlainFile(configuration))
        return {std::nullopt,
                configuration.string() + ": the entry's configuration file is missing or a link"};
    const BoundedFile file = ReadBoundedFile(vehicleFile, kMaxLibraryEntryFile);
    if (!file.ok())
        return {std::nullopt,
                vehicleFile.string() + ": " + FileReadErrorText(file.error, kMaxLibraryEntryFile)};
    ParsedVehicleData parsed =
        ParseVehicleData({reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()});
    if (!parsed.vehicle) return {std::nullopt, vehicleFile.string() + ": " + parsed.error};
    return {LibraryEntry{std::string(id), std::move(*parsed.vehicle), configuration, vehicleFile}, {}};
}

// Goes by the stem whatever the extension, so a configuration without its vehicle file still
// occupies its number: with entry-3.txt and entry-7.r8d the result is 7. An empty or unreadable
// folder gives 0, which makes entry-1 the first to be tried.
std::uint32_t HighestNumber(const fs::path& folder) {
    std::uint32_t highest = 0;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        const fs::path name = item.path().filename();
        if (const auto number = EntryNumber(name.stem().string())) highest = std::max(highest, *number);
    }
    return highest;
}

// Decodes one code point; an invalid byte stands for itself.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start a
    // sequence, such as a stray continuation byte.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // Also catches a sequence cut off by the end of the text, before the loop below would read
    // past it.
    if (length <= 1 || at + length > text.size()) {
        ++at;
        return lead;
    }
    // The mask keeps the lead byte's payload bits. For C3 89 the length is 2 and the mask 0x1F,
    // leaving 3; the loop then makes (3 << 6) | 9 = 0xC9, the letter É.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        // Moves on by one byte only, so that the byte which broke the sequence is decoded afresh
        // as a possible start.
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return lead;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return value;
}

// Maps one code point to one code point by fixed ranges, independent of the locale; whatever lies
// outside them comes back unchanged. In the paired ranges the capital is even in some stretches
// and odd in others, hence the separate parity tests. 0xD7 is the multiplication sign, which sits
// among the capitals.
char32_t LowerCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1 capitals
    if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;  // Latin Extended-A, in pairs
    if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
    if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek capitals
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic capitals
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

// VINs are written in capitals, but a fitter may have typed one in small letters.
bool SameVin(const std::optional<std::string>& recorded, const std::string& vin) {
    // A backup with no recorded VIN matches nothing.
    return recorded && FoldCase(*recorded) == FoldCase(vin);
}

// An empty filter accepts any text; otherwise the whole text must be equal, not just a part of it.
bool SameFolded(const std::string& text, const std::string& filter) {
    return filter.empty() || FoldCase(text) == FoldCase(filter);
}

}  // namespace

fs::path LibraryFolder(const fs::path& workingDirectory) {
    return workingDirectory / kLibraryFolder;
}

bool IsLibraryEntryId(std::string_view id) {
    return EntryNumber(id).has_value();
}

// One bad entry does not stop the listing: it goes into refused with its reason, and the rest are
// still read. A folder that does not exist yet gives an empty listing without a complaint.
LibraryListing ListLibrary(const fs::path& workingDirectory) {
    const fs::path folder = LibraryFolder(workingDirectory);
    LibraryListing listing;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) {
        if (fs::exists(fs::symlink_status(folder, error)))
            listing.refused.push_back({folder, "not a folder (a link is not followed)"});
        return listing;
    }
    std::vector<std::uint32_t> numbers;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        const fs::path name = item.path().filename();
        // Only vehicle files are counted, so a configuration whose vehicle file is still to be
        // written does not show up as a broken entry.
        if (name.extension() != kVehicleExtension) continue;
        if (const auto number = EntryNumber(name.stem().string())) numbers.push_back(*number);
    }
    // Sorting the numbers rather than the names puts entry-2 before entry-10; the folder iterator
    // promises no order.
    std::sort(numbers.begin(), numbers.end());
    for (const std::uint32_t number : numbers) {
        LibraryEntryRead read = ReadEntry(folder, IdOf(number));
        if (read.entry)
            listing.entries.push_back(std::move(*read.entry));
        else
            listing.refused.push_back({VehicleFileOf(folder, IdOf(number)), read.error});
    }
    return listing;
}

LibraryEntryRead ReadLibraryEntry(const fs::path& workingDirectory, std::string_view id) {
    // The id comes from the caller, so it is checked before it becomes part of a path.
    if (!IsLibraryEntryId(id)) return {std::nullopt, "not the name of a library entry: use entry-N"};
    const fs::path folder = LibraryFolder(workingDirectory);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return {std::nullopt, "no entry " + std::string(id) + " (" + folder.string() + " is no folder)"};
    return ReadEntry(folder, id);
}

std::optional<std::vector<std::uint8_t>> ReadLibraryConfiguration(const LibraryEntry& entry) {
    // Checked again here because the file may have been replaced since the entry was read.
    if (!IsPlainFile(entry.configuration)) return std::nullopt;
    return ReadFileBytes(entry.configuration);
}

std::string FirmwareText(const ConfigFileHeader& header) {
    std::string text = std::to_string(header.fwMajor) + "." + std::to_string(header.fwMinor);
    const auto letter = static_cast<unsigned char>(header.fwLetter);
    // The letter is a raw byte from the file, so only ASCII letters and digits are appended: 3, 1,
    // 'A' gives "3.1A", and a zero byte gives "3.1".
    if ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z') ||
        (letter >= '0' && letter <= '9'))
        text += static_cast<char>(letter);
    return text;
}

LibraryEntryRead AddToLibrary(const fs::path& workingDirectory, std::span<const std::uint8_t> configuration,
                              VehicleData vehicle) {
    const ConfigFileVersionCheck version = CheckConfigFileVersion(configuration);
    // Another firmware version is no reason to refuse: a file only has to hold its version bytes
    // and decodable blocks.
    if (version.verdict == ConfigFileVersion::Damaged || !DecodeConfigFileBlocks(configuration))
        return {std::nullopt, "not a configuration file"};
    // Filled in before CheckVehicleData, so the derived text passes the same check as a typed one.
    // All checks on the input come before the folder is prepared, so a refused entry leaves
    // nothing on disk.
    if (vehicle.firmware.empty()) vehicle.firmware = FirmwareText(version.header);
    if (auto problem = CheckVehicleData(vehicle)) return {std::nullopt, *problem};
    const std::string text = FormatVehicleData(vehicle);
    if (text.size() > kMaxLibraryEntryFile) return {std::nullopt, "the vehicle data is too long to keep"};
    const fs::path folder = LibraryFolder(workingDirectory);
    if (auto problem = PrepareOwnFolder(folder)) return {std::nullopt, *problem};

    // Another program may claim the same number at the same moment: whoever creates the configuration file
    // first has it, the other takes the next number.
    for (std::uint32_t number = HighestNumber(folder) + 1;; ++number) {
        // Ends the loop: after entry-999999999 the next id has ten digits and EntryNumber refuses
        // it.
        if (!EntryNumber(IdOf(number))) return {std::nullopt, "the library is full"};
        const std::string id = IdOf(number);
        const FileWriteResult claimed = WriteNewFileAtomically(ConfigurationOf(folder, id), configuration);
        if (claimed.nameTaken) continue;
        if (!claimed) return {std::nullopt, claimed.error};
        const FileWriteResult described = WriteNewFileAtomically(VehicleFileOf(folder, id), text);
        if (described)
            return {LibraryEntry{id, vehicle, ConfigurationOf(folder, id), VehicleFileOf(folder, id)}, {}};
        // The configuration written just now is ours alone: without its vehicle file it is no entry.
        std::error_code error;
        fs::remove(ConfigurationOf(folder, id), error);
        // If only the vehicle file's name was taken, the loop goes on to the next number; any
        // other failure would likely recur, so it is returned.
        if (!described.nameTaken) return {std::nullopt, described.error};
    }
}

namespace {

// Reads the entry, lets `change` alter its vehicle data and writes it back, all under the library's lock, so
// two programs changing one entry at once each see the other's change.
FileWriteResult ChangeEntry(const fs::path& workingDirectory, std::string_view id,
                            const std::function<void(VehicleData&)>& change) {
    // Read once before locking, so that a missing entry or folder is told as such and no lock file is made.
    if (const LibraryEntryRead before = ReadLibraryEntry(workingDirectory, id); !before.entry)
        return {before.error};
    const LibraryLock::Taken taken = LibraryLock::Take(LibraryFolder(workingDirectory));
    if (!taken.lock) return {taken.error};
    // The read before the lock may be out of date by now, so the change must start from this
    // second one; otherwise it could overwrite what another program wrote in between.
    const LibraryEntryRead existing = ReadLibraryEntry(workingDirectory, id);
    if (!existing.entry) return {existing.error};
    VehicleData vehicle = existing.entry->vehicle;
    change(vehicle);
    // A change that alters nothing ends here, without rewriting the file.
    if (vehicle == existing.entry->vehicle) return {};
    if (auto problem = CheckVehicleData(vehicle)) return {*problem};
    const std::string text = FormatVehicleData(vehicle);
    if (text.size() > kMaxLibraryEntryFile) return {"the vehicle data is too long to keep"};
    return WriteFileAtomically(existing.entry->vehicleFile, text);
}

}  // namespace

FileWriteResult UpdateLibraryEntry(const fs::path& workingDirectory, std::string_view id,
                                   const VehicleData& vehicle) {
    return ChangeEntry(workingDirectory, id, [&vehicle](VehicleData& stored) {
        // The ties are taken from the stored data before it is overwritten, and any backups in the
        // caller's data are ignored. An edit made from an older copy therefore cannot drop a tie
        // added meanwhile by TieBackupToEntry.
        std::vector<std::string> ties = std::move(stored.backups);
        stored = vehicle;
        stored.backups = std::move(ties);
    });
}

FileWriteResult TieBackupToEntry(const fs::path& workingDirectory, std::string_view id,
                                 const std::string& backupName) {
    const std::vector<fs::path> backups = ListBackups(workingDirectory);
    // The name must equal that of a listed backup exactly, so a path or a file that is no backup
    // cannot be recorded.
    if (std::none_of(backups.begin(), backups.end(), [&backupName](const fs::path& backup) {
            return backup.filename().string() == backupName;
        }))
        return {"no backup " + backupName + " in " + BackupFolder(workingDirectory).string()};
    return ChangeEntry(workingDirectory, id, [&backupName](VehicleData& vehicle) {
        // Tying the same backup twice leaves the data equal, and ChangeEntry then writes nothing.
        if (std::find(vehicle.backups.begin(), vehicle.backups.end(), backupName) == vehicle.backups.end())
            vehicle.backups.push_back(backupName);
    });
}

// Keeps the oldest-first order of ListBackups. A tie whose backup has since been removed is simply
// absent from the result.
std::vector<fs::path> BackupsOfEntry(const fs::path& workingDirectory, const LibraryEntry& entry) {
    std::vector<fs::path> tied;
    for (const fs::path& backup : ListBackups(workingDirectory)) {
        const std::string name = backup.filename().string();
        const bool chosen = std::find(entry.vehicle.backups.begin(), entry.vehicle.backups.end(), name) !=
                            entry.vehicle.backups.end();
        // The VIN beside a backup is read only when the backup is not tied by name and the entry
        // has a VIN. Without that second condition, entries lacking a VIN could be matched on an
        // empty one.
        if (chosen || (!entry.vehicle.vin.empty() && SameVin(ReadBackupVin(backup), entry.vehicle.vin)))
            tied.push_back(backup);
    }
    return tied;
}

std::string FoldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        const char32_t c = NextCodePoint(utf8, at);
        // A valid code point from 0x80 up takes at least two bytes, so a single byte that high can
        // only be an invalid one. Encoding it would turn the raw byte C9 into a real É and make
        // different texts equal.
        if (at - start == 1 && c >= 0x80)
            out += utf8[start];  // a byte that is no UTF-8 stays as it is
        else
            AppendUtf8(out, LowerCase(c));
    }
    return out;
}

// The four named fields must each match as a whole, while the search text may occur anywhere in
// one field. It is taken as one phrase and not split into words, so it cannot match across two
// fields.
bool MatchesLibraryFilter(const VehicleData& vehicle, const LibraryFilter& filter) {
    if (!SameFolded(vehicle.make, filter.make) || !SameFolded(vehicle.model, filter.model) ||
        !SameFolded(vehicle.engineCode, filter.engineCode) || !SameFolded(vehicle.firmware, filter.firmware))
        return false;
    if (filter.search.empty()) return true;
    const std::string wanted = FoldCase(filter.search);
    for (const std::string* text :
         {&vehicle.make, &vehicle.model, &vehicle.engineCode, &vehicle.engineSize, &vehicle.injectorMake,
          &vehicle.reducerMake, &vehicle.nozzleSize, &vehicle.customer, &vehicle.notes, &vehicle.date,
          &vehicle.firmware, &vehicle.vin})
        if (FoldCase(*text).find(wanted) != std::string::npos) return true;
    // Numbers are searched as their decimal digits: "45" finds an odometer reading of 145000.
    // Values that are not set become empty strings and are skipped.
    for (const auto& number : {vehicle.cylinders ? std::to_string(*vehicle.cylinders) : std::string(),
                               vehicle.odometerKm ? std::to_string(*vehicle.odometerKm) : std::string()})
        if (!number.empty() && number.find(wanted) != std::string::npos) return true;
    return false;
}

// Returns copies in the order given, so a sorted listing stays sorted.
std::vector<LibraryEntry> FilterLibrary(const std::vector<LibraryEntry>& entries,
                                        const LibraryFilter& filter) {
    std::vector<LibraryEntry> matching;
    for (const LibraryEntry& entry : entries)
        if (MatchesLibraryFilter(entry.vehicle, filter)) matching.push_back(entry);
    return matching;
}

}  // namespace k42
