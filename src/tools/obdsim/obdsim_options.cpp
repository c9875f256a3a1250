/*
 * Turns obdsim's command line into an ObdsimOptions, most of which configures the simulated
 * adapter and its vehicle. ParseArguments walks the arguments once, starting from the defaults and
 * overwriting them as options appear, and leaves the checking of values to small helpers that
 * return nothing for text they do not accept. The first mistake ends the walk with a message. The
 * trouble code parser is also open to callers outside, and the usage text repeats the limits that
 * the parser enforces, so the two have to be changed together.
 */
#include "obdsim_options.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace k42::obdsim {
namespace {

// Accepts a decimal integer within low and high, both included, and nothing else around it.
std::optional<long> Number(const std::string& text, long low, long high) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports empty text and overflow through error, and stops at the first character
    // that does not fit, so end must be the end of the text: "12" passes, "12x" does not. It takes
    // a minus sign but neither a plus sign nor leading spaces.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// Accepts a decimal fraction from -50 to 50, both included.
std::optional<double> Percent(const std::string& text) {
    std::istringstream in(text);
    double value = 0;
    // eof is set only if the number ran to the end of the text: "12.5" passes, while "12.5%" and
    // "12.5 " leave a character behind and are refused.
    if (!(in >> value) || !in.eof() || value < -50 || value > 50) return std::nullopt;
    return value;
}

// Splits at the commas and skips empty items, so "P0133,,U0100," gives the two codes 0x0133 and
// 0xC100 and an empty text gives an empty list. One bad item refuses the whole list. Order and
// duplicates are kept.
std::optional<std::vector<std::uint16_t>> CodeList(const std::string& text) {
    std::vector<std::uint16_t> codes;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty()) continue;
        const auto code = ParseTroubleCode(item);
        if (!code) return std::nullopt;
        codes.push_back(*code);
    }
    // Counts the codes, not the items: 255 are accepted, 256 are refused.
    if (codes.size() > 255) return std::nullopt;
    return codes;
}

}  // namespace

// Takes a letter with four hexadecimal digits, or the four digits alone, and packs them into 16
// bits: the letter's position in "PCBU" fills the top two bits, the digits the rest. P0171 gives
// 0x0171; B1234 has position 2, so 0x8000 and 0x1234 make 0x9234. Lower case works too.
std::optional<std::uint16_t> ParseTroubleCode(const std::string& text) {
    std::string digits = text;
    unsigned letter = 0;
    bool lettered = false;
    // The length decides whether the first character is a letter prefix: "C1234" has one, while
    // the four characters of "C123" are plain hexadecimal digits, 0xC123. The cast is needed
    // because isalpha is undefined for negative char values.
    if (!digits.empty() && std::isalpha(static_cast<unsigned char>(digits[0])) && digits.size() == 5) {
        static constexpr char kLetters[] = "PCBU";
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(digits[0])));
        // The search covers exactly the four letters, without the terminating zero. Another
        // letter, as in "A0171", is refused here.
        const char* at = std::char_traits<char>::find(kLetters, 4, c);
        if (!at) return std::nullopt;
        letter = static_cast<unsigned>(at - kLetters);
        lettered = true;
        digits.erase(0, 1);
    }
    // Also catches five characters that do not start with a letter, such as "01710".
    if (digits.size() != 4) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + 4, value, 16);
    // All four characters must have been used: "01G1" stops at the G and is refused.
    if (error != std::errc() || end != digits.data() + 4) return std::nullopt;
    // Behind a letter the digits have only 14 bits. P4000 would run into the letter's bits and
    // read as C0000, so the first digit may go up to 3 there; four digits without a letter may use
    // the full range to FFFF.
    if (lettered && value > 0x3FFF) return std::nullopt;
    return static_cast<std::uint16_t>((letter << 14) | value);
}

// A string literal, so the pointer stays valid for the whole run. Ranges such as 0..5000 for
// --slow are written out here by hand and do not follow the checks in ParseArguments.
const char* UsageText() {
    return "usage: obdsim [OPTIONS]\n"
           "An ELM327 OBD-II adapter with a simulated vehicle behind it, served on a pseudo-terminal whose "
           "path\n"
           "is printed first. Commands on standard input: dump, gas on, gas off, error PERCENT, code CODE "
           "(a\n"
           "trouble code sets now, with its freeze frame), quit.\n"
           "  --link PATH             also reach the terminal under PATH (a symlink)\n"
           "  --dump PATH             write the state dump there instead of to standard output\n"
           "  --stored CODES          stored trouble codes, comma-separated (P0133,U0100)\n"
           "  --pending CODES         pending trouble codes\n"
           "  --permanent CODES       permanent trouble codes (they outlive clearing until the monitors have "
           "run)\n"
           "  --set-code CODE@S       the code sets S seconds after the start, storing a freeze frame\n"
           "  --vin VIN               the vehicle identification number (default VK42SMLTD00004242; none:\n"
           "                          the VIN request is not supported)\n"
           "  --monitors-incomplete   the readiness monitors start incomplete, as after clearing the codes\n"
           "  --monitor-seconds N     seconds of warm running until every monitor completes (default 60)\n"
           "  --no-diagnostics        a car that answers NO DATA to readiness, freeze frame, VIN and\n"
           "                          permanent codes\n"
           "  --non-can               an ISO 9141-2 vehicle: codes come as 7-byte frames\n"
           "  --dpn-without-a         answer ATDPN without the A of an automatic choice (a protocol set by "
           "hand)\n"
           "  --echo-off              the adapter's own setting: no echo of commands (until ATE1)\n"
           "  --spaces-off            the adapter's own setting: no spaces between bytes (until ATS1)\n"
           "  --headers-on            the adapter's own setting: headers before each answer (until ATH0)\n"
           "  --fixed-format          answer OK to ATE, ATS and ATH but keep the adapter's own settings\n"
           "  --second-unit           a second control unit (7E9) answers too, first, with engine speed 0\n"
           "  --two-banks             a V engine: the trims of bank 2 (PIDs 08 and 09) are answered too\n"
           "  --silent-after N        answer nothing more after N commands, as if pulled out\n"
           "  --no-vehicle            no vehicle answers: every request ends in UNABLE TO CONNECT\n"
           "  --slow MS               answer every command MS milliseconds late (0..5000)\n"
           "  --latency MS            a USB adapter's latency timer: bytes towards the PC come in bursts,\n"
           "                          at most MS milliseconds late (0..255; FTDI's default is 16)\n"
           "  --no-prompt-every N     leave the prompt off every N-th reply\n"
           "  --garbage-every N       put a line of noise before every N-th reply\n"
           "  --seed N                the noise's random seed\n"
           "  --gas-error PERCENT     mixture error on gas, lean positive (-50..50)\n"
           "  --on-gas                the engine runs on gas from the start\n"
           "  --rpm N --time US       a steady engine speed and petrol injection time instead of the drive "
           "profile\n"
           "  --coolant C             coolant temperature at the start\n"
           "  --gas-lean PERCENT      with ecusim --obd: how lean the standard MAP table runs for this\n"
           "                          engine (-50..50)\n"
           "  --speed-signal N        with ecusim --obd: the engine's speed signal as rpmSignalType names\n"
           "                          it (0 single coil, 1 dual coil, 2 sensor; default 1)\n";
}

// Has three outcomes: options filled, help wanted, or no options and an error text. A repeated
// option replaces its earlier value, except --set-code, which adds one more code each time.
// Combinations of options are not checked against each other.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
    ObdsimOptions options;
    auto fail = [](const std::string& why) { return ParsedArguments{std::nullopt, false, why}; };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Ends the walk at once, so later arguments are not looked at, but a mistake before it is
        // reported first. After an option that takes a value, "--help" is read as that value.
        if (arg == "--help" || arg == "-h") return {std::nullopt, true, {}};
        // Options without a value are dealt with from here on, each ending in continue. A new one
        // has to be placed before the value is taken below, or it would swallow the argument that
        // follows it.
        if (arg == "--non-can") {
            options.adapter.can = false;
            continue;
        }
        if (arg == "--dpn-without-a") {
            options.adapter.automaticMarker = false;
            continue;
        }
        // A flag of this group must be named both in the condition and in one of the lines inside;
        // named only in the condition, it would be accepted without effect.
        if (arg == "--echo-off" || arg == "--spaces-off" || arg == "--headers-on" ||
            arg == "--fixed-format" || arg == "--second-unit" || arg == "--two-banks") {
            if (arg == "--echo-off") options.adapter.echo = false;
            if (arg == "--spaces-off") options.adapter.spaces = false;
            if (arg == "--headers-on") options.adapter.headers = true;
            if (arg == "--fixed-format") options.adapter.fixedFormat = true;
            if (arg == "--second-unit") options.adapter.secondUnit = true;
            if (arg == "--two-banks") options.adapter.twoBanks = true;
            continue;
        }
        // The conditional chooses between two assignments: --no-diagnostics sets supported to
        // false, the other flag sets monitorsIncomplete to true, and the field not chosen is left
        // alone.
        if (arg == "--no-diagnostics" || arg == "--monitors-incomplete") {
            (arg == "--no-diagnostics" ? options.adapter.diagnostics.supported = false
                                       : options.adapter.diagnostics.monitorsIncomplete = true);
            continue;
        }
        if (arg == "--no-vehicle") {
            options.adapter.vehicleConnected = false;
            continue;
        }
        if (arg == "--on-gas") {
            options.adapter.vehicle.onGas = true;
            continue;
        }
        // Reached by everything that is not a plain flag. As the last argument, "--rpm" is told
        // that it needs a value, while a stray word such as "foo" is called unknown.
        if (i + 1 >= arguments.size())
            return fail(arg + (arg.starts_with("--") ? " needs a value" : ": unknown"));
        // Moves past the value so that the loop does not read it as an option. Its first character
        // is not looked at, which lets "--coolant -20" work.
        const std::string& value = arguments[++i];
        auto number = [&](long low, long high) { return Number(value, low, high); };
        if (arg == "--link") {
            options.linkPath = value;
        } else if (arg == "--dump") {
            options.dumpPath = value;
        } else if (arg == "--stored" || arg == "--pending") {
            const auto codes = CodeList(value);
            if (!codes) return fail(arg + " wants codes like P0133,U0100: " + value);
            (arg == "--stored" ? options.adapter.storedCodes : options.adapter.pendingCodes) = *codes;
        } else if (arg == "--permanent") {
            const auto codes = CodeList(value);
            if (!codes) return fail("--permanent wants codes like P0133,U0100: " + value);
            options.adapter.diagnostics.permanentCodes = *codes;
        } else if (arg == "--vin") {
            // Letters and digits only, at most 17; shorter numbers are accepted. The word none, in
            // lower case, is stored as an empty string, and an empty value ends up the same.
            const bool printable =
                std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isalnum(c); });
            if (value.size() > 17 || !printable)
                return fail("--vin wants up to 17 letters and digits, or none");
            options.adapter.diagnostics.vin = value == "none" ? std::string() : value;
        } else if (arg == "--monitor-seconds") {
            const auto seconds = number(1, 100000);
            if (!seconds) return fail("--monitor-seconds wants a positive number of seconds");
            options.adapter.diagnostics.monitorSeconds = static_cast<int>(*seconds);
        } else if (arg == "--set-code") {
            // "P0171@30" splits into the code 0x0171 and 30 seconds. Without an @, substr takes
            // the whole text and seconds stays empty, so the entry is refused even if the code is
            // good.
            const auto at = value.find('@');
            const auto code = ParseTroubleCode(value.substr(0, at));
            const auto seconds =
                at == std::string::npos ? std::nullopt : Number(value.substr(at + 1), 0, 100000);
            if (!code || !seconds) return fail("--set-code wants CODE@SECONDS, like P0171@30: " + value);
            options.adapter.diagnostics.codesToSet.push_back({*code, static_cast<int>(*seconds)});
        } else if (arg == "--slow") {
            const auto ms = number(0, 5000);
            if (!ms) return fail("--slow wants milliseconds (0..5000)");
            options.adapter.replyDelayMs = static_cast<int>(*ms);
        } else if (arg == "--silent-after") {
            const auto n = number(1, 1000000);
            if (!n) return fail("--silent-after wants a positive number of commands");
            options.adapter.silentAfter = static_cast<int>(*n);
        } else if (arg == "--latency") {
            // The bound is the shared constant, but the message and the usage text spell out 255
            // and have to follow if it changes.
            const auto ms = number(0, kLongestAdapterLatencyMs);
            if (!ms) return fail("--latency wants milliseconds (0..255)");
            options.adapterLatency = std::chrono::milliseconds(*ms);
        } else if (arg == "--no-prompt-every" || arg == "--garbage-every") {
            const auto n = number(1, 1000000);
            if (!n) return fail(arg + " wants a positive number");
            (arg == "--garbage-every" ? options.adapter.garbageEvery : options.adapter.missingPromptEvery) =
                static_cast<int>(*n);
        } else if (arg == "--seed") {
            // The upper bound is the largest 31-bit value, which fits long and unsigned int alike,
            // so the cast loses nothing.
            const auto n = number(0, 0x7FFFFFFF);
            if (!n) return fail("--seed wants a number");
            options.adapter.seed = static_cast<unsigned>(*n);
        } else if (arg == "--gas-error") {
            const auto percent = Percent(value);
            if (!percent) return fail("--gas-error wants a percentage (-50..50)");
            options.adapter.vehicle.gasMixtureError = *percent;
        } else if (arg == "--gas-lean") {
            const auto percent = Percent(value);
            if (!percent) return fail("--gas-lean wants a percentage (-50..50)");
            options.adapter.vehicle.gasLeanPercent = *percent;
        } else if (arg == "--speed-signal") {
            const auto type = number(0, 2);
            if (!type) return fail("--speed-signal wants 0, 1 or 2");
            options.adapter.vehicle.speedSignalType = static_cast<int>(*type);
        } else if (arg == "--rpm" || arg == "--time" || arg == "--coolant") {
            // The three options share one branch but not one range: coolant runs from -40 to 130,
            // engine speed and injection time from 0 to 20000. "--coolant 131" is refused, "--rpm
            // 131" is not.
            const auto n = arg == "--coolant" ? number(-40, 130) : number(0, 20000);
            if (!n) return fail(arg + " is out of range: " + value);
            if (arg == "--rpm") options.adapter.vehicle.fixedRpm = static_cast<int>(*n);
            if (arg == "--time") options.adapter.vehicle.fixedTimeUs = static_cast<int>(*n);
            if (arg == "--coolant") options.adapter.vehicle.startCoolant = static_cast<double>(*n);
        } else {
            // An unknown option followed by another argument ends up here, after that argument was
            // taken as its value.
            return fail("unknown option " + arg);
        }
    }
    return {options, false, {}};
}

}  // namespace k42::obdsim
