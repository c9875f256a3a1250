#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "link/ecu_frame.hpp"
#include "link/link_session.hpp"
#include "sim/manual_clock.hpp"
#include "support/recording_view.hpp"
#include "support/scripted_line.hpp"

namespace k42::test {

// A link session whose ECU is the test: replies are queued by hand, ticks are called by hand.
class LinkSessionTest : public testing::Test {
  protected:
    using Bytes = std::vector<std::uint8_t>;

    LinkSessionTest() {
        clock.SetLocalTime({2026, 12, 15, 9, 30});
        // Every field in its range, so that taking the records replaces nothing.
        ecu.recordA.Set(RecordA::switchTemperature, 35);
        ecu.recordA.Set(RecordA::switchRpm, 75);
        ecu.recordA.Set(RecordA::correctionRatio, 100);
        ecu.recordD.Set(RecordD::mapPressureCorrection, 100);
    }
    ~LinkSessionTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(workingDirectory, ignored);
    }
    static std::filesystem::path PrivateFolder() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        auto folder =
            std::filesystem::temp_directory_path() / ("k42-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::create_directories(folder);
        return folder;
    }

    void OpenPort(const std::string& name = "/dev/ttyUSB0") {
        session.RequestPortOpen(name);
        session.SupervisorTick();
    }
    // One frame from the ECU, received in one piece and dispatched.
    void Reply(std::uint8_t code, Bytes payload) {
        line.Queue(BuildEcuFrame(code, payload));
        session.OnBytesArrived();
    }
    void Identity(std::uint8_t major, std::uint8_t minor, char letter) {
        Reply(0x02, {major, minor, static_cast<std::uint8_t>(letter)});
    }
    // Handshake with an open ECU of firmware 3.1A, hardware 1.0.
    void Handshake() {
        OpenPort();
        session.SenderTick();
        Identity(3, 1, 'A');
        session.SenderTick();
        Reply(0x03, {1, 0});
        session.SenderTick();
        Reply(0x07, {0});
    }
    // The ECU's answer to a section read, as the ECU image the test keeps.
    Bytes SectionPayload(std::uint8_t code) const {
        switch (code) {
            case 0x11: {
                Bytes wire(ecu.recordA.bytes.begin(), ecu.recordA.bytes.begin() + 9);
                wire.insert(wire.end(), ecu.recordA.bytes.begin() + 10, ecu.recordA.bytes.begin() + 19);
                return wire;
            }
            case 0x12:
                return Bytes(ecu.reducerTempTable.bytes.begin(), ecu.reducerTempTable.bytes.end());
            case 0x13:
                return Bytes(ecu.recordD.bytes.begin(), ecu.recordD.bytes.end());
            case 0x14:
                return Bytes(ecu.gasTempTable.bytes.begin(), ecu.gasTempTable.bytes.end());
            case 0x20:
                return Bytes(ecu.map.bytes.begin(), ecu.map.bytes.begin() + 12);
            case 0x21:
                return Bytes(ecu.map.bytes.begin() + 12, ecu.map.bytes.begin() + 36);
            case 0x30:
                return Bytes(6, 0);
            default: {
                const auto from = ecu.map.bytes.begin() + 36 + (code - 0x22) * 12;
                return Bytes(from, from + 12);
            }
        }
    }
    // Sender tick, then the ECU answers the section read it sent, if any.
    void SenderTickAnswered() {
        const std::size_t before = line.writes.size();
        session.SenderTick();
        if (line.writes.size() == before) return;
        const std::uint8_t code = line.writes.back()[2];
        if ((code >= 0x11 && code <= 0x14) || (code >= 0x20 && code <= 0x2D) || code == 0x30)
            Reply(code, SectionPayload(code));
    }
    void ReadEverything() {
        for (int i = 0; i < 19 && !session.synchronised(); ++i) SenderTickAnswered();
        ASSERT_TRUE(session.synchronised());
    }
    std::vector<std::uint8_t> CodesSince(std::size_t firstWrite) const {
        std::vector<std::uint8_t> codes;
        for (std::size_t i = firstWrite; i < line.writes.size(); ++i) codes.push_back(line.writes[i][2]);
        return codes;
    }

    ScriptedLine line;
    sim::ManualClock clock;
    RecordingView view;
    MessageTexts messages;
    std::filesystem::path workingDirectory = PrivateFolder();
    LinkSession session{line, clock, view, workingDirectory};
    EcuSections ecu;  // what the test's ECU reports
};

}  // namespace k42::test
