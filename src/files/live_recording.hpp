#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/bounded_file.hpp"
#include "model/live_trace.hpp"

namespace k42 {

// A recording of live values: a CSV file a spreadsheet opens as it is. Line 1 names the file's kind and
// version, when it started and (from version 2) the configuration in effect at the start: the 263 bytes of a
// configuration file as hexadecimal digits, so that a recording explains itself. Line 2 is the header; then
// one row per live reply: the seconds since the start, the fourteen values in display units with a point as
// decimal separator (empty for a gas value while no gas temperature sensor is fitted), the status bits, the
// fuel ("petrol" or "gas"), the marks of that row ("fuel" where the fuel changed, "user" for a fitter's mark,
// "config" where the configuration changed, joined by ';') and the note of a fitter's mark. Version 2 adds
// the configuration bytes that changed since the row before ("offset=value" pairs joined by ';', offsets into
// the 263 bytes) and the OBD adapter's values of that moment (empty while no adapter is read).
namespace recording {
inline constexpr std::string_view kKind = "K42 live recording";
inline constexpr int kVersion = 2;
// About 110 bytes a row, 5 rows a second: some 30 hours of driving.
inline constexpr std::size_t kFileBound = 64 * 1024 * 1024;
inline constexpr std::string_view kFolder = "ConfigData/Recordings";
}  // namespace recording

// The vehicle's own values from the OBD adapter at the moment of a row; each one absent when not read. Bank 2
// is absent on an engine with one bank.
struct RecordedObd {
    std::optional<int> engineRpm;
    std::optional<int> coolantTemp;                  // degrees C
    std::optional<int> fuelStatus;                   // PID 03 byte A
    std::array<std::optional<double>, 2> shortTrim;  // percent, banks 1 and 2
    std::array<std::optional<double>, 2> longTrim;   // percent, banks 1 and 2

    bool any() const {
        return engineRpm || coolantTemp || fuelStatus || shortTrim[0] || shortTrim[1] || longTrim[0] ||
               longTrim[1];
    }
    bool operator==(const RecordedObd&) const = default;
};

// One byte of the configuration changed at a row.
struct ConfigurationChange {
    double seconds = 0;
    std::size_t sample = 0;  // the index of the row's sample in the trace
    std::uint16_t offset = 0;
    std::uint8_t value = 0;
};

inline constexpr std::size_t kRecordedConfigurationSize = 263;
using RecordedConfiguration = std::array<std::uint8_t, kRecordedConfigurationSize>;

// The live columns of line 2 (every version's first columns), also the header of `k42ctl live --units
// display`.
std::string RecordingHeader();
// Line 2 of a recording of this version: the live columns, then the change and the OBD columns.
std::string RecordingHeaderWithExtras();
// One row without its line end: the sample's values, its fuel, and the marks given (their times are not
// written: they belong to the row).
std::string RecordingRow(double seconds, const LiveData& live, std::span<const TraceMark> marks);
// A file name from the local date and time: "2026-12-15_10-30-05.csv".
std::string RecordingFileName(int year, int month, int day, int hour, int minute, int second);

// Writes a recording as the values arrive. Each row is written whole and flushed at once, so a crash or a
// pulled cable costs at most the row being written. The first failed write (a full disk, a removed medium)
// closes the file and reports it; nothing is written after it.
// What a row carries besides the live values: the OBD adapter's values when it is read, and the configuration
// in effect (the ECU's image) when it is known, whose differences from the row before the writer records.
struct RowExtras {
    const RecordedObd* obd = nullptr;
    const RecordedConfiguration* configuration = nullptr;
};

class RecordingWriter {
  public:
    RecordingWriter() = default;
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;
    ~RecordingWriter() { Close(); }

    // Creates the file (an existing file is never overwritten) and writes its two first lines; startedText is
    // the local date and time of the start, for line 1, with the configuration in effect when it is known.
    bool Create(const std::filesystem::path& path, const std::string& startedText,
                const RecordedConfiguration* configuration = nullptr);
    // A row for the sample; the fuel-change mark is written where the fuel differs from the row before, the
    // configuration mark where a byte of it differs from what the file already holds.
    bool WriteSample(double seconds, const LiveData& live, std::span<const TraceMark> userMarks,
                     const RowExtras& extras = {});
    void Close();

    bool open() const { return file_ != nullptr; }
    std::size_t rows() const { return rows_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    bool WriteLine(const std::string& line);

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::size_t rows_ = 0;
    std::optional<FuelMode> lastFuel_;
    std::optional<RecordedConfiguration> configuration_;
};

enum class RecordingProblem {
    None,
    FileError,      // see fileError
    NotARecording,  // line 1 or line 2 is not what a recording starts with
    NewerVersion,   // a recording of a later version of this format
    BadRow,         // see badLine
    BadHeader,      // line 1 names a recording but its configuration is damaged; badLine is 1
};

struct RecordingRead {
    RecordingProblem problem = RecordingProblem::None;
    FileReadError fileError = FileReadError::None;
    std::size_t badLine = 0;  // 1-based
    std::string started;      // from line 1
    int version = 0;
    // The configuration in effect at the start; absent in a version 1 recording and where it was not known.
    std::optional<RecordedConfiguration> configuration;
    LiveTrace trace;
    // One entry per sample of the trace (all absent before version 2).
    std::vector<RecordedObd> obd;
    // In the order of the rows.
    std::vector<ConfigurationChange> changes;
    bool lastRowCut = false;  // the last line had no line end (a crash while writing it) and was left out
    bool ok() const { return problem == RecordingProblem::None; }
};

// Reads a recording: a regular file of at most recording::kFileBound bytes whose two first lines are a
// recording's. Fitters' marks come back with their notes; fuel-change marks are set again where the fuel
// changes.
RecordingRead ReadRecording(const std::filesystem::path& path);
RecordingRead ParseRecording(std::string_view text);

}  // namespace k42
