/*
 * Turns a vehicle check into lines of text and back, and keeps such texts as files. Saving picks a
 * free name for the check's minute, formats the check and hands the text to the atomic writer;
 * reading loads a bounded file and gives its text to a parser made for that one parse. The parser
 * takes the header first, then goes line by line, filling one check and remembering the keys it
 * has met; the first refused line ends the parse without a check. Formatter and parser must agree
 * on the words and on the order: readiness before its monitors, freeze-frames before its frames.
 */
#include "calib/vehicle_check_file.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "calib/fault_code_text.hpp"
#include "files/bounded_file.hpp"

namespace k42 {
namespace {

// These words are the file format itself: OutcomeWord writes them and OutcomeFromWord compares
// against them, so changing one makes files already saved unreadable.
constexpr std::string_view kRead = "read";
constexpr std::string_view kNotSupported = "not-supported";
constexpr std::string_view kNoAnswer = "no-answer";

// An outcome outside the named cases would also be written as "no-answer", because the switch
// falls out to the last return.
std::string_view OutcomeWord(ObdOutcome outcome) {
    switch (outcome) {
        case ObdOutcome::Read:
            return kRead;
        case ObdOutcome::NotSupported:
            return kNotSupported;
        case ObdOutcome::NoAnswer:
            break;
    }
    return kNoAnswer;
}

// The match is exact and case-sensitive; an empty word, as from a line holding only its key, gives
// nothing and so gets the line refused.
std::optional<ObdOutcome> OutcomeFromWord(std::string_view word) {
    if (word == kRead) return ObdOutcome::Read;
    if (word == kNotSupported) return ObdOutcome::NotSupported;
    if (word == kNoAnswer) return ObdOutcome::NoAnswer;
    return std::nullopt;
}

// A free text kept on one line.
std::string OneLine(std::string text) {
    // A line break inside the text would start a new item when the file is read back, so each CR
    // or LF becomes one space; the length stays the same.
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// Splits at spaces and skips empty pieces, so "a  b" gives two words: at 2 the next space is at 2
// itself, and nothing is pushed. The words are views into the text and are valid only as long as
// it is.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        // Without a further space find gives npos, which min turns into the text's end; the last
        // word is then taken and at moves past the size, ending the loop.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Takes the text only when the whole of it is a decimal number that fits an int: "12" and "-5"
// pass, while "", "+5", " 5", "12a" and an overflowing number give nothing.
std::optional<int> Integer(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Gives the form TimeFromText expects, 16 characters with a four-digit year, as in "2026-12-18
// 09:30".
std::string TimeText(const LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

std::optional<LocalTime> TimeFromText(std::string_view text) {
    LocalTime t;
    // sscanf needs a terminating zero, which a view into the middle of the file's text does not
    // have.
    const std::string copy(text);
    char end = 0;
    // The final %c is there to catch a leftover character: "2026-12-18 9:30x" also has 16
    // characters, but converts six fields instead of five and is refused.
    if (copy.size() != 16 || std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d%c", &t.year, &t.month, &t.day,
                                         &t.hour, &t.minute, &end) != 5)
        return std::nullopt;
    // The day is checked against 31 whatever the month, so "2026-02-31 10:00" is accepted.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59)
        return std::nullopt;
    return t;
}

void WriteCodes(std::ostringstream& out, std::string_view key,
                const ObdItem<std::vector<std::uint16_t>>& item) {
    // The outcome is written even when no codes follow, which keeps "stored read" (asked, none
    // found) apart from "stored no-answer".
    out << key << ' ' << OutcomeWord(item.outcome);
    if (item.read())
        for (auto code : item.value) out << ' ' << TroubleCodeName(code);
    out << '\n';
}

// Writes one line per frame, the trouble code first because Frame takes the first word as the
// code. A value the frame does not hold is left out rather than written as zero, and stays unset
// when the line is read back.
void WriteFrame(std::ostringstream& out, const ObdFreezeFrame& f) {
    out << "freeze-frame " << TroubleCodeName(f.code);
    if (f.fuelStatus) {
        char hex[4];
        // Two hex digits without a prefix, so 2 becomes "02"; the parser reads this one value in
        // base 16 and the others in base 10.
        std::snprintf(hex, sizeof hex, "%02X", *f.fuelStatus);
        out << " fuel-status=" << hex;
    }
    auto value = [&out](const char* key, const std::optional<int>& v) {
        if (v) out << ' ' << key << '=' << *v;
    };
    value("load", f.loadPercent);
    value("coolant", f.coolantC);
    value("short-trim", f.shortTrimPercent);
    value("long-trim", f.longTrimPercent);
    value("rpm", f.engineRpm);
    value("speed", f.speedKmh);
    out << '\n';
}

// Holds the state of a single parse. Parse moves the finished check out and the seen keys are not
// reset, so each text needs a new parser.
class CheckParser {
  public:
    ParsedVehicleCheck Parse(std::string_view text) {
        std::size_t at = 0;
        int number = 0;
        // The comparison is <= so that an empty text still yields one empty line, which Header
        // refuses. A text ending in a line feed yields a last empty line, which is skipped.
        while (at <= text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(at, end - at);
            // Files whose line ends were changed to CR LF read the same as those written with LF.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ++number;
            at = end + 1;
            // The header must be the very first line: an empty line before it is refused, while
            // empty lines after it are skipped.
            if (number == 1) {
                if (auto error = Header(line)) return Refuse(number, line, *error);
                continue;
            }
            if (line.empty()) continue;
            if (auto error = Item(line)) return Refuse(number, line, *error);
        }
        // Checked only after the last line, since these items may come in nearly any order. The
        // ECU lines are not asked for, because the formatter leaves them out when their text is
        // empty.
        for (const char* key :
             {"time", "vin", "stored", "pending", "permanent", "readiness", "freeze-frames"})
            if (!seen_.count(key))
                return {std::nullopt, std::string("the vehicle check has no \"") + key + "\" line"};
        return {std::move(check_), {}};
    }

  private:
    static ParsedVehicleCheck Refuse(int number, std::string_view line, const std::string& why) {
        // The message quotes at most 80 bytes of the line, with control characters shown as '?',
        // so a binary or very long line cannot spoil the error text. The cast keeps UTF-8 bytes
        // from counting as negative where char is signed.
        std::string shown(line.substr(0, 80));
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20) c = '?';
        return {std::nullopt, why + " (line " + std::to_string(number) + ": \"" + shown + "\")"};
    }

    // Tells two refusals apart: "K42 vehicle check 2x" has no whole number after the words and is
    // no vehicle check, while "K42 vehicle check 3" is one, but of a format outside the accepted
    // range of 1 to 2.
    std::optional<std::string> Header(std::string_view line) {
        const std::string expected = std::string(kVehicleCheckHeader) + " ";
        if (!line.starts_with(expected)) return "not a vehicle check";
        const auto version = Integer(line.substr(expected.size()));
        if (!version) return "not a vehicle check";
        if (*version < kOldestVehicleCheckVersion || *version > kVehicleCheckVersion)
            return "a vehicle check of format " + std::to_string(*version) +
                   ", which this version cannot read";
        version_ = *version;
        return std::nullopt;
    }

    // Handles one line after the header and returns the reason when it is refused. Items with free
    // text or a form of their own are dealt with first; what remains has the form "key outcome
    // values" and shares the outcome parsing below.
    std::optional<std::string> Item(std::string_view line) {
        const std::size_t space = line.find(' ');
        // Without a space the count is npos, so the whole line becomes the key and the rest stays
        // empty.
        const std::string key(line.substr(0, space));
        const std::string_view rest =
            space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
        const bool repeatable = key == "monitor" || key == "freeze-frame";
        // Only monitor and freeze-frame lines may repeat, each adding one entry. For the others
        // the failed insert reveals the second occurrence, before it could overwrite or extend the
        // first.
        if (!repeatable && !seen_.insert(key).second) return "an item given twice";
        if (key == "time") {
            const auto time = TimeFromText(rest);
            if (!time) return "not a time";
            check_.time = *time;
            return std::nullopt;
        }
        // Format 1 had no hardware line: one there is a foreign file's.
        if (key == "ecu-hardware" && version_ >= 2) {
            // In a format 1 file the key falls through to the outcome parsing instead and is
            // refused there or at the end as an unknown item.
            check_.ecuHardware = std::string(rest);
            return std::nullopt;
        }
        if (key == "ecu-firmware" || key == "ecu-configuration") {
            (key == "ecu-firmware" ? check_.ecuFirmware : check_.ecuConfiguration) = std::string(rest);
            return std::nullopt;
        }
        if (key == "monitor") return Monitor(rest);
        if (key == "freeze-frame") return Frame(rest);

        const std::size_t split = rest.find(' ');
        const auto outcome = OutcomeFromWord(rest.substr(0, split));
        const std::string_view values =
            split == std::string_view::npos ? std::string_view{} : rest.substr(split + 1);
        // The key has not been checked yet, hence the double wording: "foo bar" stops here, while
        // "foo read" passes and is refused at the end of the method.
        if (!outcome) return "an unknown item or outcome";
        const bool read = *outcome == ObdOutcome::Read;
        // From here on values is non-empty only for an item that was read, so the loops below add
        // nothing for the other outcomes.
        if (!read && !values.empty()) return "values for an item that was not read";
        if (key == "vin") {
            if (read && values.empty()) return "a VIN without its characters";
            check_.vin = {*outcome, std::string(values)};
            return std::nullopt;
        }
        if (key == "stored" || key == "pending" || key == "permanent") {
            auto& item = key == "stored"    ? check_.storedCodes
                         : key == "pending" ? check_.pendingCodes
                                            : check_.permanentCodes;
            item.outcome = *outcome;
            for (auto word : Words(values)) {
                const auto code = TroubleCodeFromName(word);
                if (!code) return "not a trouble code: " + std::string(word);
                item.value.push_back(*code);
            }
            return std::nullopt;
        }
        if (key == "readiness") {
            check_.readiness.outcome = *outcome;
            for (auto word : Words(values)) {
                if (word == "mil=on" || word == "mil=off") {
                    // Each word sets its own field, in whatever order the words come; a word given
                    // twice keeps the later value, and one left out keeps the field's default.
                    check_.readiness.value.mil = word == "mil=on";
                } else if (word == "ignition=spark" || word == "ignition=compression") {
                    check_.readiness.value.compressionIgnition = word == "ignition=compression";
                } else if (word.starts_with("codes=") && Integer(word.substr(6))) {
                    check_.readiness.value.codeCount = *Integer(word.substr(6));
                } else {
                    return "an unknown readiness value: " + std::string(word);
                }
            }
            return std::nullopt;
        }
        if (key == "freeze-frames") {
            if (!values.empty()) return "values after the outcome of the freeze frames";
            // This line carries only the outcome; the frames follow on lines of their own, and
            // Frame accepts them only once the outcome here was "read".
            check_.freezeFrames.outcome = *outcome;
            return std::nullopt;
        }
        return "an unknown item";
    }

    std::optional<std::string> Monitor(std::string_view rest) {
        if (!check_.readiness.read()) return "a monitor without readiness read before it";
        const auto words = Words(rest);
        // The key is looked up only when there are exactly two words, so a monitor that was found
        // also guarantees that words[1] exists in the next test.
        const auto monitor = words.size() == 2 ? MonitorFromKey(words[0]) : std::nullopt;
        if (!monitor || (words[1] != "complete" && words[1] != "incomplete")) return "not a monitor";
        check_.readiness.value.monitors.push_back({*monitor, words[1] == "complete"});
        return std::nullopt;
    }

    // Builds the frame from the code and any number of name=value words, and adds it to the check
    // only after every word was accepted.
    std::optional<std::string> Frame(std::string_view rest) {
        if (!check_.freezeFrames.read()) return "a freeze frame without freeze frames read before it";
        const auto words = Words(rest);
        const auto code = words.empty() ? std::nullopt : TroubleCodeFromName(words[0]);
        if (!code) return "a freeze frame without its code";
        ObdFreezeFrame frame;
        frame.code = *code;
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::size_t eq = words[i].find('=');
            // A word without '=' is taken whole as the name with an empty value, so "rpm" alone is
            // refused as no number rather than as an unknown name.
            const std::string_view name = words[i].substr(0, eq);
            const std::string_view text =
                eq == std::string_view::npos ? std::string_view{} : words[i].substr(eq + 1);
            if (name == "fuel-status") {
                unsigned status = 0;
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), status, 16);
                // The whole text must be hex digits: "0x02" stops at the x and is refused. The
                // limit of 0xFF lets the value fit the byte it is cast to.
                if (error != std::errc() || end != text.data() + text.size() || text.empty() || status > 0xFF)
                    return "a freeze-frame value that is no number: " + std::string(words[i]);
                frame.fuelStatus = static_cast<std::uint8_t>(status);
                continue;
            }
            const auto value = Integer(text);
            // Picks the field to fill by name, so the number check and the assignment are written
            // once for all six values. These names must match those in WriteFrame.
            std::optional<int>* slot = name == "load"         ? &frame.loadPercent
                                       : name == "coolant"    ? &frame.coolantC
                                       : name == "short-trim" ? &frame.shortTrimPercent
                                       : name == "long-trim"  ? &frame.longTrimPercent
                                       : name == "rpm"        ? &frame.engineRpm
                                       : name == "speed"      ? &frame.speedKmh
                                                              : nullptr;
            if (!slot) return "an unknown freeze-frame value: " + std::string(words[i]);
            if (!value) return "a freeze-frame value that is no number: " + std::string(words[i]);
            *slot = *value;
        }
        check_.freezeFrames.value.push_back(frame);
        return std::nullopt;
    }

    VehicleCheck check_;
    std::set<std::string> seen_;
    // Set by Header before the first item is parsed; Item uses it to decide whether an
    // ecu-hardware line is allowed.
    int version_ = kVehicleCheckVersion;
};

}  // namespace

// Writes the current format version whatever version the check was read from. Monitors come
// directly after readiness and frames after freeze-frames, because the parser refuses them before
// the line they belong to.
std::string FormatVehicleCheck(const VehicleCheck& check) {
    std::ostringstream out;
    out << kVehicleCheckHeader << ' ' << kVehicleCheckVersion << '\n';
    out << "time " << TimeText(check.time) << '\n';
    out << "vin " << OutcomeWord(check.vin.outcome);
    if (check.vin.read()) out << ' ' << OneLine(check.vin.value);
    out << '\n';
    WriteCodes(out, "stored", check.storedCodes);
    WriteCodes(out, "pending", check.pendingCodes);
    WriteCodes(out, "permanent", check.permanentCodes);
    out << "readiness " << OutcomeWord(check.readiness.outcome);
    if (check.readiness.read()) {
        const ObdReadiness& r = check.readiness.value;
        out << " mil=" << (r.mil ? "on" : "off") << " codes=" << r.codeCount
            << " ignition=" << (r.compressionIgnition ? "compression" : "spark") << '\n';
        for (const MonitorState& m : r.monitors)
            out << "monitor " << MonitorKey(m.monitor) << ' ' << (m.complete ? "complete" : "incomplete")
                << '\n';
    } else {
        out << '\n';
    }
    out << "freeze-frames " << OutcomeWord(check.freezeFrames.outcome) << '\n';
    if (check.freezeFrames.read())
        for (const ObdFreezeFrame& frame : check.freezeFrames.value) WriteFrame(out, frame);
    // An empty ECU text gets no line at all, and reading the file back leaves that field empty.
    if (!check.ecuFirmware.empty()) out << "ecu-firmware " << OneLine(check.ecuFirmware) << '\n';
    if (!check.ecuHardware.empty()) out << "ecu-hardware " << OneLine(check.ecuHardware) << '\n';
    if (!check.ecuConfiguration.empty())
        out << "ecu-configuration " << OneLine(check.ecuConfiguration) << '\n';
    return out.str();
}

ParsedVehicleCheck ParseVehicleCheck(std::string_view text) {
    return CheckParser().Parse(text);
}

ParsedVehicleCheck ReadVehicleCheck(const std::filesystem::path& path) {
    const BoundedFile file = ReadBoundedFile(path, kMaxVehicleCheckFile);
    if (!file.ok())
        return {std::nullopt, path.string() + ": " + FileReadErrorText(file.error, kMaxVehicleCheckFile)};
    // The bytes go in as a view with their length, so no terminating zero is needed and a zero
    // byte does not cut the text short.
    ParsedVehicleCheck parsed =
        ParseVehicleCheck({reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()});
    if (!parsed.check) parsed.error = path.string() + ": " + parsed.error;
    return parsed;
}

// Tries "check-2026-12-18-0930.txt", then "-2", "-3" and so on until nothing stands at the name.
// It only picks the name and creates nothing.
std::filesystem::path NewVehicleCheckPath(const std::filesystem::path& folder, const LocalTime& t) {
    char stem[48];
    std::snprintf(stem, sizeof stem, "check-%04d-%02d-%02d-%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
    std::filesystem::path path = folder / (std::string(stem) + ".txt");
    std::error_code error;
    // exists follows links and so reports false for a link whose target is gone; is_symlink makes
    // such a name count as taken too.
    for (int n = 2; std::filesystem::exists(path, error) || std::filesystem::is_symlink(path, error); ++n)
        path = folder / (std::string(stem) + "-" + std::to_string(n) + ".txt");
    return path;
}

// Returns either the path or an error, leaving the other empty. A folder that already exists is no
// error for create_directories.
SavedVehicleCheck SaveVehicleCheck(const std::filesystem::path& folder, const VehicleCheck& check) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return {{}, folder.string() + ": " + error.message()};
    const std::filesystem::path path = NewVehicleCheckPath(folder, check.time);
    // The writer's error already names the file, so it is passed on without the path in front.
    if (const FileWriteResult written = WriteFileAtomically(path, FormatVehicleCheck(check)); !written)
        return {{}, written.error};
    return {path, {}};
}

}  // namespace k42
