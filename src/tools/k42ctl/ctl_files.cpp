/*
 * Reads configuration files for k42ctl and compares two of them. ReadCtlConfigFile turns what
 * ReadConfigToLoad found into either the blocks or an exit code with its reason. DiffFiles takes
 * both sides through it and passes the blocks to PrintDifferences, whose result becomes the exit
 * code of the command.
 */
#include "ctl_files.hpp"

#include "files/config_to_load.hpp"
#include "model/config_compare.hpp"

namespace k42::ctl {

namespace {

constexpr int kDiffer = 1;
constexpr int kFileError = 5;

}  // namespace

CtlConfigFile ReadCtlConfigFile(const std::string& path, bool acceptOtherMinor,
                                const MessageTexts& messages) {
    CtlConfigFile result;
    const ConfigToLoad file = ReadConfigToLoad(path);
    // Works on the shared result, so a header copied before the refusal goes back with it, while
    // the blocks stay unset.
    const auto refuse = [&](const std::string& why) {
        result.exitCode = kFileError;
        result.error = why;
        return result;
    };
    if (!file.read())
        return refuse("cannot read " + path + ": " +
                      FileReadErrorText(file.readError, file_bound::kConfigFile));
    result.header = file.header;
    if (file.verdict == ConfigFileVersion::OtherMajor)
        return refuse(path + ": " +
                      FormatNumber(messages[message::kConfigFileNeedsVersion], file.header.fwMajor));
    if (file.verdict == ConfigFileVersion::OtherMinor && !acceptOtherMinor)
        return refuse("the file was saved from firmware " + std::to_string(file.header.fwMajor) + "." +
                      std::to_string(file.header.fwMinor) + "; load it with --force");
    result.blocks = file.blocks;
    // A file can pass the version checks and still have no blocks. Because of this line, exit code
    // 0 means that blocks is set, which DiffFiles relies on.
    if (!result.blocks) return refuse(path + ": " + messages[message::kConfigFileDamaged]);
    return result;
}

int PrintDifferences(const EcuSections& left, const EcuSections& right, std::ostream& out) {
    const auto lines = DifferenceLines(CompareConfigurations(left, right));
    for (const std::string& line : lines) out << line << '\n';
    out.flush();
    return lines.empty() ? 0 : kDiffer;
}

int DiffFiles(const std::string& left, const std::string& right, const MessageTexts& messages,
              std::ostream& out, std::ostream& err) {
    // Files of another minor version are accepted on both sides. When both are refused, the left
    // one is reported.
    const CtlConfigFile first = ReadCtlConfigFile(left, true, messages);
    const CtlConfigFile second = ReadCtlConfigFile(right, true, messages);
    for (const CtlConfigFile* file : {&first, &second})
        if (file->exitCode != 0) {
            err << "k42ctl: " << file->error << std::endl;
            return file->exitCode;
        }
    return PrintDifferences(*first.blocks, *second.blocks, out);
}

}  // namespace k42::ctl
