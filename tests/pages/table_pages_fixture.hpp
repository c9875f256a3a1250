#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

#include "link/link_session.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/simulated_timers.hpp"
#include "support/qt_application.hpp"
#include "support/recording_view.hpp"

namespace k42::test {

// Runs act on the next modal dialog of type D once it is open (the page's exec() blocks meanwhile).
template <class D>
void WhenModal(std::function<void(D*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

// A link to the simulated ECU in simulated time, with the view the test gives.
template <class View>
class LinkFixture : public testing::Test {
  protected:
    void SetUp() override { TestApplication(); }

    void Build(sim::EcuOptions options = {}) {
        ecu = std::make_unique<sim::EcuSimulator>(options);
        line = std::make_unique<sim::SimulatedSerialLine>(clock, *ecu);
        session = std::make_unique<LinkSession>(*line, clock, view, messages, statusTexts,
                                                std::filesystem::path("."));
        timers = std::make_unique<sim::SimulatedTimers>(*session, clock);
    }
    void Open() {
        session->flags().Set(LinkFlag::SearchIdle);
        session->RequestPortOpen("/dev/ttyUSB0");
    }
    bool RunUntilSynchronised() {
        return timers->RunUntil([&] { return session->synchronised(); }, 10'000);
    }
    // Runs the link until the ECU holds every working value and nothing is left to write.
    bool RunUntilEcuHoldsWorkImage(int limitMs = 5'000) {
        return timers->RunUntil(
            [&] {
                return session->synchronised() && !session->flags().Test(LinkFlag::WritePending) &&
                       !session->flags().Test(LinkFlag::ReadBackDue) &&
                       session->ecuImage() == session->workImage();
            },
            limitMs);
    }
    std::vector<std::uint8_t> WriteCodes() const {
        std::vector<std::uint8_t> codes;
        for (const auto& c : ecu->Received())
            if (c.code >= 0x81 && c.code <= 0xDF) codes.push_back(c.code);
        return codes;
    }

    sim::ManualClock clock;
    View view;
    MessageTexts messages;
    StatusTexts statusTexts;
    std::unique_ptr<sim::EcuSimulator> ecu;
    std::unique_ptr<sim::SimulatedSerialLine> line;
    std::unique_ptr<LinkSession> session;
    std::unique_ptr<sim::SimulatedTimers> timers;
};

}  // namespace k42::test
