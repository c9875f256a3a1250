/*
 * Decides which folder the program works in and fills it from installed data. TakeWorkdirOption
 * extracts the command-line choice, ChooseWorkingFolder weighs it against the current and per-user
 * folders, and PrepareWorkingFolder creates the folder and walks the shipped tree. Ordinary files
 * are copied only when absent, while language files go through UpdateLanguageFile, which compares
 * digests in a record that is loaded before the walk and saved after it. Once the folder exists,
 * failures become warnings and do not stop the program's use of it.
 */
#include "files/working_folder.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <sstream>

#include "files/atomic_file.hpp"
#include "files/bounded_file.hpp"
#include "files/config_backup.hpp"

namespace k42 {

namespace fs = std::filesystem;

namespace {

// What only a working folder holds. Docs is left out: a home folder may well have one of that name, and a
// program started from the desktop menu in the home folder must not take it for a working folder.
constexpr std::array kWorkingFolderNames = {"Dev.dat", "Config.ini", "language.ini", "Ecod.dat",
                                            "Lang",    "ConfigData", "Firmware"};

// What an installation copies into a working folder: firmware files are the largest.
constexpr std::size_t kShippedFileBound = file_bound::kFirmwareFile;

// Which shipped language files were last copied into the folder, by a digest of their content.
const fs::path kShippedRecord = fs::path("Lang") / ".shipped";

// Only files directly in Lang count; "Lang/x/a.lng" has the parent "Lang/x" and is copied like an
// ordinary file.
bool IsShippedLanguageFile(const fs::path& relative) {
    return relative.parent_path() == "Lang" && relative.extension() == ".lng";
}

// FNV-1a: tells one shipped version of a file from the next; nothing depends on it beyond that.
std::string ContentDigest(const std::vector<std::uint8_t>& bytes) {
    // Changing this calculation would make the digests already recorded in working folders
    // mismatch, and edited language files would then be set aside as if the program shipped new
    // ones.
    std::uint64_t hash = 1469598103934665603ULL;
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    std::ostringstream text;
    text << std::hex << hash;
    return text.str();
}

std::map<std::string, std::string> ReadShippedRecord(const fs::path& folder) {
    std::map<std::string, std::string> record;
    const BoundedFile file = ReadBoundedFile(folder / kShippedRecord, file_bound::kSettingsFile);
    // Without a readable record, no language file counts as copied before; UpdateLanguageFile then
    // goes by content alone.
    if (!file.ok()) return record;
    std::istringstream lines(std::string(file.bytes.begin(), file.bytes.end()));
    std::string digest;
    std::string name;
    while (lines >> digest >> name) record[name] = digest;
    return record;
}

FileWriteResult WriteShippedRecord(const fs::path& folder, const std::map<std::string, std::string>& record) {
    std::string text;
    for (const auto& [name, digest] : record) text += digest + ' ' + name + '\n';
    return WriteFileAtomically(folder / kShippedRecord, text);
}

fs::path FreeAsideName(const fs::path& file) {
    for (int n = 1;; ++n) {
        // For "a.lng" the names tried are "a.lng.old", "a.lng.old2", "a.lng.old3" and so on.
        fs::path candidate = fs::path(file).concat(n == 1 ? ".old" : ".old" + std::to_string(n));
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // a taken name.
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
    }
}

// A shipped language file: copied when missing; when the program ships a different one than it last copied
// here, the folder's copy is replaced and, if it differs from the new one, kept aside first.
void UpdateLanguageFile(const fs::path& folder, const fs::path& relative, const fs::path& shipped,
                        std::map<std::string, std::string>& record, PreparedWorkingFolder& result) {
    const BoundedFile source = ReadBoundedFile(shipped, file_bound::kLanguageFile);
    if (!source.ok()) {
        result.warnings.push_back(shipped.string() + ": " + FileReadErrorText(source.error, file_bound::kLanguageFile));
        return;
    }
    const std::string name = relative.filename().string();
    const std::string digest = ContentDigest(source.bytes);
    const fs::path target = folder / relative;
    std::error_code error;
    const bool present = fs::exists(fs::symlink_status(target, error));
    // The digest is of the shipped content, not of the folder's copy, so an edited copy stays
    // while the program ships the same file. A deleted copy is restored even when its digest is
    // recorded.
    if (present && record.count(name) && record[name] == digest) return;
    if (present) {
        const BoundedFile current = ReadBoundedFile(target, file_bound::kLanguageFile);
        // The copy already equals the shipped file, for instance when the record was lost: only
        // the record needs to catch up.
        if (current.ok() && current.bytes == source.bytes) {
            record[name] = digest;
            return;
        }
        const fs::path aside = FreeAsideName(target);
        // The old copy is moved away before the new one is written, so its content survives a
        // failed write. If the move fails, the target is left as it is.
        fs::rename(target, aside, error);
        if (error) {
            result.warnings.push_back(target.string() + " could not be kept aside: " + error.message());
            return;
        }
        result.keptAside.push_back(aside.lexically_relative(folder));
    }
    if (const FileWriteResult written = WriteFileAtomically(target, source.bytes); !written) {
        result.warnings.push_back(written.error);
        return;
    }
    // Recorded only after a successful write; after a failure, the next start finds the file
    // missing and copies it again.
    record[name] = digest;
    result.copied.push_back(relative);
}

}  // namespace

bool IsWorkingFolder(const fs::path& folder) {
    std::error_code error;
    for (const char* name : kWorkingFolderNames)
        if (fs::exists(fs::symlink_status(folder / name, error))) return true;
    return false;
}

WorkingFolderChoice ChooseWorkingFolder(const std::optional<fs::path>& option, const fs::path& current,
                                        const fs::path& perUser) {
    // An explicit option wins without any check that the folder exists or looks like a working
    // folder.
    if (option) return {*option, WorkingFolderSource::Option};
    if (IsWorkingFolder(current)) return {current, WorkingFolderSource::Current};
    return {perUser, WorkingFolderSource::PerUser};
}

// All occurrences are removed and the last folder given wins. A missing or empty value ends the
// scan at once, discards a folder taken earlier and leaves later arguments untouched.
WorkdirOption TakeWorkdirOption(std::vector<std::string>& arguments) {
    WorkdirOption result;
    const std::string kName = "--workdir";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string value;
        std::size_t taken = 1;
        // The separate form takes the next argument as the folder whatever it looks like; at the
        // end of the list, value stays empty and leads to the error below.
        if (arguments[i] == kName) {
            if (i + 1 < arguments.size()) value = arguments[i + 1];
            taken = i + 1 < arguments.size() ? 2 : 1;
        } else if (arguments[i].starts_with(kName + "=")) {
            value = arguments[i].substr(kName.size() + 1);
        } else {
            continue;
        }
        arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                        arguments.begin() + static_cast<std::ptrdiff_t>(i + taken));
        if (value.empty()) {
            result.folder.reset();
            result.error = kName + " needs a folder";
            return result;
        }
        result.folder = fs::path(value);
        // Erasing moved the next argument to index i, so the loop must visit i again. At i = 0 the
        // unsigned value wraps around, and the loop's ++i brings it back to 0.
        --i;
    }
    return result;
}

std::size_t RemoveWriterLeftoversOfWorkingFolder(const fs::path& folder) {
    std::size_t removed = 0;
    for (const fs::path& written : {folder, folder / "Lang", folder / "ConfigData", BackupFolder(folder)})
        removed += RemoveWriterLeftovers(written);
    return removed;
}

PreparedWorkingFolder PrepareWorkingFolder(const fs::path& folder, const fs::path& shippedData) {
    PreparedWorkingFolder result;
    std::error_code error;
    fs::create_directories(folder, error);
    // The second test catches a path that exists but is no folder.
    if (error || !fs::is_directory(folder, error)) {
        result.error = "the working folder " + folder.string() + " cannot be created" +
                       (error ? ": " + error.message() : ": something else has its name");
        return result;
    }
    // Set before any copying: from here on, problems only add warnings.
    result.ok = true;
    if (shippedData.empty() || !fs::is_directory(shippedData, error)) return result;

    std::map<std::string, std::string> record = ReadShippedRecord(folder);
    const std::map<std::string, std::string> recordBefore = record;
    fs::recursive_directory_iterator walk(shippedData, error);
    // The increment that takes an error code is used because ++ would throw on an unreadable
    // folder.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::path relative = walk->path().lexically_relative(shippedData);
        const fs::path target = folder / relative;
        std::error_code status;
        if (walk->is_directory(status)) {
            // The walk reaches a folder before its contents, so the target folder is there when
            // its files are copied.
            if (!fs::exists(fs::symlink_status(target, status))) fs::create_directories(target, status);
            if (status) result.warnings.push_back(target.string() + " could not be created: " + status.message());
            continue;
        }
        if (!walk->is_regular_file(status)) continue;
        if (IsShippedLanguageFile(relative)) {
            UpdateLanguageFile(folder, relative, walk->path(), record, result);
            continue;
        }
        // Anything of that name counts as present, even a broken link, and is left alone.
        if (fs::exists(fs::symlink_status(target, status))) continue;
        // Whole or not at all: a copy cut short by a full disk would otherwise stay, since a file that is
        // there is never replaced.
        const BoundedFile source = ReadBoundedFile(walk->path(), kShippedFileBound);
        if (!source.ok()) {
            result.warnings.push_back(walk->path().string() + ": " +
                                      FileReadErrorText(source.error, kShippedFileBound));
            continue;
        }
        if (const FileWriteResult written = WriteFileAtomically(target, source.bytes); !written)
            result.warnings.push_back(written.error);
        else
            result.copied.push_back(relative);
    }
    // A walk that breaks off keeps what it has copied, and the record is still saved below.
    if (error) result.warnings.push_back(shippedData.string() + " could not be read: " + error.message());
    // An unchanged record is not rewritten. If saving fails, the next start finds the unedited
    // copies equal to the shipped files and records them then.
    if (record != recordBefore) {
        if (const FileWriteResult written = WriteShippedRecord(folder, record); !written)
            result.warnings.push_back(written.error);
    }
    return result;
}

}  // namespace k42
