#pragma once

#include <QWidget>
#include <array>
#include <atomic>
#include <map>
#include <string>

#include "files/ui_texts.hpp"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace k42 {
class LinkSession;
}

namespace k42::pages {

// The automatic calibration page of the main window's tab control (template 172): start and stop the ECU's
// own calibration and follow its progress, and switch single gas injectors off for a test. Its commands go
// to the ECU at once; the calibration status comes back through the link (reply 0x40).
//
// Thread: the UI thread, like the link session it commands.
class DialogCalib : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kStartId = 1;
    static constexpr int kStopId = 2;
    static constexpr int kStatusTextId = 1085;
    static constexpr int kProgressId = 1086;
    static constexpr int kAllInjectorsId = 1087;
    static constexpr int kInjectorGroupId = 1091;
    static constexpr int kFirstInjectorLabelId = 1002;
    static constexpr int kFirstInjectorOnId = 1092;  // injector k (0 .. 3): on 1092 + 2k, off 1093 + 2k
    static constexpr int kSmartModeId = 1120;
    static constexpr int kTroubleCodesId = 1139;
    static constexpr int kInjectors = 4;
    static constexpr int kProgressMax = 10;

    // session must outlive the page. The page shows no message box; it takes the message texts like the
    // other pages.
    DialogCalib(LinkSession& session, const MessageTexts& messages, QWidget* parent);

    // The status texts by language key ("1100" .. "1113"); they have no built-in defaults. The status text
    // then shows the idle text "1100".
    void SetCalibTexts(std::map<std::string, std::string> texts);

    // Reply 0x40: the status text of the key and the progress 0 .. 10.
    void ShowCalibrationStatus(const std::string& textKey, int progress);
    // The calibration has ended: it may be started again.
    void EnableCalibrationStart();
    // Live data shows every gas injector idle: all injectors are shown on, without a command.
    void ResetInjectorButtons();
    // Config.ini switches the adapter link on: button 1120 and the trouble-codes button beside it are shown.
    void ShowSmartModeButton();
    // The OBD adapter link's busy flag: while it is set neither the calibration nor a second link starts.
    void SetObdBusyFlag(const std::atomic<bool>& obdBusy) { obdBusy_ = &obdBusy; }

  signals:
    // Button 1120 was clicked while neither the calibration nor the OBD adapter link runs.
    void smartModeRequested();
    // The trouble-codes button was clicked while neither the calibration nor the OBD adapter link runs.
    void troubleCodesRequested();

  private:
    void OnStart();
    void OnStop();
    void OnInjectorButton(bool offButton);
    void OnSmartMode();
    bool ObdBusy() const { return obdBusy_ && obdBusy_->load(); }
    QString CalibText(const std::string& key) const;

    LinkSession& session_;
    std::map<std::string, std::string> calibTexts_;
    const std::atomic<bool>* obdBusy_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* smartMode_ = nullptr;
    QPushButton* troubleCodes_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QCheckBox* allInjectors_ = nullptr;
    std::array<QRadioButton*, kInjectors> on_{};
    std::array<QRadioButton*, kInjectors> off_{};
};

}  // namespace k42::pages
