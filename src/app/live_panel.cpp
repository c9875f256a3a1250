#include "app/live_panel.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

#include "app/caption_contrast.hpp"
#include "app/dialog_units.hpp"
#include "app/led_pixmaps.hpp"
#include "app/live_value_field.hpp"
#include "app/live_value_format.hpp"
#include "model/live_display.hpp"

namespace k42::app {

namespace {

// Rows of the value table, in the order of the main window's check box members.
enum Row : std::size_t {
    kPetrolTime1,
    kGasTime1 = kPetrolTime1 + 4,
    kGasPressure = kGasTime1 + 4,
    kVacuumPressure,
    kReducerTemp,
    kGasTemp,
    kLevel,
    kEngineSpeed,
};

struct ValueRow {
    int checkBoxId;
    int labelId;
    int fieldId;
    const char* caption;
    Rgb colour;  // of the check box and of its hidden label
    std::string_view offText;
};

constexpr std::array<ValueRow, 14> kValueRows{{
    {1082, 1002, 1010, "喷油时间1[ms]：", {0, 0, 255}, kOffInjectionTimeText},
    {1087, 1003, 1011, "喷油时间2[ms]：", {60, 60, 255}, kOffInjectionTimeText},
    {1088, 1004, 1012, "喷油时间3[ms]：", {110, 110, 255}, kOffInjectionTimeText},
    {1090, 1005, 1013, "喷油时间4[ms]：", {160, 160, 255}, kOffInjectionTimeText},
    {1093, 1006, 1014, "喷气时间1[ms]：", {0, 110, 0}, kOffInjectionTimeText},
    {1094, 1007, 1015, "喷气时间2[ms]：", {0, 160, 0}, kOffInjectionTimeText},
    {1095, 1008, 1016, "喷气时间3[ms]：", {0, 200, 0}, kOffInjectionTimeText},
    {1096, 1009, 1017, "喷气时间4[ms]：", {0, 230, 0}, kOffInjectionTimeText},
    {1097, 1024, 1025, "燃气压力[Bar]：", {70, 160, 160}, kOffPressureText},
    {1098, 1026, 1027, "真空压力[Bar]：", {190, 80, 160}, kOffPressureText},
    {1099, 1018, 1019, "减压器温度[℃]：", {255, 128, 64}, kOffTemperatureText},
    {1100, 1028, 1029, "燃气温度[℃]：", {160, 50, 50}, kOffTemperatureText},
    {1101, 1020, 1021, "液位传感器[V]：", {128, 128, 0}, kOffLevelText},
    {1102, 1022, 1023, "发动机转速：", {255, 0, 0}, kOffEngineSpeedText},
}};

// The three values that need the gas temperature sensor.
constexpr std::array<std::size_t, 3> kGasSensorRows{kGasPressure, kVacuumPressure, kGasTemp};

struct LedRow {
    std::uint8_t bit;  // of LiveData::statusBits
    int onId;
    int offId;
    LedColour colour;
};

// Upper row first (five LEDs), then the lower row's LED left and the one right of the Switch button.
constexpr std::array<LedRow, 7> kLedRows{{
    {0x01, 1051, 1050, LedColour::Red},
    {0x02, 1056, 1052, LedColour::Green},
    {0x04, 1057, 1053, LedColour::Green},
    {0x08, 1058, 1054, LedColour::Green},
    {0x10, 1062, 1055, LedColour::Green},
    {0x20, 1049, 1048, LedColour::Yellow},
    {0x40, 1047, 1046, LedColour::Red},
}};
constexpr std::size_t kUpperLedCount = 5;
constexpr std::size_t kLedLeftOfSwitch = 5;
constexpr std::size_t kLedRightOfSwitch = 6;

// Static texts of the main window are dark blue on the default background.
const QColor kStaticTextColour(0, 0, 128);

// The panel's width in the main window's dialog units (its template font: "宋体" 9 pt).
constexpr int kPanelWidthDialogUnits = 145;

// The panel's group boxes of values, each with its rows (first row, row count); the last group holds the LEDs.
struct GroupBox {
    int id;
    std::size_t firstRow;
    std::size_t rowCount;
};
constexpr std::array<GroupBox, 5> kValueGroups{{
    {LivePanel::kGroupBoxIds[0], kPetrolTime1, 4},
    {LivePanel::kGroupBoxIds[1], kGasTime1, 4},
    {LivePanel::kGroupBoxIds[2], kGasPressure, 2},  // gas and vacuum pressure
    {LivePanel::kGroupBoxIds[3], kReducerTemp, 2},  // reducer and gas temperature
    {LivePanel::kGroupBoxIds[4], kLevel, 2},        // level sensor and engine speed
}};
constexpr int kLedGroupId = LivePanel::kGroupBoxIds[5];

QColor ToColour(Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QString IdName(int id) {
    return QString::number(id);
}

// Coloured while enabled; a disabled control keeps the style's grey so the fitter sees it is off.
void SetTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    widget.setPalette(palette);
}

QLabel* LedPicture(QWidget* slot, int id, LedColour colour) {
    auto* picture = new QLabel(slot);
    picture->setObjectName(IdName(id));
    picture->setPixmap(LedPixmap(colour));
    picture->setGeometry(0, 0, kLedSize, kLedSize);
    return picture;
}

}  // namespace

QColor LivePanel::ValueColour(std::size_t row) { return ToColour(kValueRows.at(row).colour); }

QString LivePanel::ValueCaption(std::size_t row) const { return values_.at(row).checkBox->text(); }

LivePanel::LivePanel(QWidget* parent) : QWidget(parent) {
    BuildControls();
    UpdateLeds(0);
    SetTexts(texts_);
    KeepWidthInDialogUnits();
}

void LivePanel::SetValueCaption(int checkBoxId, const QString& caption) {
    for (std::size_t row = 0; row < kValueCount; ++row) {
        if (kValueRows[row].checkBoxId != checkBoxId) continue;
        values_[row].checkBox->setText(caption);
        values_[row].nameLabel->setText(caption);
    }
}

void LivePanel::BuildControls() {
    for (std::size_t row = 0; row < kValueCount; ++row) {
        const ValueRow& valueRow = kValueRows[row];
        const QString caption = QString::fromUtf8(valueRow.caption);
        ValueControls& controls = values_[row];

        controls.checkBox = new QCheckBox(caption, this);
        controls.checkBox->setObjectName(IdName(valueRow.checkBoxId));
        controls.checkBox->setChecked(true);
        // All captions on the panel's own background, each in its value's colour darkened to read there.
        SetTextColour(*controls.checkBox, ToColour(ReadableCaptionColour(valueRow.colour)));

        controls.nameLabel = new QLabel(caption, this);
        controls.nameLabel->setObjectName(IdName(valueRow.labelId));
        SetTextColour(*controls.nameLabel, ToColour(ReadableCaptionColour(valueRow.colour)));
        controls.nameLabel->hide();

        controls.field = new LiveValueField(
            QString::fromUtf8(valueRow.offText.data(), qsizetype(valueRow.offText.size())), this);
        controls.field->setObjectName(IdName(valueRow.fieldId));
        SetTextColour(*controls.field, kStaticTextColour);
    }

    // One value to a row: the check box with its whole caption, then the value's field; the hidden label
    // lies under the check box. The fields take the longest value ("65535" rpm) also in the larger, heavier
    // font the page set-up gives the live values.
    QFont valueFont = font();
    valueFont.setPointSizeF(valueFont.pointSizeF() + 1);
    valueFont.setWeight(QFont::DemiBold);
    const int fieldWidth = QFontMetrics(valueFont).horizontalAdvance(QStringLiteral("65535")) + 12;
    auto valueGroup = [this, fieldWidth](const GroupBox& box) {
        auto* group = new QGroupBox(this);
        group->setObjectName(IdName(box.id));
        SetTextColour(*group, kStaticTextColour);
        auto* grid = new QGridLayout(group);
        grid->setContentsMargins(4, 3, 4, 3);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(2);
        for (std::size_t i = 0; i < box.rowCount; ++i) {
            const ValueControls& controls = values_[box.firstRow + i];
            const int gridRow = int(i);
            grid->addWidget(controls.nameLabel, gridRow, 0);
            grid->addWidget(controls.checkBox, gridRow, 0);
            controls.field->setFixedWidth(fieldWidth);
            grid->addWidget(controls.field, gridRow, 1);
        }
        grid->setColumnStretch(0, 1);
        return group;
    };

    auto* leds = new QGroupBox(this);
    leds->setObjectName(IdName(kLedGroupId));
    SetTextColour(*leds, kStaticTextColour);
    std::array<QWidget*, kLedCount> ledSlots{};
    for (std::size_t i = 0; i < kLedCount; ++i) {
        const LedRow& ledRow = kLedRows[i];
        // Both pictures of a pair lie on the same spot; UpdateLeds keeps exactly one of them visible.
        ledSlots[i] = new QWidget(leds);
        ledSlots[i]->setFixedSize(kLedSize, kLedSize);
        leds_[i] = {ledRow.bit, LedPicture(ledSlots[i], ledRow.onId, ledRow.colour),
                    LedPicture(ledSlots[i], ledRow.offId, LedColour::Off)};
    }

    auto* switchButton = new QPushButton(leds);
    switchButton->setObjectName(IdName(kSwitchButtonId));
    switchButton->setAccessibleName(QStringLiteral("Switch"));
    const QPixmap face = SwitchButtonPixmap();
    switchButton->setIcon(face);
    switchButton->setIconSize(face.size());
    // Enter in the main window must never switch the fuel: the button is pressed only by a click (or the
    // space bar while it has the focus), never as the window's default button.
    switchButton->setAutoDefault(false);
    switchButton->setDefault(false);
    connect(switchButton, &QPushButton::clicked, this, &LivePanel::switchClicked);

    auto* upperRow = new QHBoxLayout;
    for (std::size_t i = 0; i < kUpperLedCount; ++i) {
        if (i > 0) upperRow->addStretch(1);
        upperRow->addWidget(ledSlots[i]);
    }
    auto* lowerRow = new QHBoxLayout;
    lowerRow->addStretch(1);
    lowerRow->addWidget(ledSlots[kLedLeftOfSwitch]);
    lowerRow->addWidget(switchButton);
    lowerRow->addWidget(ledSlots[kLedRightOfSwitch]);
    lowerRow->addStretch(1);
    auto* ledLayout = new QVBoxLayout(leds);
    ledLayout->addLayout(upperRow);
    ledLayout->addLayout(lowerRow);

    linkAway_ = new QLabel(this);
    linkAway_->setObjectName(QStringLiteral("linkAway"));
    linkAway_->setAlignment(Qt::AlignCenter);
    linkAway_->setWordWrap(true);
    SetTextColour(*linkAway_, QColor(160, 0, 0));
    linkAway_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const GroupBox& box : kValueGroups) layout->addWidget(valueGroup(box));
    layout->addWidget(leds);
    layout->addWidget(linkAway_);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void LivePanel::SetTexts(const Texts& texts) {
    texts_ = texts;
    for (const LedControls& led : leds_) {
        const QString tip = led.bit == kGasModeBit ? texts_.gasLampTip
                                                   : QString(texts_.lampTip).replace(QStringLiteral("%s"),
                                                         QStringLiteral("0x%1").arg(led.bit, 2, 16, QLatin1Char('0')));
        led.on->setToolTip(tip);
        led.off->setToolTip(tip);
    }
    ShowAwayState();
}

void LivePanel::TrackLink(bool current, std::uint64_t nowMs) {
    if (current || !shownValues_) {
        if (!awaySinceMs_) return;
        awaySinceMs_.reset();
    } else {
        if (!awaySinceMs_) awaySinceMs_ = nowMs;
        awayForMs_ = nowMs - *awaySinceMs_;
    }
    ShowAwayState();
}

QString LivePanel::linkAwayText() const { return linkAway_->isHidden() ? QString() : linkAway_->text(); }

// Greyed values stay readable (the last ones received) but cannot be taken for current ones; the lit lamps
// are greyed too.
void LivePanel::ShowAwayState() {
    const bool away = awaySinceMs_.has_value();
    for (std::size_t row = 0; row < kValueCount; ++row) {
        const bool needsGasSensor =
            std::find(kGasSensorRows.begin(), kGasSensorRows.end(), row) != kGasSensorRows.end();
        values_[row].field->setEnabled(!away && (gasSensorPresent_ || !needsGasSensor));
    }
    for (const LedControls& led : leds_) led.on->setEnabled(!away);
    if (!away) {
        linkAway_->hide();
        return;
    }
    const std::uint64_t seconds = awayForMs_ / 1000;
    linkAway_->setText(QString(texts_.linkAway)
                           .replace(QStringLiteral("%s"), QStringLiteral("%1:%2").arg(seconds / 60).arg(
                                                              seconds % 60, 2, 10, QLatin1Char('0'))));
    linkAway_->show();
}

void LivePanel::KeepWidthInDialogUnits() {
    setMinimumWidth(DialogUnits(font(), logicalDpiY()).x(kPanelWidthDialogUnits));
}

void LivePanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) KeepWidthInDialogUnits();
    QWidget::changeEvent(event);
}

void LivePanel::WriteValue(std::size_t row, const std::string& formatted) {
    const ValueControls& controls = values_[row];
    const std::string_view text =
        controls.checkBox->isChecked() ? std::string_view(formatted) : kValueRows[row].offText;
    controls.field->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void LivePanel::ShowLiveData(const k42::LiveData& live) {
    for (std::size_t i = 0; i < 4; ++i) {
        WriteValue(kPetrolTime1 + i, FormatInjectionTime(live.petrolTime[i]));
        WriteValue(kGasTime1 + i, FormatInjectionTime(live.gasTime[i]));
    }
    WriteValue(kReducerTemp, FormatTemperature(live.reducerTemp));
    WriteValue(kLevel, FormatLevel(live.levelRaw));
    WriteValue(kEngineSpeed, FormatEngineSpeed(live.engineSpeed));

    const bool present = live.gasSensorPresent();
    shownValues_ = true;
    awaySinceMs_.reset();
    gasSensorPresent_ = present;
    for (std::size_t row : kGasSensorRows) values_[row].nameLabel->setEnabled(present);
    ShowAwayState();
    if (present) {
        WriteValue(kGasPressure, FormatPressure(live.gasPressure));
        WriteValue(kVacuumPressure, FormatPressure(live.vacuumPressure));
        WriteValue(kGasTemp, FormatTemperature(live.gasTemp));
    } else {
        const QString none = QString::fromUtf8(kNoGasSensorText.data(), qsizetype(kNoGasSensorText.size()));
        for (std::size_t row : kGasSensorRows) values_[row].field->setText(none);
    }
}

void LivePanel::UpdateLeds(std::uint8_t statusBits) {
    for (const LedControls& led : leds_) {
        const bool lit = (statusBits & led.bit) != 0;
        led.on->setVisible(lit);
        led.off->setVisible(!lit);
    }
}

}  // namespace k42::app
