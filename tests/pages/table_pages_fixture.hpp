#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

#include "link/link_session.hpp"
#include "support/qt_application.hpp"
#include "support/recording_view.hpp"
#include "support/simulated_ecu_rig.hpp"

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
class LinkFixture : public testing::Test, public SimulatedEcuRig<View> {
  protected:
    void SetUp() override { TestApplication(); }

    // Runs the link until the ECU holds every working value and nothing is left to write.
    bool RunUntilEcuHoldsWorkImage(int limitMs = 5'000) {
        auto& session = this->session;
        return this->timers->RunUntil(
            [&] {
                return session->synchronised() && !session->flags().Test(LinkFlag::WritePending) &&
                       !session->flags().Test(LinkFlag::ReadBackDue) && !session->readBackAwaited() &&
                       session->ecuImage() == session->workImage();
            },
            limitMs);
    }
};

}  // namespace k42::test
