#pragma once

#include <QDialog>
#include <array>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "calib/diagnostics_text.hpp"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace k42::app {

// The OBD fault-code dialog (template 181): the vehicle's stored and pending trouble codes with their
// descriptions, a button that asks the adapter link to clear them in the vehicle (after the fitter confirmed
// it; the link reads them again and refills the list) and one that leaves, after which smart calibration
// starts or, for the trouble codes alone, the link ends. The list cannot be edited. Further tabs show what
// the trouble codes alone read besides: readiness, the freeze frame, the VIN with the permanent codes, and
// "Check the car", which asks the link for a check kept in the checks folder and compares two kept checks.
//
// Thread: the UI thread; the adapter link reaches it only through queued calls and the two request flags.
class DialogErrCod : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kClearId = 1;
    static constexpr int kExitId = 2;
    static constexpr int kCodeListId = 1083;

    // The tabs, in order.
    enum Tab { kCodesTab, kReadinessTab, kFreezeTab, kVehicleTab, kCheckTab };

    DialogErrCod(std::atomic<bool>& clearCodesRequested, std::atomic<bool>& codesDialogClosed,
                 std::atomic<bool>& checkRequested, std::filesystem::path checksFolder, QWidget* owner);

    // The language file's ObdCodeTexts ("1300" .. "1302"): the caption and the two buttons.
    void SetTexts(const std::array<std::string, 4>& texts);
    // The question asked before the codes are cleared: clearing cannot be taken back.
    void SetClearQuestion(const QString& text, const QString& caption);
    void ShowCodeList(const std::string& text);
    QString codeList() const;
    void SetDiagnosticsWords(const DiagnosticsWords& words);
    // The diagnostics read after the code list; "Check the car" can be asked for from then on.
    void ShowDiagnostics(const VehicleCheck& diagnostics);
    // A check was kept (or not written): said on the check tab, and the kept checks listed again.
    void ShowCheckTaken(const VehicleCheck& check, const std::string& savedPath, const std::string& error);
    // Compares the checks chosen as before and after.
    void CompareChosenChecks();
    QTabWidget& tabs() { return *tabs_; }
    QString tabText(Tab tab) const;
    QComboBox& beforeChoice() { return *before_; }
    QComboBox& afterChoice() { return *after_; }
    QPushButton& checkButton() { return *check_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void accept() override;
    void reject() override;

  private:
    std::atomic<bool>& clearCodesRequested_;
    std::atomic<bool>& codesDialogClosed_;
    std::atomic<bool>& checkRequested_;
    std::filesystem::path checksFolder_;
    DiagnosticsWords words_;
    std::optional<VehicleCheck> diagnostics_;
    QTabWidget* tabs_ = nullptr;
    QPlainTextEdit* readiness_ = nullptr;
    QPlainTextEdit* freeze_ = nullptr;
    QPlainTextEdit* vehicle_ = nullptr;
    QPushButton* check_ = nullptr;
    QLabel* checkStatus_ = nullptr;
    QLabel* beforeLabel_ = nullptr;
    QLabel* afterLabel_ = nullptr;
    QComboBox* before_ = nullptr;
    QComboBox* after_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPlainTextEdit* comparison_ = nullptr;
    void ListChecks();
    void ApplyWords();
    QPushButton* clear_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPlainTextEdit* list_ = nullptr;
    QString clearQuestion_;
    QString clearCaption_;
};

}  // namespace k42::app
