/*
 * Builds the ECU parameter page and keeps its widgets and the session's working image in step. The
 * constructor creates the groups, connects the signals and sets starting values; ShowRecordA and
 * ShowRecordD later put the working records into the widgets. A user's change travels back through
 * a handler, which turns the widget's position into the field's value and writes it to the same
 * image. Spin boxes also signal when the program sets them, so their handlers first check that the
 * record has been received. Widgets are reached either by member or by numeric id through
 * controls_, which the enabling and hiding rules use.
 */
#include "pages/dialog_para.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <algorithm>
#include <tuple>

#include "files/settings_files.hpp"
#include "files/ui_texts.hpp"
#include "link/link_session.hpp"
#include "link/section_mask.hpp"
#include "model/parameter_fields.hpp"
#include "pages/dialog_injadd.hpp"
#include "pages/dialog_inject.hpp"
#include "pages/field_control.hpp"
#include "pages/parameter_spin.hpp"

namespace k42::pages {
namespace {

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Counts from first by step and includes last only when a step lands on it: 15 to 90 by 1 gives 76
// entries, 600 to 3500 by 100 gives 30. The step must be positive, or the loop would not advance.
QStringList NumberEntries(int first, int last, int step) {
    QStringList entries;
    for (int v = first; v <= last; v += step) entries << QString::number(v);
    return entries;
}

// These three arrays run in parallel with levelVoltage_: index 0 is one control with spin 1031,
// buddy 1030 and display 1045. Keep their order and length the same, since BuildSensorGroup reads
// them with one index.
constexpr std::array<int, 4> kLevelSpins = {1031, 1033, 1035, 1037};
constexpr std::array<int, 4> kLevelBuddies = {1030, 1032, 1034, 1036};
constexpr std::array<int, 4> kLevelDisplays = {1045, 1046, 1047, 1048};

}  // namespace

// The order matters. The connecting methods use widget pointers that the building methods set, and
// SetUpControls runs last, so the values it sets do reach the spin handlers. Those drop them as
// long as the session does not report the record as in, which keeps starting values out of the
// working image.
DialogPara::DialogPara(LinkSession& session, const MessageTexts& messages, QWidget* parent)
    : QWidget(parent), session_(session), messages_(messages) {
    setObjectName(QStringLiteral("DialogPara"));
    auto* page = new QGridLayout(this);
    page->setContentsMargins(6, 4, 6, 4);
    BuildVehicleGroup(page);
    BuildSwitchGroup(page);
    BuildCalibrationGroup(page);
    BuildSensorGroup(page);
    BuildHiddenIdleDrive();
    // The four groups fill rows 0 and 1; the empty row 2 takes the spare height, so the groups
    // stay at the top.
    page->setRowStretch(2, 1);

    // One message box is kept for the page's lifetime; its caption and text are set each time
    // before it is run.
    warning_ = new QMessageBox(this);
    warning_->setIcon(QMessageBox::Information);
    warning_->setStandardButtons(QMessageBox::Ok);

    ConnectLists();
    ConnectButtons();
    ConnectSpins();
    SetUpControls();
}

// Guards the handlers that store into record A. Section 0x11 stands for record A here and 0x13 for
// record D, so a handler that needs both has to ask both methods.
bool DialogPara::RecordAReceived() const {
    return session_.WorkSectionIn(0x11);
}
bool DialogPara::RecordDReceived() const {
    return session_.WorkSectionIn(0x13);
}

// An unknown id gives nullptr rather than a new map entry. SetEnabled and Hide rely on this to
// pass over ids that have no widget.
QWidget* DialogPara::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Several ids may lead to one widget, but only the first can name it, because a name already
// present is kept. Registering an id a second time makes it point to the later widget.
void DialogPara::Register(int id, QWidget* widget) {
    controls_[id] = widget;
    if (widget->objectName().isEmpty()) widget->setObjectName(QString::number(id));
}

// --- Building -------------------------------------------------------------------------------------------

QLabel* DialogPara::AddLabel(QGridLayout* rows, int row, const QString& text, const char* key, int id) {
    // The layout must already sit on a widget, as parentWidget() supplies the label's parent. The
    // languageKey property is how ApplyLanguageText finds the label later; an id of 0 means the
    // label is not registered and cannot be enabled or hidden by id.
    auto* label = new QLabel(text, rows->parentWidget());
    label->setProperty("languageKey", QString::fromLatin1(key));
    if (id != 0) Register(id, label);
    rows->addWidget(label, row, 0);
    return label;
}

QComboBox* DialogPara::AddList(QGridLayout* rows, int row, int id, const QStringList& entries) {
    auto* list = new QComboBox(rows->parentWidget());
    list->addItems(entries);
    list->setMaxVisibleItems(10);
    // A language switch fills the lists again: each keeps the width of its longest entry, not the first
    // one's.
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Register(id, list);
    rows->addWidget(list, row, 1);
    return list;
}

ParameterSpin* DialogPara::AddSpin(QWidget* parent, int spinId, int buddyId, int displayId, int minimum,
                                   int maximum, int step) {
    // A display id other than 0 makes the spin a Display one, whose shown text the page must set
    // through SetDisplayText. Spin, buddy and display ids all lead to this one widget, so an id
    // list naming all three just repeats the same setting on it. The spin id is registered first
    // and so comes first for the object name.
    const auto kind = displayId != 0 ? ParameterSpin::Kind::Display : ParameterSpin::Kind::Plain;
    auto* spin = new ParameterSpin(spinId, kind, minimum, maximum, step, parent);
    Register(spinId, spin);
    Register(buddyId, spin);
    if (displayId != 0) Register(displayId, spin);
    return spin;
}

QRadioButton* DialogPara::AddRadio(QWidget* parent, int id, const QString& text, const char* key) {
    auto* radio = new QRadioButton(text, parent);
    radio->setProperty("languageKey", QString::fromLatin1(key));
    Register(id, radio);
    return radio;
}

QCheckBox* DialogPara::AddCheck(QWidget* parent, int id, const QString& text, const char* key) {
    auto* box = new QCheckBox(text, parent);
    box->setProperty("languageKey", QString::fromLatin1(key));
    // The text stands on the left of the box.
    box->setLayoutDirection(Qt::RightToLeft);
    Register(id, box);
    return box;
}

namespace {

QGridLayout* NewGroup(QGridLayout* page, int row, int column, const QString& title, const char* key) {
    // The group box is not returned: the layout is installed on it, so callers get it back with
    // rows->parentWidget(). The stretch on column 0 gives spare width to the labels, not to the
    // controls.
    auto* group = new QGroupBox(title, page->parentWidget());
    group->setProperty("languageKey", QString::fromLatin1(key));
    auto* rows = new QGridLayout(group);
    // Rows about 17 dialog units apart, as the page's template sets them, whatever the face's line height.
    rows->setVerticalSpacing(1);
    rows->setColumnStretch(0, 1);
    page->addWidget(group, row, column);
    return rows;
}

// A pair of radio buttons of one field, exclusive between themselves only.
QWidget* RadioPair(QWidget* parent, QRadioButton* first, QRadioButton* second) {
    // Radio buttons under one parent exclude each other by default, and the vehicle group holds
    // two pairs. A holder and a button group for each pair keep a choice of fuel from clearing the
    // choice of speed source.
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    first->setParent(holder);
    second->setParent(holder);
    line->addWidget(first);
    line->addWidget(second);
    auto* group = new QButtonGroup(holder);
    group->addButton(first);
    group->addButton(second);
    return holder;
}

}  // namespace

void DialogPara::BuildVehicleGroup(QGridLayout* page) {
    QGridLayout* rows = NewGroup(page, 0, 0, QStringLiteral("车辆参数"), "20");
    QWidget* group = rows->parentWidget();
    AddLabel(rows, 0, QStringLiteral("燃料类型："), "21");
    lpg_ = AddRadio(group, 1013, QStringLiteral("LPG"), "");
    cng_ = AddRadio(group, 1014, QStringLiteral("CNG"), "");
    rows->addWidget(RadioPair(group, lpg_, cng_), 0, 1);
    AddLabel(rows, 1, QStringLiteral("气缸数量："), "22");
    cylinders_ = AddList(rows, 1, 1011, {QStringLiteral("3缸"), QStringLiteral("4缸")});
    AddLabel(rows, 2, QStringLiteral("线圈数量："), "23");
    coils_ =
        AddList(rows, 2, 1040,
                {QStringLiteral("单点火线圈"), QStringLiteral("双点火线圈"), QStringLiteral("转速传感器")});
    AddLabel(rows, 3, QStringLiteral("燃油喷射类型："), "24");
    injectionMode_ = AddList(
        rows, 3, 1012, {QStringLiteral("顺序喷射"), QStringLiteral("分组喷射"), QStringLiteral("同时喷射")});
    AddLabel(rows, 4, QStringLiteral("转速信号源："), "25");
    rpmSensor_ = AddRadio(group, 1041, QStringLiteral("传感器"), "25_1");
    rpmInjector_ = AddRadio(group, 1042, QStringLiteral("喷油嘴"), "25_2");
    rows->addWidget(RadioPair(group, rpmSensor_, rpmInjector_), 4, 1);
    stopWithoutRpm_ = AddCheck(group, 1050, QStringLiteral("无转速关闭"), "26");
    hotStart_ = AddCheck(group, 1101, QStringLiteral("发动机热启动"), "28");
    rows->addWidget(stopWithoutRpm_, 5, 0);
    rows->addWidget(hotStart_, 5, 1);
    AddLabel(rows, 6, QStringLiteral("低液位转油延时："), "27", 1099);
    // Created empty: its entries include a language text, so FillLowLevelDelayList adds them when
    // key "27_1" arrives. Until then it can have no selection.
    lowLevelDelay_ = AddList(rows, 6, 1100, {});
    railHeating_ = AddCheck(group, 1106, QStringLiteral("喷轨加热"), "29");
    rows->addWidget(railHeating_, 7, 0);
}

void DialogPara::BuildSwitchGroup(QGridLayout* page) {
    QGridLayout* rows = NewGroup(page, 0, 1, QStringLiteral("切换设定"), "30");
    QWidget* group = rows->parentWidget();
    AddLabel(rows, 0, QStringLiteral("转换温度："), "31");
    switchTemperature_ = AddList(rows, 0, 1015, NumberEntries(15, 90, 1));
    AddLabel(rows, 1, QStringLiteral("转换转速："), "32");
    switchRpm_ = AddList(rows, 1, 1016, NumberEntries(600, 3500, 100));
    AddLabel(rows, 2, QStringLiteral("转换方式："), "33");
    switchMode_ = AddList(rows, 2, 1017, {QStringLiteral("加速切换"), QStringLiteral("减速切换")});
    AddLabel(rows, 3, QStringLiteral("转换延时(s)："), "34");
    switchDelay_ = AddSpin(group, 1020, 1018, 1082, 0, 5000, 100);
    rows->addWidget(switchDelay_, 3, 1);
    AddLabel(rows, 4, QStringLiteral("顺序延时(ms)："), "35");
    sequentialDelay_ = AddSpin(group, 1093, 1092, 0, 0, 5000, 20);
    rows->addWidget(sequentialDelay_, 4, 1);
    AddLabel(rows, 5, QStringLiteral("燃气工作压力(Bar)："), "36", 1075);
    workPressure_ = AddSpin(group, 1044, 1043, 1080, 60, 255, 1);
    rows->addWidget(workPressure_, 5, 1);
    AddLabel(rows, 6, QStringLiteral("燃气最低压力(Bar)："), "37", 1076);
    minPressure_ = AddSpin(group, 1053, 1049, 1081, 0, 255, 1);
    rows->addWidget(minPressure_, 6, 1);
    AddLabel(rows, 7, QStringLiteral("压力故障时间(ms)："), "46", 1087);
    faultTime_ = AddSpin(group, 1089, 1088, 1079, 0, 5000, 20);
    rows->addWidget(faultTime_, 7, 1);
}

void DialogPara::BuildCalibrationGroup(QGridLayout* page) {
    QGridLayout* rows = NewGroup(page, 1, 0, QStringLiteral("标定参数设定"), "40");
    QWidget* group = rows->parentWidget();
    AddLabel(rows, 0, QStringLiteral("修正比例："), "41", 1066);
    correctionRatio_ = AddSpin(group, 1021, 1019, 0, 50, 200, 1);
    rows->addWidget(correctionRatio_, 0, 1);
    AddLabel(rows, 1, QStringLiteral("修正偏移(0.1ms)："), "42");
    correctionOffset_ = AddSpin(group, 1023, 1022, 1051, -50, 50, 1);
    rows->addWidget(correctionOffset_, 1, 1);
    AddLabel(rows, 2, QStringLiteral("最小脉宽(0.1ms)："), "43");
    minPulse_ = AddSpin(group, 1025, 1024, 1052, 0, 40, 1);
    rows->addWidget(minPulse_, 2, 1);
    AddLabel(rows, 3, QStringLiteral("异步喷射时间(ms)："), "47", 1108);
    asyncInjection_ = AddSpin(group, 1109, 1111, 1110, 0, 30, 1);
    rows->addWidget(asyncInjection_, 3, 1);
    AddLabel(rows, 4, QStringLiteral("标定表功能："), "44");
    tableOff_ = AddRadio(group, 1026, QStringLiteral("无效"), "44_1");
    tableOn_ = AddRadio(group, 1027, QStringLiteral("有效"), "44_2");
    rows->addWidget(RadioPair(group, tableOff_, tableOn_), 4, 1);
    AddLabel(rows, 5, QStringLiteral("燃气最低转速："), "45");
    minGasRpm_ = AddSpin(group, 1039, 1038, 0, 0, 3000, 20);
    rows->addWidget(minGasRpm_, 5, 1);
    AddLabel(rows, 6, QStringLiteral("加速加浓："), "48", 1094);
    accelEnrichment_ = AddSpin(group, 1096, 1095, 0, 0, 20, 1);
    rows->addWidget(accelEnrichment_, 6, 1);
}

void DialogPara::BuildSensorGroup(QGridLayout* page) {
    QGridLayout* rows = NewGroup(page, 1, 1, QStringLiteral("传感器设定"), "50");
    QWidget* group = rows->parentWidget();
    const QStringList resistors = {QStringLiteral("10K ohm"), QStringLiteral("4K7 ohm"),
                                   QStringLiteral("2K2 ohm")};
    AddLabel(rows, 0, QStringLiteral("减压器温度传感器："), "51");
    reducerSensor_ = AddList(rows, 0, 1028, resistors);
    AddLabel(rows, 1, QStringLiteral("进气温度传感器："), "52", 1077);
    gasSensor_ = AddList(rows, 1, 1078, resistors);
    AddLabel(rows, 2, QStringLiteral("液位传感器类型："), "53");
    levelSensor_ = AddList(rows, 2, 1029, {QStringLiteral("CB01"), QStringLiteral("CB03")});
    AddLabel(rows, 3, QStringLiteral("液位传感器电压(V)： "), "54");
    auto* voltages = new QHBoxLayout;
    // The four voltage spins share one row of their own below the label, spanning both columns,
    // instead of standing in the control column.
    for (std::size_t i = 0; i < levelVoltage_.size(); ++i) {
        levelVoltage_[i] = AddSpin(group, kLevelSpins[i], kLevelBuddies[i], kLevelDisplays[i], 0, 250, 5);
        voltages->addWidget(levelVoltage_[i]);
    }
    rows->addLayout(voltages, 4, 0, 1, 2);
    AddLabel(rows, 5, QStringLiteral("燃气最低温度(℃)："), "55", 1090);
    minGasTemperature_ = AddSpin(group, 1091, 1083, 0, -20, 15, 1);
    rows->addWidget(minGasTemperature_, 5, 1);
    AddLabel(rows, 6, QStringLiteral("MAP压力修正(%)："), "56", 1098);
    mapCorrection_ = AddSpin(group, 1085, 1084, 0, 50, 200, 1);
    rows->addWidget(mapCorrection_, 6, 1);
}

// The idle and driving correction keeps its controls on the page but never shows them: they exist so that
// the enabling rules and the correction ratio's coupling work on them like on any other control.
void DialogPara::BuildHiddenIdleDrive() {
    // The widgets are in no layout and are hidden explicitly, because children that are not hidden
    // would appear together with the page. They are still registered, so SetEnabled reaches them,
    // and the labels carry language keys like the visible ones.
    for (auto [id, text, key] : {std::tuple{1102, QStringLiteral("怠速"), "41_1"},
                                 std::tuple{1105, QStringLiteral("行驶"), "41_2"}}) {
        auto* label = new QLabel(text, this);
        label->setProperty("languageKey", QString::fromLatin1(key));
        Register(id, label);
        label->hide();
    }
    idleDrive_ = AddSpin(this, 1104, 1103, 0, 50, 200, 1);
    idleDrive_->hide();
}

// --- Initial state ------------------------------------------------------------------------------------

void DialogPara::SetUpControls() {
    // List settings are positions, not values: position 15 of the temperature list is 15 + 15 =
    // 30, and position 9 of the speed list is 600 + 9 * 100 = 1500. Setting an index from the
    // program does not emit activated, so none of these selections is stored.
    cylinders_->setCurrentIndex(1);
    coils_->setCurrentIndex(2);
    injectionMode_->setCurrentIndex(0);
    switchTemperature_->setCurrentIndex(15);
    switchRpm_->setCurrentIndex(9);
    switchMode_->setCurrentIndex(0);
    reducerSensor_->setCurrentIndex(0);
    gasSensor_->setCurrentIndex(0);
    levelSensor_->setCurrentIndex(1);
    // Goes through SetListPosition because the list is still empty here; position 0 then becomes
    // "no selection".
    SetListPosition(lowLevelDelay_, 0);
    cng_->setChecked(true);
    tableOff_->setChecked(true);
    rpmInjector_->setChecked(true);

    // Each row holds a spin, its starting position and, for Display spins, the text to show. The
    // text is given by hand because StoreSpin, which otherwise writes it after a change, is not
    // reached while the record is missing. Plain spins have nullptr. A new row must follow the
    // kind AddSpin gave the spin, and its position must lie within the spin's range, or the spin
    // would clamp it.
    const struct {
        ParameterSpin* spin;
        int position;
        const char* display;
    } initial[] = {
        {switchDelay_, 0, "0"},           {sequentialDelay_, 200, nullptr}, {workPressure_, 100, "1,00"},
        {minPressure_, 60, "0,60"},       {faultTime_, 300, "300"},         {correctionRatio_, 100, nullptr},
        {correctionOffset_, 0, "0"},      {minPulse_, 10, "1.0"},           {asyncInjection_, 0, "0"},
        {minGasRpm_, 0, nullptr},         {accelEnrichment_, 20, nullptr},  {levelVoltage_[0], 50, "1.0"},
        {levelVoltage_[1], 100, "2.0"},   {levelVoltage_[2], 150, "3.0"},   {levelVoltage_[3], 200, "4.0"},
        {minGasTemperature_, 0, nullptr}, {mapCorrection_, 100, nullptr},   {idleDrive_, 100, nullptr},
    };
    for (const auto& s : initial) {
        s.spin->setValue(s.position);
        if (s.display) s.spin->SetDisplayText(QString::fromUtf8(s.display));
    }
}

void DialogPara::FillLowLevelDelayList(const QString& offText) {
    // The list has 26 entries in uneven steps: position 0 is the off text, positions 1 to 10 are
    // 30 to 300 by 30, and 11 to 25 are 360 to 1200 by 60. The field's position conversion has to
    // match this layout, since ShowList and OnLowLevelDelayChosen pass positions straight through
    // it.
    lowLevelDelay_->clear();
    QStringList entries{offText};
    entries << NumberEntries(30, 300, 30) << NumberEntries(360, 1200, 60);
    lowLevelDelay_->addItems(entries);
    lowLevelDelay_->setCurrentIndex(0);
}

void DialogPara::SetAdvancedTexts(const AdvancedTexts& texts) {
    // The held-value format is the page's own language text, shared with the dialogs.
    const QString heldValueFormat = advancedTexts_.heldValueFormat;
    advancedTexts_ = texts;
    advancedTexts_.heldValueFormat = heldValueFormat;
}

bool DialogPara::ApplyLanguageText(const std::string& key, const QString& text) {
    // The lists whose entries come from the language file, by the key of their label, with the selection
    // they get once refilled.
    const struct {
        const char* labelKey;
        QComboBox* list;
        int selection;
    } lists[] = {{"22", cylinders_, 1},  {"23", coils_, 2},         {"24", injectionMode_, 0},
                 {"33", switchMode_, 0}, {"51", reducerSensor_, 0}, {"52", gasSensor_, 0},
                 {"53", levelSensor_, 0}};
    if (key == "HeldValueFormat") {
        advancedTexts_.heldValueFormat = text;
        return true;
    }
    if (key == "27_1") {
        FillLowLevelDelayList(text);
        return true;
    }
    // Only empties the list; the key then goes on to the search below, which sets the label's
    // text. The entries come back with "27_1", so that key has to follow this one.
    if (key == "27") lowLevelDelay_->clear();
    for (const auto& l : lists) {
        if (key == l.labelKey) {
            l.list->clear();
        } else if (key.starts_with(std::string(l.labelKey) + "_")) {
            l.list->addItem(text);
            SetListPosition(l.list, l.selection);
            return true;
        }
    }
    // Any number of widgets may share a key, so the search does not stop at the first match. It
    // covers nested children too, among them the hidden labels and the radio buttons inside their
    // holders. The result is false when no widget carries the key.
    bool applied = false;
    const QString name = QString::fromStdString(key);
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->property("languageKey").toString() != name) continue;
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(text);
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            group->setTitle(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(text);
        applied = true;
    }
    return applied;
}

void DialogPara::SetListPosition(QComboBox* list, int position) {
    // Setting -1 clears the selection, so a position beyond the entries present does not leave an
    // older choice standing.
    list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

// --- Showing the working values -------------------------------------------------------------------------

const ParameterField& DialogPara::Field(ParameterRecord record, std::size_t offset, std::uint8_t bit) {
    // The combination must exist in the field table, as the result is dereferenced without a test.
    // The field must also outlive the call: ConnectLists and ConnectButtons keep its address in
    // their lambdas. The bit tells apart fields at one offset, such as the two option bits at
    // offset 0 of record D.
    return *FindField(record, offset, bit);
}

int DialogPara::Stored(const ParameterField& field) const {
    return StoredValue(field, session_.workImage().recordA, session_.workImage().recordD);
}

void DialogPara::Store(const ParameterField& field, int value) {
    SetStoredValue(field, session_.workImage().recordA, session_.workImage().recordD, value);
}

void DialogPara::ShowList(QComboBox* list, const ParameterField& field) {
    // Selecting an entry here emits no activated signal, so showing a list never writes to the
    // image. That is what lets a value without an entry stay in the record unchanged until the
    // user picks one.
    MarkFieldControl(*list, field);
    const int stored = Stored(field);
    const int position = field.toPosition(stored);
    if (position >= 0 && position < list->count()) {
        list->setCurrentIndex(position);
        return;
    }
    // A value between the list's steps or beyond its entries is told as the ECU holds it, never moved onto an
    // entry: the list is left without a selection and says what it holds.
    const QString held = QString::fromStdString(field.text(stored));
    // A combo box shows its placeholder while the index is -1. The format is copied first because
    // replace() changes the string it is called on, and the "%s" is needed again for the next
    // value.
    list->setPlaceholderText(QString(advancedTexts_.heldValueFormat).replace(QStringLiteral("%s"), held));
    list->setCurrentIndex(-1);
}

void DialogPara::ShowCheck(QAbstractButton* on, QAbstractButton* off, const ParameterField& field) {
    MarkFieldControl(*on, field);
    if (off) MarkFieldControl(*off, field);
    const bool checked = field.toPosition(Stored(field)) != 0;
    // setChecked emits no clicked signal, so nothing is stored. For a pair the second call is
    // needed: an exclusive group refuses to uncheck its checked button, so when the field is off,
    // it is checking the off button that clears the on button.
    on->setChecked(checked);
    if (off) off->setChecked(!checked);
}

void DialogPara::ShowSpin(ParameterSpin* spin, const ParameterField& field) {
    MarkFieldControl(*spin, field);
    // If this changes the spin's value, valueChanged runs the spin's handler, which stores the
    // position when the record is in. If the value stays the same, no handler runs; the display
    // text is therefore set again below, from value(), which is the position after the spin has
    // applied its range.
    spin->setValue(SpinPosition(field, Stored(field)));
    if (spin->kind() == ParameterSpin::Kind::Display)
        spin->SetDisplayText(QString::fromStdString(PositionText(field, spin->value())));
}

void DialogPara::StoreSpin(ParameterSpin* spin, const ParameterField& field, int position) {
    // The position is converted to the field's stored value before writing, and the display text
    // is made from the position, so both always come from the same setting.
    Store(field, field.fromPosition(position));
    if (spin->kind() == ParameterSpin::Kind::Display)
        spin->SetDisplayText(QString::fromStdString(PositionText(field, position)));
}

void DialogPara::ShowRecordA() {
    // The spins take their positions' values back at once, settled by the link as k42ctl settles them.
    session_.SettleShownRecordA();
    ShowList(cylinders_, Field(ParameterRecord::A, RecordA::cylinderMask.offset));
    ShowCheck(lpg_, cng_, Field(ParameterRecord::A, RecordA::fuelIsLpg.offset));
    ShowList(injectionMode_, Field(ParameterRecord::A, RecordA::petrolInjectionMode.offset));
    ShowSpin(minPulse_, Field(ParameterRecord::A, RecordA::minPulse.offset));
    ShowList(switchTemperature_, Field(ParameterRecord::A, RecordA::switchTemperature.offset));
    ShowList(switchRpm_, Field(ParameterRecord::A, RecordA::switchRpm.offset));
    ShowList(switchMode_, Field(ParameterRecord::A, RecordA::switchMode.offset));
    ShowSpin(switchDelay_, Field(ParameterRecord::A, RecordA::switchDelay.offset));
    ShowSpin(correctionRatio_, Field(ParameterRecord::A, RecordA::correctionRatio.offset));
    ShowSpin(correctionOffset_, Field(ParameterRecord::A, RecordA::correctionOffset.offset));
    ShowCheck(tableOn_, tableOff_, Field(ParameterRecord::A, RecordA::mapTableEnabled.offset));
    ShowList(reducerSensor_, Field(ParameterRecord::A, RecordA::reducerSensorType.offset));
    ShowList(levelSensor_, Field(ParameterRecord::A, RecordA::levelSensorType.offset));
    ShowLevelVoltages();
}

void DialogPara::ShowLevelVoltages() {
    // The four voltages lie at consecutive offsets from kLevelVoltageOffset; ConnectSpins pairs
    // them with the same index, so showing and storing must keep the same order.
    for (std::size_t i = 0; i < levelVoltage_.size(); ++i)
        ShowSpin(levelVoltage_[i], Field(ParameterRecord::A, RecordA::kLevelVoltageOffset + i));
}

// Showing this record also depends on record A. A change of minGasRpm_ runs OnMinGasRpm, which
// limits it by record A's switchRpm, and the idle/driving spin below may take record A's
// correction ratio.
void DialogPara::ShowRecordD() {
    session_.SettleShownRecordD();
    const RecordD& d = session_.workImage().recordD;
    ShowCheck(stopWithoutRpm_, nullptr, Field(ParameterRecord::D, 0, RecordD::kStopWithoutRpmBit));
    ShowCheck(railHeating_, nullptr, Field(ParameterRecord::D, 0, RecordD::kRailHeatingBit));
    ShowSpin(minGasRpm_, Field(ParameterRecord::D, RecordD::minGasRpm.offset));
    ShowList(gasSensor_, Field(ParameterRecord::D, RecordD::gasSensorType.offset));
    ShowSpin(workPressure_, Field(ParameterRecord::D, RecordD::workPressure.offset));
    ShowSpin(minPressure_, Field(ParameterRecord::D, RecordD::minPressure.offset));
    ShowSpin(faultTime_, Field(ParameterRecord::D, RecordD::pressureFaultTime.offset));
    ShowCheck(rpmSensor_, rpmInjector_, Field(ParameterRecord::D, RecordD::rpmFromSensor.offset));
    ShowList(coils_, Field(ParameterRecord::D, RecordD::rpmSignalType.offset));
    ShowSpin(minGasTemperature_, Field(ParameterRecord::D, RecordD::minGasTemperature.offset));
    ShowSpin(sequentialDelay_, Field(ParameterRecord::D, RecordD::sequentialDelay.offset));
    ShowSpin(asyncInjection_, Field(ParameterRecord::D, RecordD::asyncInjectionTime.offset));
    ShowSpin(mapCorrection_, Field(ParameterRecord::D, RecordD::mapPressureCorrection.offset));
    ShowList(lowLevelDelay_, Field(ParameterRecord::D, RecordD::lowLevelDelay.offset));
    ShowCheck(hotStart_, nullptr, Field(ParameterRecord::D, RecordD::hotStart.offset));
    MarkFieldControl(*idleDrive_, Field(ParameterRecord::D, RecordD::idleDriveCorrection.offset));
    // A stored 0 means the ECU has no correction of its own, so the spin shows record A's ratio
    // instead. With 0 stored, a ratio of 120 and the spin at 100, the flag makes
    // OnIdleDriveCorrection ignore the change to 120, and record D keeps its 0. A stored 95 is
    // shown as 95 without the flag.
    if (d.Get(RecordD::idleDriveCorrection) != 0) {
        idleDrive_->setValue(d.Get(RecordD::idleDriveCorrection));
    } else {
        idleDriveFromProgram_ = true;
        idleDrive_->setValue(session_.workImage().recordA.Get(RecordA::correctionRatio));
    }
    ShowSpin(accelEnrichment_, Field(ParameterRecord::D, RecordD::accelEnrichment.offset));
}

// --- Enabling and visibility ----------------------------------------------------------------------------

void DialogPara::SetEnabled(std::initializer_list<int> ids, bool enabled) {
    for (int id : ids)
        if (QWidget* w = control(id)) w->setEnabled(enabled);
}

void DialogPara::Hide(std::initializer_list<int> ids) {
    for (int id : ids)
        if (QWidget* w = control(id)) w->hide();
}

void DialogPara::ApplyMapTableState(bool mapTableEnabled, bool oldFirmware) {
    // With the calibration table on, the correction ratio comes from the table and is not offered.
    SetEnabled({1066, 1019, 1021, 1102}, !mapTableEnabled);
    SetEnabled({1105, 1103, 1104}, !mapTableEnabled && !oldFirmware);
}

void DialogPara::ApplyRecordDFeatures(bool accelAndAsyncAvailable, bool fuelAssistAvailable) {
    SetEnabled({1094, 1095, 1096, 1108, 1110, 1111, 1109}, accelAndAsyncAvailable);
    // An ECU without the fuel-assist bytes has no rail heating either; hidden until the program ends.
    if (!fuelAssistAvailable) Hide({1106});
}

void DialogPara::ApplyGasSensorState(bool present) {
    // The pressure, fault time, gas temperature and MAP correction controls need the sensor. The
    // low-level delay is the reverse case, offered only without it, so one of the two sets is
    // always disabled.
    SetEnabled({1075, 1080, 1044, 1076, 1081, 1053, 1087, 1079, 1089, 1077, 1078, 1090, 1083, 1091, 1098,
                1084, 1085},
               present);
    SetEnabled({1099, 1100}, !present);
}

void DialogPara::ApplyFeatureFlags(const FeatureFlags& flags) {
    // This only hides: a later call with a flag set does not bring a control back. The rail
    // heating box 1106 can be hidden here or by ApplyRecordDFeatures, and either is enough.
    if (!flags.injWarm) Hide({1106});
    if (!flags.accEnrich) Hide({1094, 1095, 1096});
    if (!flags.mapFix) Hide({1098, 1084, 1085});
}

// --- Advanced dialogs -----------------------------------------------------------------------------------

void DialogPara::OpenInjectDialog() {
    // exec() returns only when the dialog closes, so the dialog can live on the stack while it
    // uses the page's session and texts. OpenFuelAssistDialog works the same way.
    DialogInject dialog(session_, advancedTexts_, this);
    dialog.exec();
}

void DialogPara::OpenFuelAssistDialog() {
    DialogInjadd dialog(session_, advancedTexts_, this);
    dialog.exec();
}

// --- Change handlers ------------------------------------------------------------------------------------

void DialogPara::ConnectLists() {
    const struct {
        QComboBox* list;
        ParameterRecord record;
        std::size_t offset;
    } lists[] = {{cylinders_, ParameterRecord::A, RecordA::cylinderMask.offset},
                 {injectionMode_, ParameterRecord::A, RecordA::petrolInjectionMode.offset},
                 {switchTemperature_, ParameterRecord::A, RecordA::switchTemperature.offset},
                 {switchMode_, ParameterRecord::A, RecordA::switchMode.offset},
                 {reducerSensor_, ParameterRecord::A, RecordA::reducerSensorType.offset},
                 {levelSensor_, ParameterRecord::A, RecordA::levelSensorType.offset},
                 {coils_, ParameterRecord::D, RecordD::rpmSignalType.offset},
                 {gasSensor_, ParameterRecord::D, RecordD::gasSensorType.offset}};
    // activated fires only for a choice by the user, not for setCurrentIndex, so these handlers
    // need no flag to tell the two apart. The lambda copies the field pointer, because the table
    // and loop variable are gone when it runs. The speed and low-level delay lists have their own
    // handlers for their extra steps.
    for (const auto& l : lists) {
        const ParameterField* field = &Field(l.record, l.offset);
        connect(l.list, &QComboBox::activated, this,
                [this, field](int position) { Store(*field, field->fromPosition(position)); });
    }
    connect(switchRpm_, &QComboBox::activated, this, &DialogPara::OnSwitchRpmChosen);
    connect(lowLevelDelay_, &QComboBox::activated, this, &DialogPara::OnLowLevelDelayChosen);
}

void DialogPara::ConnectButtons() {
    // A pair of radio buttons stores its field from the button clicked: checked "on", or checked "off".
    const struct {
        QAbstractButton* button;
        bool on;
        std::size_t offset;
        ParameterRecord record;
    } radios[] = {{lpg_, true, RecordA::fuelIsLpg.offset, ParameterRecord::A},
                  {cng_, false, RecordA::fuelIsLpg.offset, ParameterRecord::A},
                  {tableOn_, true, RecordA::mapTableEnabled.offset, ParameterRecord::A},
                  {tableOff_, false, RecordA::mapTableEnabled.offset, ParameterRecord::A},
                  {rpmSensor_, true, RecordD::rpmFromSensor.offset, ParameterRecord::D},
                  {rpmInjector_, false, RecordD::rpmFromSensor.offset, ParameterRecord::D}};
    for (const auto& r : radios) {
        const ParameterField* field = &Field(r.record, r.offset);
        QAbstractButton* button = r.button;
        const bool on = r.on;
        // Both buttons of a pair reduce to one position. Clicking cng_, with on false, compares
        // true with false and stores position 0; clicking lpg_ compares true with true and stores
        // position 1. clicked is used because it does not fire when ShowCheck sets the buttons.
        connect(button, &QAbstractButton::clicked, this, [this, field, button, on] {
            Store(*field, field->fromPosition(button->isChecked() == on ? 1 : 0));
        });
    }
    // Connected after the storing lambdas on purpose of order: Qt calls a signal's connections in
    // the order they were made, so whatever mapTableChosen sets off finds the new table setting
    // already stored.
    connect(tableOn_, &QAbstractButton::clicked, this, &DialogPara::mapTableChosen);
    connect(tableOff_, &QAbstractButton::clicked, this, &DialogPara::mapTableChosen);
    connect(hotStart_, &QAbstractButton::clicked, this, &DialogPara::OnHotStartClicked);
    connect(railHeating_, &QAbstractButton::clicked, this,
            [this] { OnOptionBitClicked(railHeating_, RecordD::kRailHeatingBit); });
    connect(stopWithoutRpm_, &QAbstractButton::clicked, this, &DialogPara::OnStopWithoutRpmClicked);
}

void DialogPara::ConnectSpins() {
    // valueChanged fires for the user's and the program's changes alike, so the handlers decide
    // what may be stored. The inner lambda copies spin and offset, since it outlives this call.
    // Three spins go to handlers of their own: the correction ratio drives the idle/driving spin,
    // the lowest gas speed has a limit, and the idle/driving spin must tell its source.
    const auto onA = [this](ParameterSpin* spin, std::size_t offset) {
        connect(spin, &QSpinBox::valueChanged, this,
                [this, spin, offset](int position) { OnSpinA(spin, offset, position); });
    };
    const auto onD = [this](ParameterSpin* spin, std::size_t offset) {
        connect(spin, &QSpinBox::valueChanged, this,
                [this, spin, offset](int position) { OnSpinD(spin, offset, position); });
    };
    onA(switchDelay_, RecordA::switchDelay.offset);
    connect(correctionRatio_, &QSpinBox::valueChanged, this, &DialogPara::OnCorrectionRatio);
    onA(correctionOffset_, RecordA::correctionOffset.offset);
    onA(minPulse_, RecordA::minPulse.offset);
    for (std::size_t i = 0; i < levelVoltage_.size(); ++i)
        onA(levelVoltage_[i], RecordA::kLevelVoltageOffset + i);
    connect(minGasRpm_, &QSpinBox::valueChanged, this, &DialogPara::OnMinGasRpm);
    onD(workPressure_, RecordD::workPressure.offset);
    onD(minPressure_, RecordD::minPressure.offset);
    onD(faultTime_, RecordD::pressureFaultTime.offset);
    onD(minGasTemperature_, RecordD::minGasTemperature.offset);
    onD(mapCorrection_, RecordD::mapPressureCorrection.offset);
    onD(asyncInjection_, RecordD::asyncInjectionTime.offset);
    onD(sequentialDelay_, RecordD::sequentialDelay.offset);
    connect(idleDrive_, &QSpinBox::valueChanged, this, &DialogPara::OnIdleDriveCorrection);
    onD(accelEnrichment_, RecordD::accelEnrichment.offset);
}

void DialogPara::OnSpinA(ParameterSpin* spin, std::size_t offset, int position) {
    if (!RecordAReceived()) return;
    StoreSpin(spin, Field(ParameterRecord::A, offset), position);
}

void DialogPara::OnSpinD(ParameterSpin* spin, std::size_t offset, int position) {
    if (!RecordDReceived()) return;
    StoreSpin(spin, Field(ParameterRecord::D, offset), position);
}

void DialogPara::OnCorrectionRatio(int position) {
    if (!RecordAReceived()) return;
    StoreSpin(correctionRatio_, Field(ParameterRecord::A, RecordA::correctionRatio.offset), position);
    // An ECU that does not use its own idle/driving correction follows the correction ratio.
    if (session_.workImage().recordD.Get(RecordD::idleDriveCorrection) == 0) {
        // The flag must be set before setValue, because the handler that reads it runs inside that
        // call. With 0 in record D, moving the ratio from 100 to 110 moves the hidden spin to 110
        // while the 0 stays stored, so the next ratio change is followed as well.
        idleDriveFromProgram_ = true;
        idleDrive_->setValue(position);
    }
}

void DialogPara::OnMinGasRpm() {
    if (!RecordAReceived() || !RecordDReceived()) return;
    // Gas operation never starts below the change-over speed's limit: the lowest gas speed follows it down.
    LimitMinGasRpm();
    // The value is read from the spin again because the limit may just have lowered it. Lowering
    // it also runs this method once more from inside setValue; that inner call finds the value at
    // the limit and stores the same number.
    StoreSpin(minGasRpm_, Field(ParameterRecord::D, RecordD::minGasRpm.offset), minGasRpm_->value());
}

void DialogPara::LimitMinGasRpm() {
    const ParameterField& minGasRpm = Field(ParameterRecord::D, RecordD::minGasRpm.offset);
    // The change-over speed is turned into a position of the gas speed field, so that it compares
    // with the spin in the same unit. The spin is only ever lowered here; a higher change-over
    // speed does not raise it again.
    const int limit = minGasRpm.toPosition(session_.workImage().recordA.Get(RecordA::switchRpm));
    if (minGasRpm_->value() > limit) minGasRpm_->setValue(limit);
}

void DialogPara::OnSwitchRpmChosen(int position) {
    const ParameterField& switchRpm = Field(ParameterRecord::A, RecordA::switchRpm.offset);
    // Must come before LimitMinGasRpm, which reads the change-over speed from the working image
    // and would otherwise apply the old limit. If the limit lowers the spin, OnMinGasRpm stores
    // the new gas speed, provided both records are in.
    Store(switchRpm, switchRpm.fromPosition(position));
    LimitMinGasRpm();
}

void DialogPara::OnIdleDriveCorrection(int position) {
    if (!RecordDReceived()) return;
    // The flag covers a single change: it is cleared here and the value is not stored. A change
    // that arrives without it is written to record D, and from then on a value other than 0 stops
    // the spin from following the correction ratio.
    if (idleDriveFromProgram_) {
        idleDriveFromProgram_ = false;
        return;
    }
    Store(Field(ParameterRecord::D, RecordD::idleDriveCorrection.offset), position);
}

void DialogPara::OnLowLevelDelayChosen(int position) {
    if (!RecordDReceived()) return;
    const ParameterField& delay = Field(ParameterRecord::D, RecordD::lowLevelDelay.offset);
    Store(delay, delay.fromPosition(position));
}

void DialogPara::OnHotStartClicked() {
    if (!RecordDReceived()) return;
    const ParameterField& hotStart = Field(ParameterRecord::D, RecordD::hotStart.offset);
    Store(hotStart, hotStart.fromPosition(hotStart_->isChecked() ? 1 : 0));
}

void DialogPara::OnOptionBitClicked(QAbstractButton* box, std::uint8_t bit) {
    if (!RecordDReceived()) return;
    // Both option bits sit at offset 0, so the bit has to be part of the field lookup. The value 1
    // or 0 is stored directly, without fromPosition.
    Store(Field(ParameterRecord::D, 0, bit), box->isChecked() ? 1 : 0);
}

void DialogPara::OnStopWithoutRpmClicked() {
    if (!RecordDReceived()) return;
    if (stopWithoutRpm_->isChecked()) {
        // The fitter is told once per check that the car may change back to petrol while coasting.
        warning_->setWindowTitle(Text(messages_[message::kWarningCaption]));
        warning_->setText(Text(messages_[30]));
        // The box offers only OK, so it informs and cannot cancel; the bit is stored after it
        // closes. Unchecking the option stores at once without a message.
        warning_->exec();
    }
    OnOptionBitClicked(stopWithoutRpm_, RecordD::kStopWithoutRpmBit);
}

}  // namespace k42::pages
