#pragma once

#include <optional>
#include <string>
#include <vector>

namespace k42::ctl {

enum class CtlCommand { Probe, Dump, Save, Load, Live };

struct CtlOptions {
    std::optional<std::string> port;      // device path; searched for when absent
    std::optional<std::string> password;  // at most four characters
    int timeoutSeconds = 60;
    bool force = false;  // load a file saved by another minor firmware version
    int liveCount = 10;
    CtlCommand command = CtlCommand::Probe;
    std::string file;  // save and load
};

struct ParsedOptions {
    std::optional<CtlOptions> options;
    std::string error;  // why the command line was refused
};

ParsedOptions ParseCtlOptions(const std::vector<std::string>& arguments);

extern const char* const kCtlUsage;

}  // namespace k42::ctl
