#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calib/obd_data.hpp"

namespace k42 {

// A trouble code as the vehicle sends it, as text: the letter from the two top bits (P, C, B, U) and the
// other 14 bits as four upper-case hexadecimal digits, so 0x0133 reads P0133 and 0xC100 reads U0100.
std::string TroubleCodeName(std::uint16_t code);
// The code of such a name (upper-case letter and digits); nothing for any other text.
std::optional<std::uint16_t> TroubleCodeFromName(std::string_view name);

// Ecod.dat: one line per code, each containing the code's name; a matching line is shown whole. The file's
// encoding is decided once for the whole file: the code page a "Codepage=" line names, else UTF-8 when all of
// it is valid UTF-8, else GB18030. The lines are kept as UTF-8 (CR LF or LF ends a line).
class FaultCodeDescriptions {
  public:
    // A larger file is no description file of ours and is not read.
    static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

    // Nothing when the file is missing, is no regular file, cannot be read or is too large.
    static std::optional<FaultCodeDescriptions> Read(const std::filesystem::path& path);
    explicit FaultCodeDescriptions(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    // The first line that contains the name; the search ends at the first empty line.
    std::optional<std::string> Find(const std::string& name) const;

  private:
    std::vector<std::string> lines_;
};

// The fault-code list: "No Error", or a "03 Mode" block of the stored codes and a "07 Mode" block of the
// pending codes, one entry and CR LF each. P and U codes are replaced by their description line when the
// descriptions hold one.
std::string FaultCodeText(const ObdValues& values, const std::optional<FaultCodeDescriptions>& descriptions);

}  // namespace k42
