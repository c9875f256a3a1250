// A USB adapter's latency timer: when the line lowers it, when the fitter is told, and that the port is given
// back as it was found. The timers live in a sysfs tree made in a temporary folder.
#include "platform/adapter_latency.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/posix_serial_line.hpp"
#include "support/ecu_terminal.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

using platform::LatencyStep;
using platform::LatencyTimer;
using platform::SlowAdapter;
using platform::SlowAdapterNotice;

class FakeSysfs {
  public:
    const std::filesystem::path& root() const { return root_; }
    // The timer file of the tty with this device number, holding the text given.
    std::filesystem::path PlaceTimer(unsigned major, unsigned minor, const std::string& text) {
        const auto folder =
            root_ / "dev" / "char" / (std::to_string(major) + ":" + std::to_string(minor)) / "device";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "latency_timer") << text;
        return folder / "latency_timer";
    }

  private:
    test::TempFolder root_{"k42-sysfs"};
};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs what follows as a user without root's rights over files, where the test runs as root.
class WithoutRoot {
  public:
    WithoutRoot() : wasRoot_(geteuid() == 0) {
        if (wasRoot_) {
            EXPECT_EQ(seteuid(65534), 0);
        }
    }
    ~WithoutRoot() {
        if (wasRoot_) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }

  private:
    bool wasRoot_;
};

TEST(AdapterLatency, TheStepFollowsTheTimersValueAndWhetherItMayBeWritten) {
    struct Case {
        std::optional<int> timerMs;
        bool writable;
        LatencyStep step;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true, LatencyStep::LeaveAlone},  // no timer shown (a pseudo-terminal, CH340, PL2303)
        {std::nullopt, false, LatencyStep::LeaveAlone},
        {1, false, LatencyStep::LeaveAlone},  // the driver took the low-latency request
        {4, false, LatencyStep::LeaveAlone},  // the highest value still quick enough
        {5, true, LatencyStep::Lower},
        {5, false, LatencyStep::Tell},
        {16, true, LatencyStep::Lower},  // FTDI's default
        {16, false, LatencyStep::Tell},
        {255, false, LatencyStep::Tell},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.timerMs ? std::to_string(*c.timerMs) : "none") << " writable " << c.writable);
        EXPECT_EQ(platform::NextLatencyStep(c.timerMs, c.writable), c.step);
    }
}

TEST(AdapterLatency, AHighTimerIsLoweredWhereThisUserMayAndPutBackAfterwards) {
    FakeSysfs sysfs;
    const auto path = sysfs.PlaceTimer(188, 0, "16\n");
    LatencyTimer timer(sysfs.root(), 188, 0);
    EXPECT_EQ(timer.path(), path);
    EXPECT_EQ(timer.Settle(), std::nullopt) << "lowered: nothing to tell";
    EXPECT_EQ(ReadText(path), "1\n");
    timer.Restore();
    EXPECT_EQ(ReadText(path), "16\n");
    timer.Restore();
    EXPECT_EQ(ReadText(path), "16\n") << "restored once";
}

TEST(AdapterLatency, TimersThatAreLowUnreadableOrMissingAreLeftAlone) {
    for (const std::string& text : {std::string("1\n"), std::string("4"), std::string("sixteen\n"),
                                    std::string("300\n"), std::string("")}) {
        SCOPED_TRACE(text);
        FakeSysfs sysfs;
        const auto path = sysfs.PlaceTimer(188, 1, text);
        LatencyTimer timer(sysfs.root(), 188, 1);
        EXPECT_EQ(timer.Settle(), std::nullopt);
        timer.Restore();
        EXPECT_EQ(ReadText(path), text);
    }
    FakeSysfs empty;
    LatencyTimer missing(empty.root(), 188, 2);
    EXPECT_EQ(missing.Settle(), std::nullopt);
    missing.Restore();
    EXPECT_FALSE(std::filesystem::exists(missing.path())) << "nothing is created";
}

TEST(AdapterLatency, AHighTimerThisUserMayNotWriteIsToldAndLeftAsItIs) {
    FakeSysfs sysfs;
    const auto path = sysfs.PlaceTimer(188, 3, "16\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    // The tree must be open to the other user, whatever this one's umask.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sysfs.root()))
        if (entry.is_directory()) std::filesystem::permissions(entry.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(sysfs.root(), std::filesystem::perms(0755));
    LatencyTimer timer(sysfs.root(), 188, 3);
    std::optional<int> told;
    {
        WithoutRoot user;
        told = timer.Settle();
        timer.Restore();
    }
    EXPECT_EQ(told, 16);
    EXPECT_EQ(ReadText(path), "16\n");
}

TEST(AdapterLatency, TheNoticeTellsTheFirstSlowAdapterOnceAlsoWhenReportedBeforeAnyoneListens) {
    SlowAdapterNotice notice;
    std::vector<SlowAdapter> told;
    notice.Report({"/dev/ttyUSB0", 16, "/sys/a"});
    notice.Report({"/dev/ttyUSB1", 32, "/sys/b"});
    EXPECT_TRUE(told.empty());
    notice.Listen([&told](const SlowAdapter& adapter) { told.push_back(adapter); });
    notice.Report({"/dev/ttyUSB0", 16, "/sys/a"});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].port, "/dev/ttyUSB0");
    EXPECT_EQ(told[0].latencyMs, 16);
    notice.Listen({});
    notice.Listen([&told](const SlowAdapter& adapter) { told.push_back(adapter); });
    EXPECT_EQ(told.size(), 1u) << "a new listener is not told again";
}

// A pseudo-terminal takes no low-latency request; the line opens it all the same, and a timer found for its
// device number is lowered while the line holds the port and put back when it lets go.
TEST(AdapterLatency, TheLineLowersTheTimerOfItsPortWhileItHoldsIt) {
    test::EcuTerminal ecu;
    struct stat device {};
    ASSERT_EQ(::stat(ecu.slavePath().c_str(), &device), 0);
    FakeSysfs sysfs;
    const auto path = sysfs.PlaceTimer(major(device.st_rdev), minor(device.st_rdev), "16\n");
    SlowAdapterNotice notice;
    int told = 0;
    notice.Listen([&told](const SlowAdapter&) { ++told; });
    platform::PosixSerialLine line(platform::kEcuBaud, sysfs.root(), notice);
    ASSERT_TRUE(line.Open(ecu.slavePath()));
    EXPECT_EQ(ReadText(path), "1\n");
    line.Close();
    EXPECT_EQ(ReadText(path), "16\n");
    EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace k42
