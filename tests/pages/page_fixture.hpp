#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <memory>

#include "link/link_session.hpp"
#include "pages/dialog_para.hpp"
#include "pages/parameter_spin.hpp"
#include "support/qt_application.hpp"
#include "support/recording_view.hpp"
#include "support/simulated_ecu_rig.hpp"

namespace k42::test {

// The main window's part for the parameter page: the link's page calls go to the page.
class PageView : public RecordingView {
  public:
    pages::DialogPara* page = nullptr;

    void ShowRecordA() override {
        RecordingView::ShowRecordA();
        if (page) page->ShowRecordA();
    }
    void ShowRecordD() override {
        RecordingView::ShowRecordD();
        if (page) page->ShowRecordD();
    }
    void ShowLevelVoltages() override {
        RecordingView::ShowLevelVoltages();
        if (page) page->ShowLevelVoltages();
    }
    void ApplyMapTableState(bool enabled, bool old) override {
        RecordingView::ApplyMapTableState(enabled, old);
        if (page) page->ApplyMapTableState(enabled, old);
    }
    void ApplyRecordDFeatures(bool accelAndAsync, bool fuelAssist) override {
        RecordingView::ApplyRecordDFeatures(accelAndAsync, fuelAssist);
        if (page) page->ApplyRecordDFeatures(accelAndAsync, fuelAssist);
    }
    void ApplyGasSensorState(bool present) override {
        RecordingView::ApplyGasSensorState(present);
        if (page) page->ApplyGasSensorState(present);
    }
};

// A parameter page over a link to the simulated ECU, in simulated time.
class PageFixture : public testing::Test, public SimulatedEcuRig<PageView> {
  protected:
    void SetUp() override { TestApplication(); }

    // Builds the link and the page; the ECU is reached only once Open() runs the timers.
    void Build(sim::EcuOptions options = {}) {
        SimulatedEcuRig::Build(std::move(options));
        page = std::make_unique<pages::DialogPara>(*session, messages, nullptr);
        page->FillLowLevelDelayList(QStringLiteral("OFF"));
        view.page = page.get();
    }
    void Connect(sim::EcuOptions options = {}) {
        Build(std::move(options));
        Open();
        ASSERT_TRUE(RunUntilSynchronised());
    }
    // Runs the link until the ECU holds both working records (the comparator has written every difference);
    // each write takes a few sender ticks, so a page full of changes takes seconds of simulated time.
    bool RunUntilEcuHoldsRecords(int limitMs = 30'000) {
        return timers->RunUntil(
            [&] {
                return session->synchronised() && !session->flags().Test(LinkFlag::WritePending) &&
                       session->ecuImage().recordA == session->workImage().recordA &&
                       WrittenPartEqual(session->ecuImage().recordD, session->workImage().recordD);
            },
            limitMs);
    }
    // Record D without its two bytes that are never written.
    static bool WrittenPartEqual(RecordD a, RecordD b) {
        for (RecordD* d : {&a, &b}) {
            d->Set(RecordD::reserved16, 0);
            d->Set(RecordD::idleDriveCorrection, 0);
        }
        return a == b;
    }
    pages::ParameterSpin* Spin(int id) const {
        return qobject_cast<pages::ParameterSpin*>(page->control(id));
    }
    QComboBox* List(int id) const { return qobject_cast<QComboBox*>(page->control(id)); }
    QAbstractButton* Button(int id) const { return qobject_cast<QAbstractButton*>(page->control(id)); }
    // The user picks a list entry.
    void Choose(int listId, int position) const {
        QComboBox* list = List(listId);
        list->setCurrentIndex(position);
        emit list->activated(position);
    }
    RecordA& workA() { return session->workImage().recordA; }
    RecordD& workD() { return session->workImage().recordD; }

    std::unique_ptr<pages::DialogPara> page;
};

}  // namespace k42::test
