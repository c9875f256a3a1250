// obdsim: an ELM327 OBD-II adapter with a simulated vehicle, served on a pseudo-terminal, for end-to-end
// tests and the demo.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "obdsim_options.hpp"
#include "pty_endpoint.hpp"
#include "replace_file.hpp"
#include "serving_loop.hpp"
#include "sim/obd_adapter_simulator.hpp"
#include "tools/last_resort.hpp"

namespace {

using k42::obdsim::ObdsimOptions;
using k42::simhost::PtyEndpoint;
using k42::simhost::ServedTerminal;
using k42::simhost::ServingLoop;

// Ties one simulated adapter to one pseudo-terminal: the loop hands received bytes to the
// adapter's Receive, asks Poll for output that falls due with time, and passes lines of standard
// input to RunCommand. Options and terminal are held by reference and must outlive the server. The
// callbacks capture this, so a Server must stay at its address.
class Server {
  public:
    Server(const ObdsimOptions& options, PtyEndpoint& pty)
        : options_(options),
          adapter_(options.adapter),
          terminal_{pty, [this](auto bytes, auto nowMs) { return adapter_.Receive(bytes, nowMs); },
                    [this](auto nowMs) { return adapter_.Poll(nowMs); }} {
        terminal_.writer.SetAdapterLatency(options.adapterLatency);
    }

    // Blocks until the loop ends. The state is dumped afterwards whatever the code, so a test gets
    // a final dump without asking for one.
    int Run() {
        const int code =
            loop_.Run("obdsim", {&terminal_}, [this](const std::string& line) { return RunCommand(line); });
        Dump();
        return code;
    }

  private:
    // A dump that cannot be written is only reported; neither the serving nor the exit code
    // changes.
    void Dump() const {
        const std::string json = adapter_.DumpJson() + '\n';
        if (!options_.dumpPath)
            std::cout << json << std::flush;
        else if (!k42::simhost::ReplaceFile(*options_.dumpPath, json))
            std::cerr << "obdsim: cannot write " << *options_.dumpPath << '\n';
    }

    // False when the line asks the simulator to stop.
    bool RunCommand(const std::string& line) {
        if (line == "dump") {
            Dump();
        } else if (line == "quit") {
            return false;
        } else if (line == "gas on" || line == "gas off") {
            adapter_.vehicle().SetOnGas(line == "gas on");
        } else if (line.rfind("error ", 0) == 0) {
            // The number starts after the six characters of "error ". An unmoved end means no
            // number was there, and a character left over refuses input such as "12x". The range
            // is tested as a negated "inside", because strtod also accepts "nan", which compares
            // false with everything and would slip past a test for "outside".
            char* end = nullptr;
            const double percent = std::strtod(line.c_str() + 6, &end);
            if (end == line.c_str() + 6 || *end != '\0' || !(percent >= -50 && percent <= 50)) {
                std::cerr << "obdsim: error wants a percentage (-50..50): " << line << '\n';
                return true;
            }
            adapter_.vehicle().SetGasMixtureError(percent);
        } else if (line.rfind("code ", 0) == 0) {
            // "code P0171" leaves "P0171", which becomes 0x0171. A bad code gets a message and
            // true, so a typing mistake does not end the simulator.
            const auto code = k42::obdsim::ParseTroubleCode(line.substr(5));
            if (!code) {
                std::cerr << "obdsim: code wants a trouble code like P0171: " << line << '\n';
                return true;
            }
            adapter_.SetCode(*code);
        } else {
            std::cerr << "obdsim: unknown command: " << line
                      << " (dump, gas on, gas off, error PERCENT, code CODE, quit)\n";
        }
        return true;
    }

    const ObdsimOptions& options_;
    ServingLoop loop_;
    k42::sim::ObdAdapterSimulator adapter_;
    ServedTerminal terminal_;
};

// Exit code 2 stands for wrong arguments and 1 for a terminal or link that could not be set up;
// otherwise the loop's own code is returned.
int RunObdsim(int argc, char** argv) {
    const auto parsed = k42::obdsim::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.helpWanted) {
        std::cout << k42::obdsim::UsageText();
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "obdsim: " << parsed.error << '\n' << k42::obdsim::UsageText();
        return 2;
    }

    ServingLoop::TakeStopSignals();
    std::string error;
    const std::unique_ptr<PtyEndpoint> pty = PtyEndpoint::Open(error);
    if (!pty) {
        std::cerr << "obdsim: " << error << '\n';
        return 1;
    }
    // Declared outside the block so that the link object lives until the server has finished.
    std::unique_ptr<k42::simhost::TerminalLink> link;
    if (parsed.options->linkPath) {
        link = k42::simhost::TerminalLink::Create(*parsed.options->linkPath, pty->SlavePath(), error);
        if (!link) {
            std::cerr << "obdsim: " << error << '\n';
            return 1;
        }
    }
    // Printed once the link exists, so a script that waits for this line can use either path.
    // Without the flush the line could sit in the buffer when standard output is a pipe.
    std::cout << pty->SlavePath() << '\n' << std::flush;

    Server server(*parsed.options, *pty);
    return server.Run();
}

}  // namespace

int main(int argc, char** argv) {
    return k42::tools::RunWithLastResort("obdsim", [&] { return RunObdsim(argc, argv); });
}
