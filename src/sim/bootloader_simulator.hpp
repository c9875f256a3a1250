#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/pc_frame_parser.hpp"
#include "sim/simulated_device.hpp"

namespace k42::sim {

// How the simulated bootloader mistreats a chosen record: answer "E", or answer nothing.
struct RecordFault {
    enum class Kind { Reject, Silence } kind = Kind::Reject;
    int times = 1;  // attempts that get the fault before the record is programmed
    int answerMs = 0;  // a rejection comes this long after the record's line end
};

struct BootloaderSimulatorOptions {
    bool startInBootloader = false;  // the ECU is already in its bootloader: it announces "WT"
    bool answerVersion = true;       // the application answers the version probe
    std::uint8_t fwMajor = 3;
    std::uint8_t fwMinor = 1;
    std::uint8_t fwLetter = 'A';
    int announceIntervalMs = 500;                     // "WT" repeated while waiting for "$D"
    int eraseMs = 0;                                  // from "$D" to "CL"
    int programMs = 0;                                // from a record's LF to its "P"
    std::map<std::size_t, RecordFault> recordFaults;  // by the index of the record to be programmed next
};

// The ECU as the firmware updater sees it: its application answers the version probe and hands over to the
// bootloader on EnterBootFrame; the bootloader announces "WT" (and answers a frame, such as the configurator's
// search probe, with "Boot WT"), erases on "$D" and answers "CL", undoes the
// record transform, checks every record and programs it with "P" (or refuses it with "E"). After the
// end-of-file record it starts the application again. The programmed image can be read back for comparison
// with the source.
//
// Thread: one thread at a time (SimulatedDevice).
class BootloaderSimulator final : public SimulatedDevice {
  public:
    explicit BootloaderSimulator(BootloaderSimulatorOptions options = {});

    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) override;
    std::vector<std::uint8_t> Poll(std::uint64_t nowMs) override;
    std::string DumpJson() const override;

    bool InBootloader() const { return mode_ != Mode::Application; }
    // Everything programmed since the last erase, from the lowest address to the highest (gaps 0xFF).
    std::vector<std::uint8_t> ProgrammedImage() const;
    std::uint32_t ImageStart() const { return memory_.empty() ? 0 : memory_.begin()->first; }

    int VersionProbes() const { return versionProbes_; }
    int EnterBootFrames() const { return enterBootFrames_; }
    int Erases() const { return erases_; }
    int RecordsProgrammed() const { return recordsProgrammed_; }
    int RecordsRejected() const { return recordsRejected_; }
    int RecordsIgnored() const { return recordsIgnored_; }
    bool Complete() const { return complete_; }
    // Answers still to be sent (a flash is over for the line once the last one has gone).
    bool AnswersPending() const { return !pending_.empty(); }

  private:
    enum class Mode { Application, Waiting, Programming };

    void TakeByte(std::uint8_t byte, std::uint64_t nowMs);
    void OnFrame(std::uint8_t code, std::uint64_t nowMs);
    void OnRecordLine(std::uint64_t nowMs);
    bool Program(const std::vector<std::uint8_t>& bytes);
    void EnterBootloader(std::uint64_t nowMs);
    void Erase(std::uint64_t nowMs);
    void Answer(std::string_view text, std::uint64_t dueMs);
    std::vector<std::uint8_t> TakeDue(std::uint64_t nowMs);

    BootloaderSimulatorOptions options_;
    Mode mode_;
    PcFrameParser frames_;
    bool inRecord_ = false;
    std::string recordText_;
    std::uint8_t previous_ = 0;
    std::uint64_t nextAnnounceMs_ = 0;
    std::multimap<std::uint64_t, std::string> pending_;  // answers by the time they are due

    std::map<std::uint32_t, std::uint8_t> memory_;
    std::uint32_t upperAddress_ = 0;
    std::map<std::size_t, int> faultsGiven_;
    int versionProbes_ = 0;
    int enterBootFrames_ = 0;
    int erases_ = 0;
    int recordsProgrammed_ = 0;
    int recordsRejected_ = 0;
    int recordsIgnored_ = 0;
    bool complete_ = false;
};

}  // namespace k42::sim
