/*
 * Turns live samples into CSV rows on disk and such text back into a trace. On the way out, Create
 * lays down the two header lines, then WriteSample compares each sample with the state kept from
 * the row before, has RowText build the cells and passes the line to WriteLine, which flushes it
 * or closes the file. On the way in, ReadRecording bounds the size and ParseRecording cuts the
 * text into lines, sending each row through SplitCsv, ParseRow and ParseExtras before the trace
 * takes it. Both directions share the column texts, field counts and mark words, so a change on
 * one side needs its match on the other.
 */
#include "files/live_recording.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace k42 {

namespace {

// The time, the channels, then status, fuel, mark and note: 19 fields with fourteen channels, and
// 27 once the extra columns of version 2 follow.
constexpr std::size_t kFieldCount = 1 + kLiveChannelCount + 4;
constexpr std::string_view kExtraColumns =
    ",config_change,obd_rpm,obd_coolant_c,obd_fuel_status,obd_short_trim_1,obd_long_trim_1,obd_short_trim_2,"
    "obd_long_trim_2";
// Must equal the number of names in kExtraColumns: one change column and seven OBD columns.
constexpr std::size_t kExtraFieldCount = 8;
constexpr std::string_view kFuelMark = "fuel";
constexpr std::string_view kUserMark = "user";
constexpr std::string_view kConfigMark = "config";
constexpr std::string_view kConfigurationPrefix = "configuration ";
// A year of recording: a time beyond it is no recording's.
constexpr double kLongestSeconds = 366.0 * 24 * 3600;

// A spreadsheet takes a cell that begins with one of these as a formula: such a note gets a leading
// apostrophe, and so does a note that already begins with one, so that reading takes exactly one off.
bool NeedsFormulaGuard(std::string_view note) {
    return !note.empty() && std::string_view("=+-@'\t").find(note.front()) != std::string_view::npos;
}

// Makes one cell of free text. The guard goes in before the quoting, so the apostrophe ends up
// inside the quotes: =A1,"x" becomes "'=A1,""x""".
std::string CsvField(std::string text) {
    // Line breaks become spaces even though CSV allows them in quotes, because ParseRecording
    // splits at every '\n' before it looks at quotes.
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
    // Starting with one field and adding one per comma keeps empty cells: "a,,b" gives three
    // fields, and a trailing comma gives an empty last one.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one and the second is skipped by the ++i; a
            // single one ends the quoted part. So "a ""b"", c",d yields a "b", c and then d.
            if (c != '"')
                fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else
                quoted = false;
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

// Takes the whole text or nothing: an empty cell, a leading space or plus sign, or trailing
// characters as in "12x" all fail. from_chars also accepts "inf" and "nan", hence the finite
// check, on which the range comparisons of the callers rely.
std::optional<double> Number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Fills the sample from the columns that every version has. The field count is checked first,
// since all indexing here and in ParseExtras depends on it. On false the sample may be half
// filled, so the caller must drop it.
bool ParseRow(const std::vector<std::string>& fields, std::size_t fieldCount, LiveSample& sample,
              std::optional<TraceMark>& userMark) {
    if (fields.size() != fieldCount) return false;
    const auto seconds = Number(fields[0]);
    if (!seconds || *seconds < 0 || *seconds > kLongestSeconds) return false;
    sample.seconds = *seconds;
    LiveData& live = sample.live;
    bool gasSensor = true;
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) {
        const LiveChannel channel = ChannelAt(i);
        const std::string& text = fields[1 + i];
        // An empty cell is accepted only for a channel that needs the gas sensor. Its value stays
        // as the sample came in, and only an empty GasTemp cell marks the sensor as not fitted
        // after the loop.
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
    // Whole numbers from 0 to 255 pass, so the cast to a byte loses nothing: 3.5 and 256 both make
    // the row bad.
    if (!status || *status < 0 || *status > 255 || *status != std::floor(*status)) return false;
    live.statusBits = static_cast<std::uint8_t>(*status);
    const std::string& fuel = fields[2 + kLiveChannelCount];
    // The fuel name is derived from the status bits when a row is written, so it carries nothing
    // new; a row where the two disagree has been altered or damaged.
    if (fuel != FuelModeName(FuelModeOf(live.statusBits))) return false;
    const std::string& marks = fields[3 + kLiveChannelCount];
    // Only the user mark is read from this column. All notes of a row share one cell, so two marks
    // with the notes "a" and "b" come back as a single mark with "a; b".
    if (marks.find(kUserMark) != std::string::npos) {
        std::string note = fields[4 + kLiveChannelCount];
        if (!note.empty() && note.front() == '\'') note.erase(note.begin());
        userMark = TraceMark{sample.seconds, MarkKind::User, std::move(note)};
    }
    return true;
}

// Two digits a byte, high half first: 0xA7 becomes "a7". ConfigurationFromHex reads the same order
// back.
std::string HexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) (text += kDigits[byte >> 4]) += kDigits[byte & 0xF];
    return text;
}

std::optional<RecordedConfiguration> ConfigurationFromHex(std::string_view text) {
    // The exact length is settled first, 526 digits for 263 bytes, so the pointer arithmetic below
    // stays inside the text.
    if (text.size() != 2 * kRecordedConfigurationSize) return std::nullopt;
    RecordedConfiguration bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
        // Both digits must be consumed: "1g" parses as 1 but stops at the g, and is refused here
        // rather than taken as a byte.
        if (error != std::errc() || end != text.data() + 2 * i + 2) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

std::string OptionalNumber(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string();
}
std::string OptionalNumber(const std::optional<double>& value) {
    if (!value) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *value);
    return text;
}

// An empty cell is a success that leaves out untouched, so a caller that needs a value must test
// out as well. The limits are inclusive.
bool ParseOptional(std::string_view text, double low, double high, bool whole, std::optional<double>& out) {
    if (text.empty()) return true;
    const auto value = Number(text);
    if (!value || *value < low || *value > high || (whole && *value != std::floor(*value))) return false;
    out = *value;
    return true;
}

// Goes through the double version with whole set; the range check comes before the cast, so the
// value fits an int.
bool ParseOptional(std::string_view text, int low, int high, std::optional<int>& out) {
    std::optional<double> value;
    if (!ParseOptional(text, low, high, true, value)) return false;
    if (value) out = static_cast<int>(*value);
    return true;
}

// The change and OBD columns of a version 2 row: "offset=value" pairs, then the seven OBD values.
bool ParseExtras(const std::vector<std::string>& fields, double seconds, std::size_t sample,
                 std::vector<ConfigurationChange>& changes, RecordedObd& obd) {
    // These fields exist only because ParseRow has already checked the count for a version 2 row;
    // it has to run first.
    const std::string_view change = fields[kFieldCount];
    std::size_t at = 0;
    while (at < change.size()) {
        const std::size_t end = std::min(change.find(';', at), change.size());
        const std::string_view pair = change.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return false;
        std::optional<int> offset;
        std::optional<int> value;
        // ParseOptional lets an empty side of the pair through, so the two has-value tests are
        // what refuse "=5" and "12=".
        if (!ParseOptional(pair.substr(0, equals), 0, static_cast<int>(kRecordedConfigurationSize) - 1,
                           offset) ||
            !ParseOptional(pair.substr(equals + 1), 0, 255, value) || !offset || !value)
            return false;
        // Pairs before a bad one are already in the list when this function fails; ParseRecording
        // then clears the whole list.
        changes.push_back(
            {seconds, sample, static_cast<std::uint16_t>(*offset), static_cast<std::uint8_t>(*value)});
        // Steps over the ';'. After the last pair, end is the size of the text, so this goes one
        // past it and ends the loop.
        at = end + 1;
    }
    const std::size_t o = kFieldCount + 1;
    return ParseOptional(fields[o], 0, 20000, obd.engineRpm) &&
           ParseOptional(fields[o + 1], -40, 215, obd.coolantTemp) &&
           ParseOptional(fields[o + 2], 0, 255, obd.fuelStatus) &&
           ParseOptional(fields[o + 3], -100.0, 100.0, false, obd.shortTrim[0]) &&
           ParseOptional(fields[o + 4], -100.0, 100.0, false, obd.longTrim[0]) &&
           ParseOptional(fields[o + 5], -100.0, 100.0, false, obd.shortTrim[1]) &&
           ParseOptional(fields[o + 6], -100.0, 100.0, false, obd.longTrim[1]);
}

// Builds the columns that every version has. Each kind of mark is named once however many marks
// there are, and notes are joined by "; ": a fuel change, two user marks and a changed
// configuration give "fuel;user;config".
std::string RowText(double seconds, const LiveData& live, std::span<const TraceMark> marks,
                    bool configChanged) {
    std::string row = SecondsText(seconds);
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) {
        const LiveChannel channel = ChannelAt(i);
        (row += ',') += FormatDisplayValue(channel, ToDisplayUnit(live, channel));
    }
    row +=
        ',' + std::to_string(live.statusBits) + ',' + std::string(FuelModeName(FuelModeOf(live.statusBits)));
    std::string kinds;
    std::string notes;
    for (const TraceMark& mark : marks) {
        const std::string_view kind = mark.kind == MarkKind::FuelChange ? kFuelMark : kUserMark;
        if (kinds.find(kind) == std::string::npos) (kinds += kinds.empty() ? "" : ";") += kind;
        if (mark.kind == MarkKind::User && !mark.note.empty())
            (notes += notes.empty() ? "" : "; ") += mark.note;
    }
    if (configChanged) (kinds += kinds.empty() ? "" : ";") += kConfigMark;
    return row + ',' + kinds + ',' + CsvField(notes);
}

}  // namespace

std::string RecordingHeaderWithExtras() {
    return RecordingHeader() + std::string(kExtraColumns);
}

std::string RecordingHeader() {
    std::string header = "time_s";
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) (header += ',') += ChannelInfo(ChannelAt(i)).column;
    return header + ",status,fuel,mark,note";
}

std::string RecordingRow(double seconds, const LiveData& live, std::span<const TraceMark> marks) {
    return RowText(seconds, live, marks, false);
}

std::string RecordingFileName(int year, int month, int day, int hour, int minute, int second) {
    char name[48];
    // Zero padding makes names sort by time, and no colon appears, which Windows refuses in a file
    // name. Two starts within one second give the same name, and Create then fails for the second
    // in the same folder.
    std::snprintf(name, sizeof name, "%04d-%02d-%02d_%02d-%02d-%02d.csv", year, month, day, hour, minute,
                  second);
    return name;
}

bool RecordingWriter::Create(const std::filesystem::path& path, const std::string& startedText,
                             const RecordedConfiguration* configuration) {
    Close();
    // Created exclusively: a file that is already there is never replaced, and a link at the name is never
    // followed (an exclusive creation refuses one).
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    // Binary mode leaves the "\r\n" from WriteLine as it is; text mode on Windows would turn it
    // into "\r\r\n".
    file_ = fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
#endif
    if (!file_) {
        // When fdopen fails, the descriptor still belongs to this function; once it succeeds,
        // fclose releases both.
        if (fd >= 0) ::close(fd);
        return false;
    }
    path_ = path;
    rows_ = 0;
    // The state of an earlier recording must not reach this one, or its first row could carry a
    // fuel mark or lack configuration bytes.
    lastFuel_.reset();
    configuration_.reset();
    std::string first = std::string(recording::kKind) + ",version " + std::to_string(recording::kVersion) +
                        ",started " + startedText;
    if (configuration) {
        configuration_ = *configuration;
        (first += ',') += std::string(kConfigurationPrefix) + HexText(*configuration);
    }
    if (WriteLine(first) && WriteLine(RecordingHeaderWithExtras())) return true;
    // A file without its whole header is no recording: nothing of it is left under the name.
    std::error_code error;
    // WriteLine has already closed the file on failure, which Windows needs before the file can be
    // removed.
    std::filesystem::remove(path, error);
    return false;
}

bool RecordingWriter::WriteSample(double seconds, const LiveData& live, std::span<const TraceMark> userMarks,
                                  const RowExtras& extras) {
    if (!file_) return false;
    std::vector<TraceMark> marks;
    const FuelMode fuel = FuelModeOf(live.statusBits);
    // The first row has no fuel before it and gets no mark.
    if (lastFuel_ && *lastFuel_ != fuel) marks.push_back({seconds, MarkKind::FuelChange, {}});
    lastFuel_ = fuel;
    // Fuel marks from the caller are dropped, since the line above derives them; passing them on
    // could mark a change that the rows don't show.
    for (const TraceMark& mark : userMarks)
        if (mark.kind == MarkKind::User) marks.push_back(mark);
    std::string changes;
    if (extras.configuration) {
        // A recording started before the configuration was known takes its first one as a change of every
        // byte, so that the rows after it are still explained.
        for (std::size_t i = 0; i < kRecordedConfigurationSize; ++i) {
            // Only differences from what the file already tells are written: byte 12 going from 3
            // to 5 gives "12=5". With nothing known yet, all 263 bytes are listed.
            const std::uint8_t value = (*extras.configuration)[i];
            if (configuration_ && (*configuration_)[i] == value) continue;
            (changes += changes.empty() ? "" : ";") += std::to_string(i) + '=' + std::to_string(value);
        }
        // Updated before the row is written, which is harmless: if the write fails, the file is
        // closed and no later row depends on this state.
        configuration_ = *extras.configuration;
    }
    std::string row = RowText(seconds, live, marks, !changes.empty());
    const RecordedObd none;
    const RecordedObd& obd = extras.obd ? *extras.obd : none;
    row += ',' + changes + ',' + OptionalNumber(obd.engineRpm) + ',' + OptionalNumber(obd.coolantTemp) + ',' +
           OptionalNumber(obd.fuelStatus) + ',' + OptionalNumber(obd.shortTrim[0]) + ',' +
           OptionalNumber(obd.longTrim[0]) + ',' + OptionalNumber(obd.shortTrim[1]) + ',' +
           OptionalNumber(obd.longTrim[1]);
    if (!WriteLine(row)) return false;
    ++rows_;
    return true;
}

// Flushes after every line and closes the file on the first failure. WriteSample then finds no
// file and returns false until Create is called again.
bool RecordingWriter::WriteLine(const std::string& line) {
    const std::string whole = line + "\r\n";
    if (std::fwrite(whole.data(), 1, whole.size(), file_) == whole.size() && std::fflush(file_) == 0)
        return true;
    Close();
    return false;
}

// May be called repeatedly, as Create and the destructor do. rows() and path() keep their values
// afterwards.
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
        // Without a '\n' the line runs to the end of the text. A final '\n' starts no further
        // line, because the loop ends there.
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
            // Checked before the other fields and the header, so that a later format is reported
            // as newer and not as damaged.
            if (*number > recording::kVersion) {
                read.problem = RecordingProblem::NewerVersion;
                return read;
            }
            read.version = static_cast<int>(*number);
            // Fields after the version are known by their first word, not their place; unknown
            // ones are passed over.
            for (std::size_t i = 2; i < fields->size(); ++i) {
                const std::string& field = (*fields)[i];
                if (field.starts_with("started ")) {
                    read.started = field.substr(8);
                } else if (read.version >= 2 && field.starts_with(kConfigurationPrefix)) {
                    read.configuration =
                        ConfigurationFromHex(std::string_view(field).substr(kConfigurationPrefix.size()));
                    if (!read.configuration) {
                        read.problem = RecordingProblem::BadHeader;
                        read.badLine = 1;
                        return read;
                    }
                }
            }
            continue;
        }
        if (lineNumber == 2) {
            if (line != (read.version >= 2 ? RecordingHeaderWithExtras() : RecordingHeader())) {
                read.problem = RecordingProblem::NotARecording;
                return read;
            }
            continue;
        }
        // A last row without its line end is left out even if it looks complete: a number cut from
        // "12.50" to "12.5" would still parse. The rows before it stay valid.
        if (cut) {
            read.lastRowCut = true;
            break;
        }
        // Blank lines are skipped but counted, so badLine matches the line number a text editor
        // shows.
        if (line.empty()) continue;
        LiveSample sample;
        std::optional<TraceMark> userMark;
        RecordedObd obd;
        const auto fields = SplitCsv(line);
        const bool extras = read.version >= 2;
        // The count before Append is the index this row's sample will take; the changes of the row
        // are tied to it.
        const std::size_t sampleIndex = read.trace.samples().size();
        // The order matters: ParseRow proves the field count and sets the seconds that ParseExtras
        // uses, and Append comes last, so a row that fails to parse never enters the trace.
        if (!fields || !ParseRow(*fields, kFieldCount + (extras ? kExtraFieldCount : 0), sample, userMark) ||
            (extras && !ParseExtras(*fields, sample.seconds, sampleIndex, read.changes, obd)) ||
            !read.trace.Append(sample)) {
            // One bad row rejects the recording: trace, OBD values and changes are emptied
            // together so that their indexes can't disagree, while version, start and
            // configuration stay.
            read.problem = RecordingProblem::BadRow;
            read.badLine = lineNumber;
            read.trace.Clear();
            read.obd.clear();
            read.changes.clear();
            return read;
        }
        read.obd.push_back(obd);
        if (userMark) read.trace.AddMark(std::move(*userMark));
    }
    if (lineNumber < 2) read.problem = RecordingProblem::NotARecording;
    return read;
}

RecordingRead ReadRecording(const std::filesystem::path& path) {
    RecordingRead read;
    std::error_code error;
    // If the size can't be had, ReadBoundedFile still runs and its error is the one reported.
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
    return ParseRecording(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

}  // namespace k42
