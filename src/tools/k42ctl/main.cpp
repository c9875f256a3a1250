// k42ctl: the configurator's link without a window, for workshops that script their work.
#include <QCoreApplication>
#include <cstdlib>
#include <iostream>

#include "ctl_obd.hpp"
#include "ctl_options.hpp"
#include "ctl_runner.hpp"
#include "platform/qt_serial_line.hpp"
#include "platform/serial_port_list.hpp"
#include "tools/last_resort.hpp"

int main(int argc, char** argv) {
    return k42::tools::RunWithLastResort("k42ctl", [&] {
        QCoreApplication app(argc, argv);
        std::vector<std::string> arguments(argv + 1, argv + argc);
        if (k42::ctl::IsObdCommand(arguments)) {
            const auto obd = k42::ctl::ParseObdOptions(arguments);
            if (!obd.options) {
                std::cerr << "k42ctl: " << obd.error << "\n" << k42::ctl::kObdUsage;
                return static_cast<int>(k42::ctl::kUsage);
            }
            k42::platform::QtSerialLineFactory lines(k42::platform::QtSerialLine::kObdBaud);
            k42::SystemClock clock;
            return k42::ctl::RunObdCommand(*obd.options, k42::platform::EnumerateSerialPorts(), lines, clock, std::cout,
                                           std::cerr);
        }
        auto parsed = k42::ctl::ParseCtlOptions(arguments);
        if (!parsed.options) {
            std::cerr << "k42ctl: " << parsed.error << "\n" << k42::ctl::kCtlUsage;
            return static_cast<int>(k42::ctl::kUsage);
        }
        const auto password = k42::ctl::ResolvePassword(*parsed.options, std::getenv("K42_PASSWORD"));
        if (password.exitCode != 0) {
            std::cerr << "k42ctl: " << password.error << "\n";
            return password.exitCode;
        }
        parsed.options->password = password.password;
        k42::ctl::CtlRunner runner(*parsed.options);
        return runner.Run();
    });
}
