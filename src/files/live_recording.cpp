#include "files/live_recording.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace k42 {

namespace {

constexpr std::size_t kFieldCount = 1 + kLiveChannelCount + 4;
constexpr std::string_view kFuelMark = "fuel";
constexpr std::string_view kUserMark = "user";
// A year of recording: a time beyond it is no recording's.
constexpr double kLongestSeconds = 366.0 * 24 * 3600;

// A spreadsheet takes a cell that begins with one of these as a formula: such a note gets a leading
// apostrophe, and so does a note that already begins with one, so that reading takes exactly one off.
bool NeedsFormulaGuard(std::string_view note) {
    return !note.empty() && std::string_view("=+-@'\t").find(note.front()) != std::string_view::npos;
}

std::string CsvField(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    if (NeedsFormulaGuard(text)) text.insert(text.begin(), '\'');
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Splits one line into its fields; quoted fields may hold commas and doubled quotes. Nothing when a quote is
// left open.
std::optional<std::vector<std::string>> SplitCsv(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
            else quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (quoted) return std::nullopt;
    return fields;
}

std::optional<double> Number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

bool ParseRow(const std::vector<std::string>& fields, LiveSample& sample, std::optional<TraceMark>& userMark) {
    if (fields.size() != kFieldCount) return false;
    const auto seconds = Number(fields[0]);
    if (!seconds || *seconds < 0 || *seconds > kLongestSeconds) return false;
    sample.seconds = *seconds;
    LiveData& live = sample.live;
    bool gasSensor = true;
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) {
        const LiveChannel channel = ChannelAt(i);
        const std::string& text = fields[1 + i];
        if (text.empty()) {
            if (!ChannelInfo(channel).needsGasSensor) return false;
            if (channel == LiveChannel::GasTemp) gasSensor = false;
            continue;
        }
        const auto value = Number(text);
        if (!value || !FromDisplayUnit(channel, *value, live)) return false;
    }
    if (!gasSensor) live.gasTemp = LiveData::kNoGasSensor;
    const auto status = Number(fields[1 + kLiveChannelCount]);
    if (!status || *status < 0 || *status > 255 || *status != std::floor(*status)) return false;
    live.statusBits = static_cast<std::uint8_t>(*status);
    const std::string& fuel = fields[2 + kLiveChannelCount];
    if (fuel != FuelModeName(FuelModeOf(live.statusBits))) return false;
    const std::string& marks = fields[3 + kLiveChannelCount];
    if (marks.find(kUserMark) != std::string::npos) {
        std::string note = fields[4 + kLiveChannelCount];
        if (!note.empty() && note.front() == '\'') note.erase(note.begin());
        userMark = TraceMark{sample.seconds, MarkKind::User, std::move(note)};
    }
    return true;
}

}  // namespace

std::string RecordingHeader() {
    std::string header = "time_s";
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) (header += ',') += ChannelInfo(ChannelAt(i)).column;
    return header + ",status,fuel,mark,note";
}

std::string RecordingRow(double seconds, const LiveData& live, std::span<const TraceMark> marks) {
    std::string row = SecondsText(seconds);
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) {
        const LiveChannel channel = ChannelAt(i);
        (row += ',') += FormatDisplayValue(channel, ToDisplayUnit(live, channel));
    }
    row += ',' + std::to_string(live.statusBits) + ',' + std::string(FuelModeName(FuelModeOf(live.statusBits)));
    std::string kinds;
    std::string notes;
    for (const TraceMark& mark : marks) {
        const std::string_view kind = mark.kind == MarkKind::FuelChange ? kFuelMark : kUserMark;
        if (kinds.find(kind) == std::string::npos) (kinds += kinds.empty() ? "" : ";") += kind;
        if (mark.kind == MarkKind::User && !mark.note.empty()) (notes += notes.empty() ? "" : "; ") += mark.note;
    }
    return row + ',' + kinds + ',' + CsvField(notes);
}

std::string RecordingFileName(int year, int month, int day, int hour, int minute, int second) {
    char name[48];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d_%02d-%02d-%02d.csv", year, month, day, hour, minute, second);
    return name;
}

bool RecordingWriter::Create(const std::filesystem::path& path, const std::string& startedText) {
    Close();
    // Created exclusively: a file that is already there is never replaced, and a link at the name is never
    // followed (an exclusive creation refuses one).
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    file_ = fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
#endif
    if (!file_) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    path_ = path;
    rows_ = 0;
    lastFuel_.reset();
    if (WriteLine(std::string(recording::kKind) + ",version " + std::to_string(recording::kVersion) +
                  ",started " + startedText) &&
        WriteLine(RecordingHeader()))
        return true;
    // A file without its whole header is no recording: nothing of it is left under the name.
    std::error_code error;
    std::filesystem::remove(path, error);
    return false;
}

bool RecordingWriter::WriteSample(double seconds, const LiveData& live, std::span<const TraceMark> userMarks) {
    if (!file_) return false;
    std::vector<TraceMark> marks;
    const FuelMode fuel = FuelModeOf(live.statusBits);
    if (lastFuel_ && *lastFuel_ != fuel) marks.push_back({seconds, MarkKind::FuelChange, {}});
    lastFuel_ = fuel;
    for (const TraceMark& mark : userMarks)
        if (mark.kind == MarkKind::User) marks.push_back(mark);
    if (!WriteLine(RecordingRow(seconds, live, marks))) return false;
    ++rows_;
    return true;
}

bool RecordingWriter::WriteLine(const std::string& line) {
    const std::string whole = line + "\r\n";
    if (std::fwrite(whole.data(), 1, whole.size(), file_) == whole.size() && std::fflush(file_) == 0) return true;
    Close();
    return false;
}

void RecordingWriter::Close() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
}

RecordingRead ParseRecording(std::string_view text) {
    RecordingRead read;
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const bool cut = end == std::string_view::npos;
        std::string_view line = text.substr(at, cut ? std::string_view::npos : end - at);
        at = cut ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++lineNumber;
        if (lineNumber == 1) {
            const auto fields = SplitCsv(line);
            if (!fields || fields->size() < 2 || (*fields)[0] != recording::kKind || cut) {
                read.problem = RecordingProblem::NotARecording;
                return read;
            }
            const std::string& version = (*fields)[1];
            if (!version.starts_with("version ")) {
                read.problem = RecordingProblem::NotARecording;
                return read;
            }
            const auto number = Number(std::string_view(version).substr(8));
            if (!number) {
                read.problem = RecordingProblem::NotARecording;
                return read;
            }
            if (*number > recording::kVersion) {
                read.problem = RecordingProblem::NewerVersion;
                return read;
            }
            if (fields->size() > 2 && (*fields)[2].starts_with("started ")) read.started = (*fields)[2].substr(8);
            continue;
        }
        if (lineNumber == 2) {
            if (line != RecordingHeader()) {
                read.problem = RecordingProblem::NotARecording;
                return read;
            }
            continue;
        }
        if (cut) {
            read.lastRowCut = true;
            break;
        }
        if (line.empty()) continue;
        LiveSample sample;
        std::optional<TraceMark> userMark;
        const auto fields = SplitCsv(line);
        if (!fields || !ParseRow(*fields, sample, userMark) || !read.trace.Append(sample)) {
            read.problem = RecordingProblem::BadRow;
            read.badLine = lineNumber;
            read.trace.Clear();
            return read;
        }
        if (userMark) read.trace.AddMark(std::move(*userMark));
    }
    if (lineNumber < 2) read.problem = RecordingProblem::NotARecording;
    return read;
}

RecordingRead ReadRecording(const std::filesystem::path& path) {
    RecordingRead read;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A file far beyond the bound is refused before anything is read or allocated for it.
    const BoundedFile file = (!error && size > recording::kFileBound)
                                 ? BoundedFile{FileReadError::TooLarge, {}}
                                 : ReadBoundedFile(path, recording::kFileBound);
    if (!file.ok()) {
        read.problem = RecordingProblem::FileError;
        read.fileError = file.error;
        return read;
    }
    return ParseRecording(std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

}  // namespace k42
