/*
 * Checks the English and translated text made from a vehicle check: its readiness, freeze frames,
 * identity and the comparison of two checks. CheckWith builds the sample that the text tests pass
 * to the formatters along with a set of words, and the results are compared as whole strings or
 * searched for single lines. The last test leaves the samples aside and holds the word and monitor
 * keys against the list of language keys.
 */
#include "calib/diagnostics_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "files/language_keys.hpp"

namespace k42 {
namespace {

using M = ObdMonitor;

// The lamp follows the stored codes, so one argument changes both, while the confirmed count stays
// 1 even for an empty list.
VehicleCheck CheckWith(std::vector<std::uint16_t> stored, bool catalystComplete) {
    VehicleCheck check;
    check.time = {2026, 12, 18, 9, 30};
    check.vin = {ObdOutcome::Read, "VK42SMLTD00004242"};
    check.storedCodes = {ObdOutcome::Read, std::move(stored)};
    check.pendingCodes = {ObdOutcome::Read, {}};
    check.permanentCodes = {ObdOutcome::NotSupported, {}};
    // Emptiness is asked of check.storedCodes, because `stored` has been moved from by now.
    check.readiness = {
        ObdOutcome::Read,
        {!check.storedCodes.value.empty(), 1, false, {{M::Misfire, true}, {M::Catalyst, catalystComplete}}}};
    check.freezeFrames = {ObdOutcome::Read, {}};
    return check;
}

TEST(DiagnosticsText, EachTabInTheFittersWordsWithUnits) {
    DiagnosticsWords words;
    const VehicleCheck before = CheckWith({0x0171}, false);
    EXPECT_EQ(ReadinessText(before.readiness, words),
              "Warning lamp (MIL): on\nConfirmed codes: 1\nSpark ignition\n\nMisfire: complete\nCatalyst: "
              "not complete\n");
    // The code's hex digits are the ones printed: 0x0171 becomes P0171.
    ObdFreezeFrame frame{0x0171, 0x02, 35, 88, -3, 24, 2450, 72};
    EXPECT_EQ(FreezeFramesText({ObdOutcome::Read, {frame}}, words),
              "Freeze frame of P0171\n  Fuel system: closed loop (02)\n  Engine load: 35 %\n  Coolant "
              "temperature: 88 °C\n"
              "  Short-term fuel trim: -3 %\n  Long-term fuel trim: 24 %\n  Engine speed: 2450 rpm\n"
              "  Vehicle speed: 72 km/h\n");
    EXPECT_EQ(FreezeFramesText({ObdOutcome::Read, {}}, words), "No freeze frame stored\n");
    EXPECT_EQ(VehicleText(before.vin, before.permanentCodes, words),
              "VIN: VK42SMLTD00004242\nPermanent codes: Not supported by the vehicle\n");
    // With no answer the outcome alone is the text; the empty value beside it is not printed as a
    // lamp that is off.
    EXPECT_EQ(ReadinessText({ObdOutcome::NoAnswer, {}}, words), "No answer from the vehicle\n");

    // Only three words are replaced, so the result is searched for them instead of compared whole;
    // %d must come out as the count.
    words.monitors[static_cast<std::size_t>(M::Catalyst)] = "催化器";
    words.incomplete = "未完成";
    words.codeCount = "已确认故障码：%d";
    const std::string chinese = ReadinessText(before.readiness, words);
    EXPECT_NE(chinese.find("催化器: 未完成"), std::string::npos) << chinese;
    EXPECT_NE(chinese.find("已确认故障码：1"), std::string::npos) << chinese;
}

TEST(DiagnosticsText, ComparisonNamesCodesGoneMonitorsCompletedAndItemsNotReadInBoth) {
    const DiagnosticsWords words;
    // Going from {0x0171} to {} also turns the lamp off, and the catalyst goes from not complete
    // to complete. Misfire is complete in both checks, so it is not named as newly completed.
    const std::string text = ComparisonText(CheckWith({0x0171}, false), CheckWith({}, true), words);
    // The newline ending each expected line makes sure nothing more follows, such as another code
    // after "none".
    for (const char* line :
         {"Time: 2026-12-18 09:30 -> 2026-12-18 09:30\n",
          "Stored codes: gone P0171; new none; still there none\n",
          "Permanent codes: not read in both checks\n", "Warning lamp (MIL): on -> off\n",
          "Monitors completed: Catalyst\n", "Monitors not complete: none\n", "Freeze frames gone: none\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST(DiagnosticsText, EveryWordHasItsLanguageKey) {
    const auto keys = LaterMessageKeys();
    auto listed = [&](std::string_view key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    for (const auto& [key, member] : DiagnosticsWordKeys()) EXPECT_TRUE(listed(key)) << key;
    for (auto key : DiagnosticsMonitorKeys()) EXPECT_TRUE(listed(key)) << key;
    // Keys and monitor words must match in number, so a monitor added without its key fails here.
    EXPECT_EQ(DiagnosticsMonitorKeys().size(), DiagnosticsWords{}.monitors.size());
}

}  // namespace
}  // namespace k42
