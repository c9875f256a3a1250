#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "files/config_file.hpp"
#include "files/ui_texts.hpp"

namespace k42::ctl {

// A configuration file as k42ctl takes it: the blocks, or the exit code and the reason it is refused.
struct CtlConfigFile {
    ConfigFileHeader header;
    std::optional<EcuSections> blocks;
    int exitCode = 0;
    std::string error;
};

// Refuses a file that does not read, is damaged or comes from another major firmware version (exit 5), and
// one of another minor version unless acceptOtherMinor.
CtlConfigFile ReadCtlConfigFile(const std::string& path, bool acceptOtherMinor, const MessageTexts& messages);

// Prints every difference from left to right, one a line; 0 when they are equal, 1 when they differ.
int PrintDifferences(const EcuSections& left, const EcuSections& right, std::ostream& out);

// k42ctl diff FILE FILE2: 0 equal, 1 different, 5 for a file that is refused.
int DiffFiles(const std::string& left, const std::string& right, const MessageTexts& messages, std::ostream& out,
              std::ostream& err);

}  // namespace k42::ctl
