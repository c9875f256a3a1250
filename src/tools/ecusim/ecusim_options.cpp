/*
 * Turns the command line into an EcusimOptions and stops at the first argument it cannot accept.
 * Small parsers each take the text of one value, check its form and range, and report failure by
 * an empty optional or false. ParseArguments walks the arguments from left to right: options
 * without a value come first, then the next argument is taken as the value and a failed parse
 * becomes a message. The result holds options only when the whole line was good, and everything
 * after --obd is left to obdsim's own parser.
 */
#include "ecusim_options.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <span>

#include "sim/ecu_sections.hpp"

namespace k42::ecusim {

namespace {

constexpr std::size_t kMaxPasswordLength = 4;
constexpr unsigned kFirstWriteCode = 0x81;
constexpr unsigned kLastWriteCode = 0xDF;
constexpr std::uint64_t kMaxRecordIndex = 1'000'000;
// ParseRecordFault narrows the count to int, so this limit has to stay within int's range.
constexpr std::uint64_t kMaxFaultTimes = 1'000'000;

// A whole number, decimal or with a 0x prefix hexadecimal, within [low, high].
std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t low, std::uint64_t high) {
    int base = 10;
    std::size_t start = 0;
    // The length test asks for at least one digit after the prefix. A bare "0x" stays decimal,
    // stops at the "x" and is refused below. A leading zero alone means nothing special: "010" is
    // ten.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    std::uint64_t value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, base);
    // The whole text must be used up, so "12ms" fails because parsing ends at the "m". from_chars
    // takes no blanks and no plus sign, allows a minus only for signed types, and reports a number
    // too big for 64 bits as an error; an empty text fails as well.
    if (error != std::errc{} || end != last || first == last || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> ParseByte(const std::string& text) {
    const auto value = ParseNumber(text, 0, 255);
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

// "MAJOR.MINOR" followed by an optional revision letter; a letter that is a digit is written after a dash
// ("2.3-6"), so that it cannot be mistaken for part of the minor number.
bool ParseVersion(const std::string& text, std::uint8_t& major, std::uint8_t& minor, char* letter) {
    // For "2.3-6" the dot is at 1 and the scan over digits stops at 3, which gives major "2",
    // minor "3" and the rest "-6". Without the dash, "2.36" would read as minor 36.
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) return false;
    std::size_t minorEnd = dot + 1;
    while (minorEnd < text.size() && text[minorEnd] >= '0' && text[minorEnd] <= '9') ++minorEnd;
    const auto parsedMajor = ParseByte(text.substr(0, dot));
    const auto parsedMinor = ParseByte(text.substr(dot + 1, minorEnd - dot - 1));
    if (!parsedMajor || !parsedMinor) return false;
    std::string rest = text.substr(minorEnd);
    if (!rest.empty() && rest[0] == '-') rest.erase(0, 1);
    // At most one character may be left once the dash is gone. A caller that has no place for a
    // letter passes null, and then any letter makes the text bad; this is how --hw refuses one.
    if (rest.size() > 1 || (!rest.empty() && letter == nullptr)) return false;
    // Written only after every check has passed, so a bad text leaves the caller's values as they
    // were. Without a letter in the text, *letter keeps its earlier value, for instance the
    // default.
    major = *parsedMajor;
    minor = *parsedMinor;
    if (!rest.empty()) *letter = rest[0];
    return true;
}

bool ParseRefusedCodes(const std::string& text, std::set<std::uint8_t>& codes) {
    std::size_t start = 0;
    // The test is <= and not <, so that an empty item after a trailing comma is still looked at:
    // for "0x81," the second round starts at 5, the text's length, finds an empty item and refuses
    // the list. An empty text fails in the same way in the first round.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto code = ParseNumber(item, kFirstWriteCode, kLastWriteCode);
        if (!code) return false;
        // A code given twice changes nothing, as this is a set. Codes read before a bad one stay
        // in it, but the caller then drops all the options.
        codes.insert(static_cast<std::uint8_t>(*code));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// "N" or "N:TIMES": the record's index in a download and how many attempts at it get the fault (default 1).
bool ParseRecordFault(const std::string& text, sim::RecordFault::Kind kind,
                      std::map<std::size_t, sim::RecordFault>& faults) {
    // Without a colon find gives npos, and substr(0, npos) is the whole text. "5:2" gives index 5
    // and two attempts, "5" gives one attempt, and "5:" is refused because its count is empty.
    const std::size_t colon = text.find(':');
    const auto index = ParseNumber(text.substr(0, colon), 0, kMaxRecordIndex);
    std::optional<std::uint64_t> times = 1;
    if (colon != std::string::npos) times = ParseNumber(text.substr(colon + 1), 1, kMaxFaultTimes);
    if (!index || !times) return false;
    // One fault per record: a second one for the same record would silently replace the first.
    return faults.emplace(static_cast<std::size_t>(*index), sim::RecordFault{kind, static_cast<int>(*times)})
        .second;
}

// "MS" for every request, or "CODE:MS" for one request code.
bool ParseReplyDelay(const std::string& text, sim::EcuOptions& ecu) {
    constexpr std::uint64_t kMaxDelayMs = 60'000;
    const std::size_t colon = text.find(':');
    // "250" sets the delay for all requests, "0x81:250" only the one for code 129. Both forms may
    // be given together, as they are stored apart; a later delay for the same code replaces the
    // earlier one.
    if (colon == std::string::npos) {
        const auto ms = ParseNumber(text, 0, kMaxDelayMs);
        if (ms) ecu.replyDelayMs = *ms;
        return ms.has_value();
    }
    const auto code = ParseByte(text.substr(0, colon));
    const auto ms = ParseNumber(text.substr(colon + 1), 0, kMaxDelayMs);
    if (!code || !ms) return false;
    ecu.replyDelayByCode[*code] = *ms;
    return true;
}

// "SECTION:OFFSET=VALUE": one byte of what the ECU holds, in the section's wire layout; VALUE is 0 .. 255
// or, for the signed fields, -128 .. -1.
bool ParseSetByte(const std::string& text, sim::EcuSections& sections) {
    static const std::map<std::string, sim::EcuSection> kSections = {
        {"recordA", sim::EcuSection::RecordA},
        {"recordD", sim::EcuSection::RecordD},
        {"reducerTable", sim::EcuSection::ReducerTable},
        {"gasTable", sim::EcuSection::GasTable},
        {"map", sim::EcuSection::Map},
    };
    const std::size_t colon = text.find(':');
    const std::size_t equals = text.find('=');
    // Both separators are needed, in this order. In "map:5=-3" the colon is at 3 and the equals
    // sign at 5, so the offset is the one character between them and the value is "-3".
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) return false;
    const auto section = kSections.find(text.substr(0, colon));
    if (section == kSections.end()) return false;
    const std::span<std::uint8_t> bytes = sections.Bytes(section->second);
    const auto offset = ParseNumber(text.substr(colon + 1, equals - colon - 1), 0, bytes.size() - 1);
    std::string valueText = text.substr(equals + 1);
    const bool negative = !valueText.empty() && valueText[0] == '-';
    if (negative) valueText.erase(0, 1);
    // ParseNumber knows no sign, so the minus is cut off first and the size is checked against the
    // range for that sign. "-0" is refused, since a negative value starts at 1.
    const auto value = ParseNumber(valueText, negative ? 1 : 0, negative ? 128 : 255);
    if (!offset || !value) return false;
    // Stores a negative value as its two's complement byte: -3 becomes 256 - 3 = 253, and -128
    // becomes 128. Nothing is written unless both the offset and the value were good.
    bytes[*offset] = static_cast<std::uint8_t>(negative ? 256 - *value : *value);
    return true;
}

// "RPM-RPM:US-US:PERCENT": a region of the vehicle's own gas needs, off the standard table by PERCENT.
std::optional<sim::SimulatedVehicle::GasRegion> ParseGasRegion(const std::string& text) {
    sim::SimulatedVehicle::GasRegion region;
    char tail = 0;
    // The extra %c is there to catch trailing text: a good value fills exactly five fields,
    // "...:10x" would fill six, and a missing field gives fewer than five.
    if (std::sscanf(text.c_str(), "%d-%d:%d-%d:%lf%c", &region.rpmLow, &region.rpmHigh, &region.timeLowUs,
                    &region.timeHighUs, &region.percent, &tail) != 5)
        return std::nullopt;
    // Both ranges may be a single point but must not run backwards. The percentage is tested with
    // negated comparisons because %lf also reads "nan", for which each comparison is false;
    // written as percent < -50 the test would let it through.
    if (region.rpmLow < 0 || region.rpmHigh < region.rpmLow || region.rpmHigh > 10000 ||
        region.timeLowUs < 0 || region.timeHighUs < region.timeLowUs || region.timeHighUs > 65535 ||
        !(region.percent >= -50) || !(region.percent <= 50))
        return std::nullopt;
    return region;
}

}  // namespace

// The text is written by hand, apart from the parser: a new option, default or range has to be
// changed both here and in ParseArguments. The pointer is to a string literal, so the caller never
// frees it.
const char* UsageText() {
    return "usage: ecusim [options]\n"
           "Serves a simulated gas-injection ECU on a pseudo-terminal; prints the terminal's path first.\n"
           "  --link PATH             make a symlink PATH to the terminal (removed on exit)\n"
           "  --dump PATH             write the JSON state dump to PATH (default: standard output)\n"
           "  --live-log PATH         write every live-data reply to PATH as it is sent (hex, a line each)\n"
           "  --fw MAJOR.MINOR[L]     firmware version and letter (default 3.1A; a digit letter: 2.3-6)\n"
           "  --hw MAJOR.MINOR        hardware version (default 1.0)\n"
           "  --password CODE         lock the ECU with a password of 1 to 4 characters\n"
           "  --record-d-length N     record D bytes the firmware reports, 14..22 (default 22)\n"
           "  --refuse CODE[,CODE]    write codes acknowledged but not applied (0x81..0xDF)\n"
           "  --noise                 random bytes on the line between replies\n"
           "  --split                 replies in pieces (see --split-pieces, --split-gap)\n"
           "  --split-pieces N        pieces of a split reply, 2 or more (default 2)\n"
           "  --split-gap MS          time between the pieces of a split reply (default 10)\n"
           "  --reply-delay [CODE:]MS time between request and reply, for every request or for one\n"
           "                          request code; repeatable\n"
           "  --set SECTION:OFFSET=V  one byte the ECU holds (recordA, recordD, reducerTable,\n"
           "                          gasTable, map; wire offsets; V 0..255 or -128..-1); repeatable\n"
           "  --latency MS            a USB adapter's latency timer: bytes towards the PC come in bursts,\n"
           "                          at most MS milliseconds late (0..255; FTDI's default is 16)\n"
           "  --seed N                seed of the noise and the split points\n"
           "  --no-gas-sensor         no gas temperature sensor fitted\n"
           "  --calib-result R        automatic calibration result (default 1, success)\n"
           "  --calib-grade G         automatic calibration grade (default 5)\n"
           "  --calib-stage-ms MS     length of each calibration stage (default 1000)\n"
           "  --bootloader            start in the bootloader (it announces \"WT\" and answers a frame, the\n"
           "                          search probe too, with \"Boot WT\"); otherwise the\n"
           "                          application hands over to it on request 0xFA\n"
           "  --reject-record N[:T]   the bootloader answers \"E\" to the first T (default 1) attempts\n"
           "                          at record N of a download (from 0, in file order); repeatable\n"
           "  --drop-record N[:T]     the same, answering nothing\n"
           "  --flashed-fw VERSION    version of the application a successful flash installs (default:\n"
           "                          --fw); after the flash the line goes back to it\n"
           "  --image-out PATH        write the programmed image (from its lowest address, gaps 0xFF)\n"
           "                          to PATH on every dump and on exit\n"
           "  --vehicle               put the ECU into a simulated vehicle without an OBD-II adapter: its\n"
           "                          engine speed, petrol time and manifold pressure follow the vehicle\n"
           "  --gas-region R1-R2:T1-T2:PERCENT\n"
           "                          the vehicle needs PERCENT more gas (negative: less) than the standard\n"
           "                          MAP gives at engine speeds R1..R2 and petrol times T1..T2 us, its\n"
           "                          hidden true MAP (-50..50; repeatable; implies --vehicle)\n"
           "  --sweep                 the vehicle's drive sweeps engine speeds 1000..4000 and petrol times\n"
           "                          2.5..10 ms, 10 s each (implies --vehicle)\n"
           "  --petrol-error PERCENT  the petrol ECU's own trims on petrol (default 2; implies --vehicle)\n"
           "  --obd OBDSIM-OPTIONS    every later argument: also serve an OBD-II adapter on a second\n"
           "                          terminal, as obdsim with these options (its --link names that\n"
           "                          terminal), plugged into one simulated vehicle with this ECU: the\n"
           "                          ECU's engine speed and petrol time follow the vehicle, and the gas\n"
           "                          the ECU's MAP and corrections give moves the vehicle's fuel trims\n"
           "Commands on standard input, one per line: dump, silence SECONDS, fuel (switch petrol/gas),\n"
           "quit; with a vehicle (--vehicle, --obd) also\n"
           "drive RPM US (hold an engine speed and petrol time), drive profile, gas-lean PERCENT.\n";
}

ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
    ParsedArguments parsed;
    EcusimOptions options;
    // Returns a copy of parsed with the message set and its options still empty, which is how the
    // caller knows that the arguments were bad. What has been gathered in the local options is
    // dropped.
    auto fail = [&parsed](const std::string& message) {
        parsed.error = message;
        return parsed;
    };
    constexpr std::uint64_t kMaxMs = std::numeric_limits<std::uint32_t>::max();
    // For an option that holds a single value, the last one given wins; lists such as the gas
    // regions grow instead. The index also moves inside the loop, when an option takes its value.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Help ends the parsing at once, so errors further on are not reported, while a bad
        // argument before it is. It counts only where an option name is expected: in "--link
        // --help" it is the path.
        if (name == "--help" || name == "-h") {
            parsed.helpWanted = true;
            return parsed;
        }
        if (name == "--noise") {
            options.ecu.lineNoise = true;
            continue;
        }
        if (name == "--split") {
            options.ecu.splitReplies = true;
            continue;
        }
        if (name == "--no-gas-sensor") {
            options.ecu.gasSensorPresent = false;
            continue;
        }
        if (name == "--bootloader") {
            options.startInBootloader = true;
            continue;
        }
        if (name == "--vehicle" || name == "--sweep") {
            // The vehicle is made only when there is none yet, so that the options implying one
            // can come in any order; a second emplace would throw away the regions gathered so
            // far.
            if (!options.vehicle) options.vehicle.emplace();
            if (name == "--sweep") options.vehicle->sweepProfile = true;
            continue;
        }
        if (name == "--obd") {
            // Takes the arguments from the one after --obd to the end. With --obd at index 2 the
            // copy starts at index 3; with --obd last it is empty, and obdsim's parser gets no
            // arguments.
            obdsim::ParsedArguments obd = obdsim::ParseArguments(std::vector<std::string>(
                arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end()));
            if (!obd.options)
                return fail("--obd: " + (obd.helpWanted ? std::string("see obdsim --help") : obd.error));
            options.obd = std::move(obd.options);
            // Nothing is left to read here, as obdsim's parser has had the rest. An ecusim option
            // must therefore stand before --obd.
            break;
        }
        // Every option from here on needs a value, so a new option without one belongs above this
        // line. The next argument is taken whatever it looks like, which lets "--petrol-error -5"
        // work.
        if (i + 1 >= arguments.size()) return fail("missing value after " + name);
        const std::string& value = arguments[++i];
        if (name == "--gas-region") {
            const auto region = ParseGasRegion(value);
            if (!region) return fail("--gas-region takes RPM-RPM:US-US:PERCENT (PERCENT -50..50): " + value);
            if (!options.vehicle) options.vehicle.emplace();
            options.vehicle->gasRegions.push_back(*region);
        } else if (name == "--petrol-error") {
            char* end = nullptr;
            const double percent = std::strtod(value.c_str(), &end);
            // Refuses a text with no number in it, one with something after the number, and "nan",
            // which strtod reads but which fails both comparisons.
            if (end == value.c_str() || *end != '\0' || !(percent >= -50) || !(percent <= 50))
                return fail("--petrol-error takes a percentage from -50 to 50: " + value);
            if (!options.vehicle) options.vehicle.emplace();
            options.vehicle->petrolMixtureError = percent;
        } else if (name == "--link") {
            options.linkPath = value;
        } else if (name == "--dump") {
            options.dumpPath = value;
        } else if (name == "--live-log") {
            options.liveLogPath = value;
        } else if (name == "--fw") {
            if (!ParseVersion(value, options.ecu.fwMajor, options.ecu.fwMinor, &options.ecu.fwLetter)) {
                return fail("bad firmware version: " + value);
            }
        } else if (name == "--flashed-fw") {
            // Read into a local first because flashedMajor is optional: that it is set at all
            // tells the server that the option was given, so it must not be set by a bad text.
            std::uint8_t major = 0;
            if (!ParseVersion(value, major, options.flashedMinor, &options.flashedLetter))
                return fail("bad firmware version: " + value);
            options.flashedMajor = major;
        } else if (name == "--hw") {
            if (!ParseVersion(value, options.ecu.hwMajor, options.ecu.hwMinor, nullptr)) {
                return fail("bad hardware version: " + value);
            }
        } else if (name == "--password") {
            if (value.empty() || value.size() > kMaxPasswordLength)
                return fail("the password has 1 to 4 characters");
            // Starts as all zeros, so a password shorter than the longest one leaves zeros after
            // its last character.
            sim::EcuPassword password{};
            for (std::size_t k = 0; k < value.size(); ++k) password[k] = static_cast<std::uint8_t>(value[k]);
            options.ecu.password = password;
        } else if (name == "--record-d-length") {
            // The limits come from the simulator's constants, but the message and the usage text
            // spell out 14..22 and have to be changed along with them.
            const auto length = ParseNumber(value, sim::kMinRecordDLength, sim::kRecordDSize);
            if (!length) return fail("record D length must be 14..22: " + value);
            options.ecu.recordDLength = static_cast<std::size_t>(*length);
        } else if (name == "--refuse") {
            if (!ParseRefusedCodes(value, options.ecu.refusedWrites))
                return fail("bad write codes: " + value);
        } else if (name == "--reply-delay") {
            if (!ParseReplyDelay(value, options.ecu)) return fail("bad reply delay: " + value);
        } else if (name == "--split-pieces") {
            const auto pieces = ParseNumber(value, 2, 64);
            if (!pieces) return fail("split pieces must be 2..64: " + value);
            options.ecu.splitPieces = static_cast<std::size_t>(*pieces);
        } else if (name == "--split-gap") {
            const auto ms = ParseNumber(value, 0, kMaxMs);
            if (!ms) return fail("bad split gap: " + value);
            options.ecu.splitGapMs = *ms;
        } else if (name == "--latency") {
            // Shares its upper limit with obdsim's adapter. The cast brings the constant to
            // ParseNumber's unsigned type.
            const auto ms =
                ParseNumber(value, 0, static_cast<std::uint64_t>(obdsim::kLongestAdapterLatencyMs));
            if (!ms) return fail("bad adapter latency (0..255 ms): " + value);
            options.adapterLatency = std::chrono::milliseconds(*ms);
        } else if (name == "--set") {
            if (!ParseSetByte(value, options.ecu.initialSections)) return fail("bad --set: " + value);
        } else if (name == "--seed") {
            const auto seed = ParseNumber(value, 0, std::numeric_limits<std::uint32_t>::max());
            if (!seed) return fail("bad seed: " + value);
            options.ecu.seed = static_cast<std::uint32_t>(*seed);
        } else if (name == "--calib-result") {
            const auto result = ParseByte(value);
            if (!result) return fail("bad calibration result: " + value);
            options.ecu.calibrationResult = *result;
        } else if (name == "--calib-grade") {
            const auto grade = ParseByte(value);
            if (!grade) return fail("bad calibration grade: " + value);
            options.ecu.calibrationGrade = *grade;
        } else if (name == "--calib-stage-ms") {
            const auto ms = ParseNumber(value, 1, kMaxMs);
            if (!ms) return fail("bad calibration stage length: " + value);
            options.ecu.calibrationStageMs = *ms;
        } else if (name == "--reject-record" || name == "--drop-record") {
            const auto kind =
                name == "--reject-record" ? sim::RecordFault::Kind::Reject : sim::RecordFault::Kind::Silence;
            if (!ParseRecordFault(value, kind, options.recordFaults))
                return fail("bad or repeated record fault: " + value);
        } else if (name == "--image-out") {
            options.imageOutPath = value;
        } else {
            return fail("unknown option: " + name);
        }
    }
    // Reached only when no argument failed, at the end of the list or after --obd.
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace k42::ecusim
