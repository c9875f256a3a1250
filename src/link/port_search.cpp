/*
 * Finds the port the ECU is on by opening candidates one after another and sending each a short
 * probe frame. SearchCandidates supplies the order, RunEcuSearch walks it with a fresh line per
 * port, and ProbePort classifies what comes back. An ECU or bootloader answer ends the walk; other
 * outcomes lead to the next port. The probe's line is closed before the session is asked to open
 * the same port, because a line holds its device exclusively.
 */
#include "link/port_search.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "link/link_session.hpp"

namespace k42 {

namespace {

constexpr std::array<std::uint8_t, 4> kProbeFrame = {0xFD, 0x04, 0xFF, 0x00};
constexpr int kProbeAttempts = 3;
constexpr int kProbeWaitMs = 200;
constexpr int kNoEcuCountdown = 2;

// The count check keeps a short read from matching; byte 1 is not compared.
bool IsEcuAnswer(const std::uint8_t* bytes, std::size_t count) {
    return count >= 3 && bytes[0] == 0xDA && bytes[2] == 0xFF;
}

}  // namespace

ProbeAnswer ProbePort(SerialLine& line, Clock& clock, const std::string& deviceName) {
    if (!line.Open(deviceName))
        return line.OpenDeniedAccess() ? ProbeAnswer::NoAccess : ProbeAnswer::CannotOpen;
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        line.Write(kProbeFrame);
        clock.Sleep(kProbeWaitMs);
        std::array<std::uint8_t, 3 + 32> received{};
        const std::size_t first = line.Read(std::span(received).first(3));
        if (IsEcuAnswer(received.data(), first)) {
            line.Close();
            // The port stays closed for 200 ms before the caller can ask the session to open it.
            clock.Sleep(kProbeWaitMs);
            return ProbeAnswer::Ecu;
        }
        // Silence skips the second wait, so a mute port costs 3 x 200 = 600 ms.
        if (first == 0) continue;
        clock.Sleep(kProbeWaitMs);
        // The bootloader's greeting is read as text. The first bytes belong to it as well, so that a word
        // split between the two reads is still recognised.
        const std::size_t more = line.Read(std::span(received).subspan(first));
        const std::string text(received.begin(),
                               received.begin() + static_cast<std::ptrdiff_t>(first + more));
        if (text.find("Boot") != std::string::npos && text.find("WT") != std::string::npos) {
            line.Close();
            return ProbeAnswer::Bootloader;
        }
    }
    line.Close();
    return ProbeAnswer::Nothing;
}

std::vector<std::string> SearchCandidates(const std::string& lastEcuPort,
                                          const std::vector<std::string>& listedPorts) {
    std::vector<std::string> candidates;
    // Taken as remembered, without SearchDeviceName; if the port is also listed, it is tried
    // twice.
    if (!lastEcuPort.empty()) candidates.push_back(lastEcuPort);
    for (const auto& port : listedPorts) candidates.push_back(SearchDeviceName(port));
    return candidates;
}

#ifdef _WIN32
// COM10 and above open only under the device namespace prefix; names are kept in capital letters.
std::string SearchDeviceName(const std::string& listedName) {
    // COM9 has 4 characters and stays as it is; COM10 has 5 and gets the prefix.
    return listedName.size() > 4 ? "\\\\.\\" + listedName : listedName;
}
std::string RememberedPortName(const std::string& deviceName) {
    std::string upper = deviceName;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return upper;
}
#else
// Device paths are case-sensitive and open as they are listed.
std::string SearchDeviceName(const std::string& listedName) {
    return listedName;
}
std::string RememberedPortName(const std::string& deviceName) {
    return deviceName;
}
#endif

void RunEcuSearch(const std::vector<std::string>& candidates, SerialLineFactory& lines, Clock& clock,
                  LinkSession& session, SearchView& view) {
    LinkFlags& flags = session.flags();
    for (const auto& candidate : candidates) {
        // Tested only between ports, so a stop from outside takes effect after the probe under way
        // has finished.
        if (flags.Test(LinkFlag::SearchIdle)) break;
        auto line = lines.CreateLine();
        const ProbeAnswer answer = ProbePort(*line, clock, candidate);
        if (answer == ProbeAnswer::Ecu) {
            view.RememberEcuPort(RememberedPortName(candidate));
            session.RequestPortOpen(candidate);
            // SearchFound is set before SearchIdle, so that the search does not look finished
            // without its result.
            flags.Set(LinkFlag::SearchFound);
            flags.Set(LinkFlag::SearchIdle);
            return;
        }
        if (answer == ProbeAnswer::NoAccess) {
            view.ReportNoAccess(candidate);
            continue;
        }
        if (answer == ProbeAnswer::Bootloader) {
            view.RememberEcuPort(RememberedPortName(candidate));
            view.CloseSearchWaitDialog();
            flags.Set(LinkFlag::SearchIdle);
            view.TellFinding({LinkNotice::Kind::EcuFirmwareDamaged, candidate});
            view.RunUpdater(candidate);
            clock.Sleep(100);
            session.RequestPortOpen(candidate);
            return;
        }
    }
    // Reached when the candidates run out, and also when SearchIdle was set from outside.
    view.CloseSearchWaitDialog();
    flags.Set(LinkFlag::SearchIdle);
    session.SetNoReplyCountdown(kNoEcuCountdown);
}

}  // namespace k42
