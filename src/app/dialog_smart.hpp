#pragma once

#include <QDialog>
#include <array>
#include <atomic>
#include <string>

#include "calib/smart_calibration.hpp"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace k42::app {

// The smart-calibration dialog (template 180): the stage machine's message line, the learning progress of
// the three speed ranges, the OBD values and the values of cell learning. It only displays; its one button
// (and closing it) leaves smart calibration, which the adapter link then ends.
//
// OBD values that have not been answered for a while are shown greyed with a note under them, so the fitter
// never takes an adapter's silence for the engine's state.
//
// Thread: the UI thread; the adapter thread reaches it only through queued calls.
class DialogSmart : public QDialog, public SmartView {
    Q_OBJECT
public:
    static constexpr int kExitId = 2;
    static constexpr int kMessageId = 1125;
    static constexpr int kProgressGroupId = 1126;
    static constexpr int kFirstProgressId = 1122;       // 1122 low, 1123 middle, 1124 high
    static constexpr int kFirstRangeLabelId = 1127;     // 1127 .. 1129
    static constexpr int kObdGroupId = 1130;
    static constexpr int kFirstObdLabelId = 1131;       // 1131 .. 1134
    static constexpr int kFirstObdValueId = 1083;       // 1083 speed, 1084 state, 1085 short, 1086 long trim
    static constexpr int kFirstLearningValueId = 1087;  // 1087 .. 1090
    static constexpr int kFirstSensorLabelId = 1135;    // 1135 .. 1138

    // smartStopRequested: the adapter link's request flag, set when the fitter leaves the dialog.
    DialogSmart(std::atomic<bool>& smartStopRequested, QWidget* owner);

    // The language file's SmartTexts ("1200" .. "1226"): the caption, the control texts and the messages.
    void SetTexts(const std::array<std::string, 27>& texts);
    // The note shown under the OBD values while they are stale (language key "SmartObdStale").
    void SetStaleText(const QString& text);
    // The message line shows the caption text, the value boxes are empty, the progress bars at 0.
    void ResetSmartDialog();

    // SmartView
    void ShowSmartMessage(int key, int value) override;
    void ShowObdValues(int engineRpm, const std::string& engineState, int shortTrim, int longTrim,
                       bool stale) override;
    void ShowLearning(int curCol, int curRow, int filteredTrim, int countdown) override;
    void ShowRangeProgress(int low, int middle, int high) override;

    QString messageText() const;
    bool obdValuesStale() const { return stale_; }

signals:
    // The fitter left smart calibration.
    void left();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void accept() override {}
    void reject() override;

private:
    std::atomic<bool>& smartStopRequested_;
    std::array<std::string, 27> texts_{};
    QLabel* message_ = nullptr;
    QPushButton* exit_ = nullptr;
    QGroupBox* progressGroup_ = nullptr;
    QGroupBox* obdGroup_ = nullptr;
    std::array<QProgressBar*, 3> progress_{};
    std::array<QLabel*, 3> rangeLabels_{};
    std::array<QLabel*, 4> obdLabels_{};
    std::array<QLineEdit*, 4> obdValues_{};
    std::array<QLineEdit*, 4> learningValues_{};
    std::array<QLabel*, 4> sensorLabels_{};
    QLabel* staleNote_ = nullptr;
    bool stale_ = false;
};

}  // namespace k42::app
