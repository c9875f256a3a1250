#pragma once

#include <cstddef>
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
// version and when it started; line 2 is the header; then one row per live reply: the seconds since the
// start, the fourteen values in display units with a point as decimal separator (empty for a gas value
// while no gas temperature sensor is fitted), the status bits, the fuel ("petrol" or "gas"), the marks of
// that row ("fuel" where the fuel changed, "user" for a fitter's mark, both joined by ';') and the note of a
// fitter's mark.
namespace recording {
inline constexpr std::string_view kKind = "K42 live recording";
inline constexpr int kVersion = 1;
// About 110 bytes a row, 5 rows a second: some 30 hours of driving.
inline constexpr std::size_t kFileBound = 64 * 1024 * 1024;
inline constexpr std::string_view kFolder = "ConfigData/Recordings";
}  // namespace recording

// Line 2 of every recording, also the header of `k42ctl live --units display`.
std::string RecordingHeader();
// One row without its line end: the sample's values, its fuel, and the marks given (their times are not
// written: they belong to the row).
std::string RecordingRow(double seconds, const LiveData& live, std::span<const TraceMark> marks);
// A file name from the local date and time: "2026-12-15_10-30-05.csv".
std::string RecordingFileName(int year, int month, int day, int hour, int minute, int second);

// Writes a recording as the values arrive. Each row is written whole and flushed at once, so a crash or a
// pulled cable costs at most the row being written. The first failed write (a full disk, a removed medium)
// closes the file and reports it; nothing is written after it.
class RecordingWriter {
  public:
    RecordingWriter() = default;
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;
    ~RecordingWriter() { Close(); }

    // Creates the file (an existing file is never overwritten) and writes its two first lines; startedText is
    // the local date and time of the start, for line 1.
    bool Create(const std::filesystem::path& path, const std::string& startedText);
    // A row for the sample; the fuel-change mark is written where the fuel differs from the row before.
    bool WriteSample(double seconds, const LiveData& live, std::span<const TraceMark> userMarks);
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
};

enum class RecordingProblem {
    None,
    FileError,      // see fileError
    NotARecording,  // line 1 or line 2 is not what a recording starts with
    NewerVersion,   // a recording of a later version of this format
    BadRow,         // see badLine
};

struct RecordingRead {
    RecordingProblem problem = RecordingProblem::None;
    FileReadError fileError = FileReadError::None;
    std::size_t badLine = 0;  // 1-based
    std::string started;      // from line 1
    LiveTrace trace;
    bool lastRowCut = false;  // the last line had no line end (a crash while writing it) and was left out
    bool ok() const { return problem == RecordingProblem::None; }
};

// Reads a recording: a regular file of at most recording::kFileBound bytes whose two first lines are a
// recording's. Fitters' marks come back with their notes; fuel-change marks are set again where the fuel
// changes.
RecordingRead ReadRecording(const std::filesystem::path& path);
RecordingRead ParseRecording(std::string_view text);

}  // namespace k42
