#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "model/parameter_fields.hpp"
#include "pages/advanced_texts.hpp"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QMessageBox;
class QRadioButton;

namespace k42 {
class LinkSession;
struct MessageTexts;
struct FeatureFlags;
}  // namespace k42

namespace k42::pages {

class ParameterSpin;

// The parameter page (template 175), the first tab of the main window. It shows both records of the
// parameter block and turns every change of the user into a change of the working values; it never sends
// anything itself: the link's comparator notices the difference and writes the field.
//
// Every control's objectName is its numeric id. A spin button and its buddy are one ParameterSpin named after
// the spin; control() also finds it by the id of its buddy edit or of its display.
//
// Gates: a spin-driven field of record A changes only once record A has been received since the section mask
// was last cleared (gate A), likewise record D (gate D); setting a spin by program runs its handler, so the
// initial positions, the language step and the page's own showing store nothing before the ECU's record is
// in, and store the shown value back once it is. Lists, radio buttons and check boxes react to the user only.
//
// Thread: the UI thread; the link's hooks arrive from inside its ticks.
class DialogPara : public QWidget {
    Q_OBJECT
  public:
    DialogPara(LinkSession& session, const MessageTexts& messages, QWidget* parent);

    // The working values into the controls, after correcting out-of-range values.
    void ShowRecordA();
    void ShowRecordD();
    // The level voltages were taken from the ECU after a sensor type change.
    void ShowLevelVoltages();

    // Enabling and visibility from what the ECU reports (replies 0x11, 0x13 and the live data).
    void ApplyMapTableState(bool mapTableEnabled, bool oldFirmware);
    void ApplyRecordDFeatures(bool accelAndAsyncAvailable, bool fuelAssistAvailable);
    void ApplyGasSensorState(bool present);
    // The optional rows switched off in Config.ini are hidden for good; applied once at start.
    void ApplyFeatureFlags(const FeatureFlags& flags);

    // The Advanced menu's commands 32803 and 32807: the modal dialogs over the same working values.
    void OpenInjectDialog();
    void OpenFuelAssistDialog();

    // The initial positions, selections, check states and display texts; run at start and by the language
    // step (with the section mask cleared, so nothing reaches the working values).
    void SetUpControls();
    // List 1100 is filled by the language step: the "off" entry, then 30 .. 300 s by 30, 360 .. 1200 s by 60.
    void FillLowLevelDelayList(const QString& offText);
    void SetAdvancedTexts(const AdvancedTexts& texts);
    // One text of the language file by its key: a group box, label, radio button or check box; a list's
    // label key also empties its list, whose entry keys then refill it and put back its initial selection.
    // False for a key that is not the page's.
    bool ApplyLanguageText(const std::string& key, const QString& text);

    // A control by its numeric id (a display or buddy id gives its spin); nullptr for an unknown id.
    QWidget* control(int id) const;
    QMessageBox* stopWithoutRpmWarning() const { return warning_; }

  signals:
    // The fitter switched the calibration table on or off. A connected ECU's reply then sets what the pages
    // offer; with none connected (a file open offline, a lost link) the window sets it from the working
    // values.
    void mapTableChosen();

  private:
    bool RecordAReceived() const;
    bool RecordDReceived() const;

    void BuildVehicleGroup(QGridLayout* page);
    void BuildSwitchGroup(QGridLayout* page);
    void BuildCalibrationGroup(QGridLayout* page);
    void BuildSensorGroup(QGridLayout* page);
    void BuildHiddenIdleDrive();

    QLabel* AddLabel(QGridLayout* rows, int row, const QString& text, const char* key, int id = 0);
    QComboBox* AddList(QGridLayout* rows, int row, int id, const QStringList& entries);
    ParameterSpin* AddSpin(QWidget* parent, int spinId, int buddyId, int displayId, int minimum, int maximum,
                           int step);
    QRadioButton* AddRadio(QWidget* parent, int id, const QString& text, const char* key);
    QCheckBox* AddCheck(QWidget* parent, int id, const QString& text, const char* key);
    void Register(int id, QWidget* widget);

    void SetEnabled(std::initializer_list<int> ids, bool enabled);
    void Hide(std::initializer_list<int> ids);
    static void SetListPosition(QComboBox* list, int position);

    // The field table's entry of a field, its stored value in the working values, and storing it.
    static const ParameterField& Field(ParameterRecord record, std::size_t offset, std::uint8_t bit = 0);
    int Stored(const ParameterField& field) const;
    void Store(const ParameterField& field, int value);
    // A field's value into its control; a spin's position stored back with its display text.
    void ShowList(QComboBox* list, const ParameterField& field);
    void ShowCheck(QAbstractButton* on, QAbstractButton* off, const ParameterField& field);
    void ShowSpin(ParameterSpin* spin, const ParameterField& field);
    void StoreSpin(ParameterSpin* spin, const ParameterField& field, int position);

    // Change handlers: the spins of record A and D behind their gates, then those with rules of their own.
    void OnSpinA(ParameterSpin* spin, std::size_t offset, int position);
    void OnSpinD(ParameterSpin* spin, std::size_t offset, int position);
    void OnCorrectionRatio(int position);
    void OnMinGasRpm();
    void LimitMinGasRpm();
    void OnIdleDriveCorrection(int position);
    void OnSwitchRpmChosen(int position);
    void OnLowLevelDelayChosen(int position);
    void OnStopWithoutRpmClicked();
    void OnOptionBitClicked(QAbstractButton* box, std::uint8_t bit);
    void OnHotStartClicked();
    void ConnectLists();
    void ConnectButtons();
    void ConnectSpins();

    LinkSession& session_;
    const MessageTexts& messages_;
    AdvancedTexts advancedTexts_;
    std::map<int, QWidget*> controls_;
    QMessageBox* warning_ = nullptr;
    // Set when the program (not the user) moves the idle/driving spin along with the correction ratio, so
    // that its next change stores nothing.
    bool idleDriveFromProgram_ = false;

    QComboBox* cylinders_ = nullptr;                // 1011
    QComboBox* injectionMode_ = nullptr;            // 1012
    QComboBox* coils_ = nullptr;                    // 1040
    QComboBox* lowLevelDelay_ = nullptr;            // 1100
    QComboBox* switchTemperature_ = nullptr;        // 1015
    QComboBox* switchRpm_ = nullptr;                // 1016
    QComboBox* switchMode_ = nullptr;               // 1017
    QComboBox* reducerSensor_ = nullptr;            // 1028
    QComboBox* gasSensor_ = nullptr;                // 1078
    QComboBox* levelSensor_ = nullptr;              // 1029
    QRadioButton* lpg_ = nullptr;                   // 1013
    QRadioButton* cng_ = nullptr;                   // 1014
    QRadioButton* rpmSensor_ = nullptr;             // 1041
    QRadioButton* rpmInjector_ = nullptr;           // 1042
    QRadioButton* tableOff_ = nullptr;              // 1026
    QRadioButton* tableOn_ = nullptr;               // 1027
    QCheckBox* stopWithoutRpm_ = nullptr;           // 1050
    QCheckBox* hotStart_ = nullptr;                 // 1101
    QCheckBox* railHeating_ = nullptr;              // 1106
    ParameterSpin* switchDelay_ = nullptr;          // 1020
    ParameterSpin* sequentialDelay_ = nullptr;      // 1093
    ParameterSpin* workPressure_ = nullptr;         // 1044
    ParameterSpin* minPressure_ = nullptr;          // 1053
    ParameterSpin* faultTime_ = nullptr;            // 1089
    ParameterSpin* correctionRatio_ = nullptr;      // 1021
    ParameterSpin* correctionOffset_ = nullptr;     // 1023
    ParameterSpin* minPulse_ = nullptr;             // 1025
    ParameterSpin* asyncInjection_ = nullptr;       // 1109
    ParameterSpin* minGasRpm_ = nullptr;            // 1039
    ParameterSpin* accelEnrichment_ = nullptr;      // 1096
    std::array<ParameterSpin*, 4> levelVoltage_{};  // 1031, 1033, 1035, 1037
    ParameterSpin* minGasTemperature_ = nullptr;    // 1091
    ParameterSpin* mapCorrection_ = nullptr;        // 1085
    ParameterSpin* idleDrive_ = nullptr;            // 1104
};

}  // namespace k42::pages
