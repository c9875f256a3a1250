// What the oscilloscope costs to draw: an hour of live values (18,000 replies, 14 values each) in a view of
// 1200 x 560 pixels, showing the whole hour, five minutes and ten seconds of it; and the decimation of one
// value alone. Prints the median of repeated paints; run it from the build folder: bench/scope_draw.
#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "model/live_trace.hpp"
#include "scope/scope_view.hpp"

namespace {

using namespace k42;
using Clock = std::chrono::steady_clock;

// Builds the hour in memory, one sample every 0.2 s, so the last of the 18,000 stands at 3599.8 s.
// The two sines multiply to between -1 and 1, which keeps load within 0 to 1 and the casts below
// in range: petrol time peaks at 2500 + 9000 + 120 = 11620.
LiveTrace HourOfDriving() {
    LiveTrace trace;
    for (int i = 0; i < 18000; ++i) {
        const double t = i * 0.2;
        const double load = 0.5 + 0.5 * std::sin(t / 9.0) * std::sin(t / 47.0);
        LiveData live;
        // The fuel changes every 300 s, starting on petrol; on petrol the gas times stay 0.
        const bool gas = static_cast<int>(t / 300) % 2 == 1;
        for (std::size_t c = 0; c < 4; ++c) {
            live.petrolTime[c] = static_cast<std::uint16_t>(2500 + 9000 * load + 40.0 * static_cast<double>(c));
            live.gasTime[c] = gas ? static_cast<std::uint16_t>(3000 + 10000 * load + 35.0 * static_cast<double>(c)) : 0;
        }
        live.engineSpeed = static_cast<std::uint16_t>(800 + 4500 * load);
        // The cap, reached after 1950 s, keeps the value inside int8_t: without it the hour would
        // end near 140, past 127.
        live.reducerTemp = static_cast<std::int8_t>(std::min(85.0, 20 + t / 30));
        live.gasTemp = static_cast<std::int8_t>(std::min(40.0, 15 + t / 90));
        live.vacuumPressure = static_cast<std::uint8_t>(30 + 60 * load);
        live.gasPressure = static_cast<std::uint8_t>(110 + 20 * load);
        live.levelRaw = static_cast<std::uint8_t>(200 - i / 200);
        live.statusBits = gas ? kGasModeBit : 0;
        trace.Append({t, live});
    }
    return trace;
}

// Sorts its own copy. The list must not be empty; for an even count it takes the upper of the two
// middle values, the 16th of 30.
double MedianMs(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this must come first. A
    // platform set by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const LiveTrace trace = HourOfDriving();
    scope::ScopeView view;
    view.resize(1200, 560);
    // The view gets a pointer, so the trace is declared before it and outlives it.
    view.SetTrace(&trace);
    view.SetFollowing(false);
    QImage image(view.size(), QImage::Format_RGB32);
    std::printf("scope_draw: 18000 samples x 14 values, view 1200 x 560\n");
    for (const double span : {3600.0, 300.0, 10.0}) {
        view.SetSpan(span);
        // Centres each span on 1800 s: 300 s shows 1650 to 1950, and 10 s shows 1795 to 1805,
        // across the change from gas to petrol.
        view.ShowUntil(1800 + span / 2);
        std::vector<double> ms;
        for (int run = 0; run < 30; ++run) {
            const auto start = Clock::now();
            // Paints straight into the image, so the time needs no event loop.
            view.render(&image);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::printf("  paint, %6.0f s visible: median %.2f ms\n", span, MedianMs(ms));
    }
    std::vector<double> ms;
    for (int run = 0; run < 30; ++run) {
        const auto start = Clock::now();
        const auto columns = DecimateToColumns(trace, LiveChannel::EngineSpeed, 0, 3600, 1136);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Checked after the clock is read, so it adds nothing to the figure.
        if (columns.empty()) return 1;
    }
    std::printf("  decimation of one value over the hour: median %.3f ms\n", MedianMs(ms));
    return 0;
}
