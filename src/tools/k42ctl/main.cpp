// k42ctl: the configurator's link without a window, for workshops that script their work.
#include <QCoreApplication>
#include <iostream>

#include "ctl_options.hpp"
#include "ctl_runner.hpp"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = k42::ctl::ParseCtlOptions(arguments);
    if (!parsed.options) {
        std::cerr << "k42ctl: " << parsed.error << "\n" << k42::ctl::kCtlUsage;
        return k42::ctl::kUsage;
    }
    k42::ctl::CtlRunner runner(*parsed.options);
    return runner.Run();
}
