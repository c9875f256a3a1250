/*
 * Reads and writes small line-based settings files. The Read functions start from a
 * default-constructed struct and take the text through SettingsText, which loads it whole under a
 * size bound, so an unreadable file simply leaves the defaults. The Write functions build the
 * complete text first and hand it to WriteFileAtomically.
 */
#include "files/settings_files.hpp"

#include <sstream>

#include "files/bounded_file.hpp"

namespace k42 {

namespace {

void StripCarriageReturn(std::string& line) {
    // std::getline removes the "\n" but leaves the "\r" of a CR LF line end, which would otherwise
    // become part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// A settings file's text; empty when it is missing, not a regular file or beyond its bound.
std::istringstream SettingsText(const std::filesystem::path& path) {
    const BoundedFile file = ReadBoundedFile(path, file_bound::kSettingsFile);
    return std::istringstream(std::string(file.bytes.begin(), file.bytes.end()));
}

std::string OnOneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

}  // namespace

DevDat DevDat::Read(const std::filesystem::path& path) {
    DevDat dat;
    std::istringstream in = SettingsText(path);
    // Position alone tells the two names apart, so the order here must match the order in Write.
    if (std::getline(in, dat.lastEcuPort)) StripCarriageReturn(dat.lastEcuPort);
    if (std::getline(in, dat.lastObdPort)) StripCarriageReturn(dat.lastObdPort);
    return dat;
}

FileWriteResult DevDat::Write(const std::filesystem::path& path) const {
    return WriteFileAtomically(path, lastEcuPort + "\r\n" + lastObdPort);
}

FeatureFlags FeatureFlags::Read(const std::filesystem::path& path) {
    FeatureFlags flags;
    std::istringstream in = SettingsText(path);
    const std::pair<const char*, bool FeatureFlags::*> switches[] = {
        {"INJ_ADD=1", &FeatureFlags::injAdd},   {"FACT_CODE=1", &FeatureFlags::factCode},
        {"INJ_WARM=1", &FeatureFlags::injWarm}, {"ACC_ENRICH=1", &FeatureFlags::accEnrich},
        {"MAP_FIX=1", &FeatureFlags::mapFix},   {"SMART_CAL=1", &FeatureFlags::smartCal},
    };
    for (std::string line; std::getline(in, line);) {
        for (const auto& [text, flag] : switches) {
            // The text may stand anywhere in the line, so leading spaces or a trailing "\r" need
            // no stripping first.
            if (line.find(text) != std::string::npos) {
                flags.*flag = true;
                break;
            }
        }
    }
    return flags;
}

WorkshopDetails WorkshopDetails::Read(const std::filesystem::path& path) {
    WorkshopDetails details;
    std::istringstream in = SettingsText(path);
    for (std::string line; std::getline(in, line);) {
        StripCarriageReturn(line);
        if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // a byte-order mark an editor put there
        if (line.starts_with("Name=")) {
            details.name = line.substr(5);
        } else if (line.starts_with("Address=")) {
            // Lines "Address=A" and "Address=B" give "A\nB"; the separator is added only once
            // there is text before it.
            details.address += (details.address.empty() ? "" : "\n") + line.substr(8);
        }
    }
    return details;
}

FileWriteResult WorkshopDetails::Write(const std::filesystem::path& path) const {
    // A line break left in the name would start a new line, which Read would skip or take for a
    // key.
    std::string text = "Name=" + OnOneLine(name) + "\r\n";
    std::string line;
    std::istringstream lines(address);
    while (std::getline(lines, line)) {
        StripCarriageReturn(line);
        // Empty lines are dropped, so an address "A\n\nB" is read back as "A\nB".
        if (!line.empty()) text += "Address=" + line + "\r\n";
    }
    return WriteFileAtomically(path, text);
}

}  // namespace k42
