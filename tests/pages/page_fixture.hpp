#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <memory>

#include "link/link_session.hpp"
#include "pages/dialog_para.hpp"
#include "pages/parameter_spin.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/simulated_timers.hpp"
#include "support/qt_application.hpp"
#include "support/recording_view.hpp"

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
class PageFixture : public testing::Test {
  protected:
    void SetUp() override { TestApplication(); }

    // Builds the link and the page; the ECU is reached only once Open() runs the timers.
    void Build(sim::EcuOptions options = {}) {
        ecu = std::make_unique<sim::EcuSimulator>(options);
        line = std::make_unique<sim::SimulatedSerialLine>(clock, *ecu);
        session = std::make_unique<LinkSession>(*line, clock, view, messages, statusTexts,
                                                std::filesystem::path("."));
        timers = std::make_unique<sim::SimulatedTimers>(*session, clock);
        page = std::make_unique<pages::DialogPara>(*session, messages, nullptr);
        page->FillLowLevelDelayList(QStringLiteral("OFF"));
        view.page = page.get();
    }
    void Open() {
        session->flags().Set(LinkFlag::SearchIdle);
        session->RequestPortOpen("/dev/ttyUSB0");
    }
    void Connect(sim::EcuOptions options = {}) {
        Build(options);
        Open();
        ASSERT_TRUE(timers->RunUntil([&] { return session->synchronised(); }, 10'000));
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
    std::vector<std::uint8_t> WriteCodes() const {
        std::vector<std::uint8_t> codes;
        for (const auto& c : ecu->Received())
            if (c.code != 0xF9) codes.push_back(c.code);
        return codes;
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

    sim::ManualClock clock;
    PageView view;
    MessageTexts messages;
    StatusTexts statusTexts;
    std::unique_ptr<sim::EcuSimulator> ecu;
    std::unique_ptr<sim::SimulatedSerialLine> line;
    std::unique_ptr<LinkSession> session;
    std::unique_ptr<sim::SimulatedTimers> timers;
    std::unique_ptr<pages::DialogPara> page;
};

}  // namespace k42::test
