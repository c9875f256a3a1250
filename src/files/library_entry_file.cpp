/*
 * Turns a VehicleData into the line-based text of a vehicle file and back. FormatVehicleData
 * writes the items in a fixed order with every value escaped; ParseVehicleData hands the text to a
 * fresh EntryParser, which takes the items in any order and ends with CheckVehicleData on the
 * whole. Both directions and the check walk kTextItems, so a one-line text added there is written,
 * read and checked alike. The formatter checks nothing itself, so only data that passes
 * CheckVehicleData can be read back.
 */
#include "files/library_entry_file.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "files/config_backup.hpp"
#include "files/text_encoding.hpp"

namespace k42 {
namespace {

struct TextItem {
    std::string_view key;
    std::string VehicleData::*field;
};

// The one-line texts, in the order they are written.
constexpr TextItem kTextItems[] = {
    {"make", &VehicleData::make},
    {"model", &VehicleData::model},
    {"engine-code", &VehicleData::engineCode},
    {"engine-size", &VehicleData::engineSize},
    {"injector-make", &VehicleData::injectorMake},
    {"reducer-make", &VehicleData::reducerMake},
    {"nozzle-size", &VehicleData::nozzleSize},
    {"customer", &VehicleData::customer},
};

// Makes a value fit on one line: no byte below 0x20 is left in the result, so a line break in the
// value cannot end its item early. Bytes from 0x80 up pass unchanged, which keeps UTF-8 letters
// readable in the file.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // As a signed char, a UTF-8 byte such as 0xC3 would be negative, count as below 0x20 and
        // be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Reverses Escaped. A backslash at the end, an unknown letter after one, or \x without two hex
// digits gives nothing, so a damaged value is refused rather than kept half decoded.
std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                unsigned value = 0;
                // Near the end of the text this holds fewer than two characters, which the size
                // test below refuses. For "1G" from_chars stops after the 1, so end falls short of
                // the second digit.
                const std::string_view digits = text.substr(i + 1, 2);
                const auto [end, error] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
                if (digits.size() != 2 || error != std::errc() || end != digits.data() + 2)
                    return std::nullopt;
                out += static_cast<char>(value);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The number must fill the whole text: "12a" stops at the a, and a leading space, a plus sign or a
// value too large for Number fail too. A minus sign is accepted, so the callers check the range.
template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool IsDate(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char end = 0;
    const std::string copy(text);
    // A count of exactly 5 means the closing %c found nothing left: "2026-12-18 09:3x" converts 6
    // items and fails. The length and the separators are tested as well because %d would also take
    // shorter parts, as in "2026-1-8".
    return copy.size() == 16 &&
           std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d%c", &year, &month, &day, &hour, &minute, &end) ==
               5 &&
           copy[4] == '-' && copy[7] == '-' && copy[10] == ' ' && copy[13] == ':' && month >= 1 &&
           month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

bool IsFirmware(std::string_view text) {
    if (text.size() > 16) return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'))
            return false;
    return true;
}

// Only a backup's own name, never a path: a tie cannot point anywhere else.
bool IsBackupTie(const std::string& name) {
    // Where a backslash is no path separator, filename() keeps it in the name, so both slashes are
    // also searched for.
    return BackupTimeOfName(name).has_value() && std::filesystem::path(name).filename().string() == name &&
           name.find_first_of("/\\") == std::string::npos;
}

// Collects the items of one text. Parse moves the result out, so an object serves for one call.
// Header and Item return the reason for a refusal, or nothing when the line was accepted.
class EntryParser {
  public:
    ParsedVehicleData Parse(std::string_view text) {
        std::size_t at = 0;
        int number = 0;
        // The second condition lets an empty text through once, so that Header refuses it as no
        // library entry.
        while (at < text.size() || number == 0) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(at, end - at);
            // CRLF line ends are read too. A CR inside a value was written as \r, so none is lost
            // here.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ++number;
            at = end + 1;
            if (!IsValidUtf8(line)) return Refuse(number, line, "text that is not UTF-8");
            if (number == 1) {
                if (auto error = Header(line)) return Refuse(number, line, *error);
                continue;
            }
            if (line.empty()) continue;
            if (auto error = Item(line)) return Refuse(number, line, *error);
        }
        // CheckVehicleData lets an empty firmware pass, so a missing line has to be noticed here.
        for (const char* key : {"date", "firmware"})
            if (!seen_.count(key))
                return {std::nullopt, std::string("the entry has no \"") + key + "\" line"};
        vehicle_.notes = notes_;
        // The raw lines were valid UTF-8, but an escape can still yield other bytes: "make \xFF"
        // decodes to the single byte 0xFF, which this check refuses.
        if (auto error = CheckVehicleData(vehicle_)) return {std::nullopt, *error};
        return {std::move(vehicle_), {}};
    }

  private:
    static ParsedVehicleData Refuse(int number, std::string_view line, const std::string& why) {
        // The cut at 80 bytes may fall inside a letter. Turning each byte from 0x80 up into a
        // question mark keeps the message readable even for a line refused as not UTF-8.
        std::string shown(line.substr(0, 80));
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) c = '?';
        return {std::nullopt, why + " (line " + std::to_string(number) + ": \"" + shown + "\")"};
    }

    static std::optional<std::string> Header(std::string_view line) {
        const std::string expected = std::string(kLibraryEntryHeader) + " ";
        if (!line.starts_with(expected)) return "not a library entry";
        const auto version = WholeNumber<int>(line.substr(expected.size()));
        if (!version) return "not a library entry";
        if (*version != kLibraryEntryVersion)
            return "a library entry of format " + std::to_string(*version) +
                   ", which this version cannot read";
        return std::nullopt;
    }

    std::optional<std::string> Item(std::string_view line) {
        const std::size_t space = line.find(' ');
        const std::string key(line.substr(0, space));
        const auto value =
            Unescaped(space == std::string_view::npos ? std::string_view{} : line.substr(space + 1));
        if (!value) return "a value with a broken escape";
        const bool repeatable = key == "note" || key == "backup";
        if (!repeatable && !seen_.insert(key).second) return "an item given twice";
        for (const TextItem& item : kTextItems) {
            if (key != item.key) continue;
            // An LF can get here only through an escape, so the test has to follow the decoding.
            if (value->find_first_of("\r\n") != std::string::npos) return "a line break in a one-line text";
            vehicle_.*item.field = *value;
            return std::nullopt;
        }
        if (key == "note") {
            if (value->find('\n') != std::string::npos) return "a line break inside a note line";
            // Whether a note line came before decides on the break, not whether notes_ is empty:
            // an empty note line followed by "note x" must give a break and then x.
            notes_ += (seen_.count("note") ? "\n" : "") + *value;
            seen_.insert("note");
            return std::nullopt;
        }
        if (key == "cylinders" || key == "odometer") {
            if (value->empty()) return std::nullopt;
            // Read as long long so that the range is tested before narrowing: as an int,
            // 4294967300 could pass for 4 cylinders.
            const auto number = WholeNumber<long long>(*value);
            if (!number) return "not a whole number";
            if (key == "cylinders") {
                if (*number < 1 || *number > kMaxCylinders) return "not a number of cylinders";
                vehicle_.cylinders = static_cast<int>(*number);
            } else {
                if (*number < 0 || *number > kMaxOdometerKm) return "not an odometer reading";
                vehicle_.odometerKm = *number;
            }
            return std::nullopt;
        }
        if (key == "date") {
            if (!IsDate(*value)) return "not a date";
            vehicle_.date = *value;
            return std::nullopt;
        }
        if (key == "firmware") {
            if (!IsFirmware(*value)) return "not a firmware version";
            vehicle_.firmware = *value;
            return std::nullopt;
        }
        if (key == "vin") {
            if (!IsVin(*value)) return "not a VIN";
            vehicle_.vin = *value;
            return std::nullopt;
        }
        if (key == "backup") {
            if (!IsBackupTie(*value)) return "not the name of a backup";
            vehicle_.backups.push_back(*value);
            return std::nullopt;
        }
        return "an unknown item";
    }

    VehicleData vehicle_;
    std::string notes_;
    // The keys met so far, to refuse repeats and to find missing lines. "note" is entered by its
    // own branch, "backup" not at all.
    std::set<std::string> seen_;
};

}  // namespace

bool IsVin(std::string_view text) {
    if (text.size() > 17) return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::optional<std::string> CheckVehicleData(const VehicleData& vehicle) {
    for (const TextItem& item : kTextItems) {
        const std::string& text = vehicle.*item.field;
        if (!IsValidUtf8(text)) return "the " + std::string(item.key) + " is not UTF-8 text";
        if (text.find_first_of("\r\n") != std::string::npos)
            return "the " + std::string(item.key) + " holds a line break";
    }
    if (!IsValidUtf8(vehicle.notes)) return "the notes are not UTF-8 text";
    if (vehicle.cylinders && (*vehicle.cylinders < 1 || *vehicle.cylinders > kMaxCylinders))
        return "the number of cylinders is not between 1 and " + std::to_string(kMaxCylinders);
    if (vehicle.odometerKm && (*vehicle.odometerKm < 0 || *vehicle.odometerKm > kMaxOdometerKm))
        return "the odometer reading is not between 0 and " + std::to_string(kMaxOdometerKm) + " km";
    if (!IsDate(vehicle.date)) return "the date is not written YYYY-MM-DD HH:MM";
    if (!IsFirmware(vehicle.firmware))
        return "the firmware version holds other characters than letters, digits, dots";
    if (!IsVin(vehicle.vin)) return "the VIN is not up to 17 letters and digits";
    for (const std::string& backup : vehicle.backups)
        if (!IsBackupTie(backup)) return "not the name of a backup: " + Escaped(backup);
    return std::nullopt;
}

// Each single item gets its line even when it is empty: an unknown odometer is written as the key
// and a space, which Item reads back as no number.
std::string FormatVehicleData(const VehicleData& vehicle) {
    std::string out = std::string(kLibraryEntryHeader) + " " + std::to_string(kLibraryEntryVersion) + "\n";
    const auto line = [&out](std::string_view key, std::string_view value) {
        out += key;
        out += ' ';
        out += Escaped(value);
        out += '\n';
    };
    for (const TextItem& item : kTextItems) line(item.key, vehicle.*item.field);
    line("cylinders", vehicle.cylinders ? std::to_string(*vehicle.cylinders) : "");
    line("odometer", vehicle.odometerKm ? std::to_string(*vehicle.odometerKm) : "");
    line("date", vehicle.date);
    line("firmware", vehicle.firmware);
    line("vin", vehicle.vin);
    // One note line per line of the notes; none for no notes.
    if (!vehicle.notes.empty()) {
        // Notes of a, an empty line and b give three note lines, the middle one without text.
        // Notes ending in a break give a last empty one, so joining the lines with breaks restores
        // them exactly.
        std::size_t at = 0;
        while (true) {
            const std::size_t end = vehicle.notes.find('\n', at);
            line("note",
                 std::string_view(vehicle.notes).substr(at, end == std::string::npos ? end : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    for (const std::string& backup : vehicle.backups) line("backup", backup);
    return out;
}

ParsedVehicleData ParseVehicleData(std::string_view text) {
    return EntryParser().Parse(text);
}

}  // namespace k42
