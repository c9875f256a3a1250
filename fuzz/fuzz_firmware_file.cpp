// The firmware file reader and its check on arbitrary bytes: every record of a file is read to the end.
#include <string>

#include "updater/firmware_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace k42;
    FirmwareFile file = FirmwareFile::FromContent(std::string(reinterpret_cast<const char*>(data), size));
    (void)file.Verify();
    (void)file.VersionLine();
    while (file.NextRecord()) (void)file.ProgressPercent();
    return 0;
}
