// How a listed port is opened and remembered in Dev.dat: on Windows by its COM name, in capital letters, with
// the device-namespace prefix from COM10 on; elsewhere by its device path exactly as listed.
#include <gtest/gtest.h>

#include "link/port_search.hpp"

namespace k42 {
namespace {

struct PortNameCase {
    const char* listed;
    const char* opened;
    const char* remembered;
};

#ifdef _WIN32
const PortNameCase kPortNames[] = {
    {"COM1", "COM1", "COM1"},
    {"COM9", "COM9", "COM9"},
    {"COM10", "\\\\.\\COM10", "\\\\.\\COM10"},
    {"COM255", "\\\\.\\COM255", "\\\\.\\COM255"},
    {"com12", "\\\\.\\com12", "\\\\.\\COM12"},
};
#else
const PortNameCase kPortNames[] = {
    {"/dev/ttyS0", "/dev/ttyS0", "/dev/ttyS0"},
    {"/dev/ttyUSB12", "/dev/ttyUSB12", "/dev/ttyUSB12"},
    {"/dev/serial/by-id/usb-FTDI_ab-if00", "/dev/serial/by-id/usb-FTDI_ab-if00", "/dev/serial/by-id/usb-FTDI_ab-if00"},
};
#endif

TEST(PortNames, ListedPortIsOpenedAndRememberedInThePlatformsForm) {
    for (const PortNameCase& c : kPortNames) {
        const std::string opened = SearchDeviceName(c.listed);
        EXPECT_EQ(opened, c.opened) << c.listed;
        EXPECT_EQ(RememberedPortName(opened), c.remembered) << c.listed;
    }
}

TEST(PortNames, SearchTriesTheRememberedPortFirstThenEveryListedPortInItsOpenForm) {
    const std::vector<std::string> listed{kPortNames[0].listed, kPortNames[2].listed};
    EXPECT_EQ(SearchCandidates(kPortNames[2].remembered, listed),
              (std::vector<std::string>{kPortNames[2].remembered, kPortNames[0].opened, kPortNames[2].opened}));
}

}  // namespace
}  // namespace k42
