#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "model/live_data.hpp"

class QCheckBox;
class QEvent;
class QLabel;

namespace k42::app {

// The right-hand side of the main window: the ECU's live values, each switchable by the check box that
// carries its caption, the seven status LEDs and the Switch button between petrol and gas. It only draws
// and reports the button; the main window sends the fuel switch and feeds it the link's live data.
//
// Every control's objectName is its numeric id, so the main window and the language texts address them as
// the dialog template numbers them.
//
// Thread: the UI thread only.
class LivePanel final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSwitchButtonId = 1043;
    // Petrol times, gas times, pressures, temperatures, level and speed, status LEDs.
    static constexpr std::array<int, 6> kGroupBoxIds{1074, 1001, 1078, 1075, 1076, 1077};

    explicit LivePanel(QWidget* parent = nullptr);

    // Writes the eight injection times, the reducer temperature, the level and the engine speed, each as
    // its formatted value or, with its check box off, as its off text; then the gas values: with a gas
    // temperature sensor their labels and fields are enabled and written like the others, without one they
    // show "--" whatever their check boxes say and are disabled.
    void ShowLiveData(const k42::LiveData& live);

    // Lights the LED of every set status bit and shows the grey picture of every clear one; exactly one
    // picture of each pair is visible.
    void UpdateLeds(std::uint8_t statusBits);

    // Follows the link, at least every second: while it is up and every setting has been read the values
    // are current; once it is away (lost, disconnected, the updater running) the values received last stay,
    // greyed, with the time since the link went away, until it is back.
    void TrackLink(bool current, std::uint64_t nowMs);
    bool showsLinkAway() const { return awaySinceMs_.has_value(); }
    QString linkAwayText() const;

    // The panel's own texts from the language file: "%s" in the first stands for the time the link has been
    // away (minutes and seconds).
    struct Texts {
        QString linkAway = QStringLiteral("连接已断开 %s");
        QString lampTip = QStringLiteral("ECU 状态位 %s：ECU 置位时点亮");
        QString gasLampTip = QStringLiteral("燃气（状态位 0x20）：发动机使用燃气时点亮");
    };
    void SetTexts(const Texts& texts);

    // A value's caption from the language file, by the id of its check box: the check box and its hidden
    // name label keep the same text (the label takes its colour from the check box with that text).
    void SetValueCaption(int checkBoxId, const QString& caption);

    // The fourteen values in the order of LiveChannel: the colour of each caption and its current text, so
    // the oscilloscope draws every value as the panel names and colours it.
    static QColor ValueColour(std::size_t row);
    QString ValueCaption(std::size_t row) const;

  signals:
    // The fitter clicked the Switch button (1043).
    void switchClicked();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    struct ValueControls {
        QCheckBox* checkBox = nullptr;
        QLabel* nameLabel = nullptr;  // hidden; the check box is the value's visible label
        QLabel* field = nullptr;
    };
    struct LedControls {
        std::uint8_t bit = 0;
        QLabel* on = nullptr;
        QLabel* off = nullptr;
    };
    static constexpr std::size_t kValueCount = 14;
    static constexpr std::size_t kLedCount = 7;

    void BuildControls();
    void KeepWidthInDialogUnits();
    void WriteValue(std::size_t row, const std::string& formatted);
    void ShowAwayState();

    Texts texts_;
    bool shownValues_ = false;
    bool gasSensorPresent_ = true;
    std::optional<std::uint64_t> awaySinceMs_;
    std::uint64_t awayForMs_ = 0;
    QLabel* linkAway_ = nullptr;

    std::array<ValueControls, kValueCount> values_{};
    std::array<LedControls, kLedCount> leds_{};
};

}  // namespace k42::app
