#pragma once

#include <QDialog>
#include <array>
#include <atomic>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace k42::app {

// The OBD fault-code dialog (template 181): the vehicle's stored and pending trouble codes with their
// descriptions, a button that asks the adapter link to clear them in the vehicle (after the fitter confirmed
// it; the link reads them again and refills the list) and one that leaves, after which smart calibration
// starts or, for the trouble codes alone, the link ends. The list cannot be edited.
//
// Thread: the UI thread; the adapter link reaches it only through queued calls and the two request flags.
class DialogErrCod : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClearId = 1;
    static constexpr int kExitId = 2;
    static constexpr int kCodeListId = 1083;

    DialogErrCod(std::atomic<bool>& clearCodesRequested, std::atomic<bool>& codesDialogClosed, QWidget* owner);

    // The language file's ObdCodeTexts ("1300" .. "1302"): the caption and the two buttons.
    void SetTexts(const std::array<std::string, 4>& texts);
    // The question asked before the codes are cleared: clearing cannot be taken back.
    void SetClearQuestion(const QString& text, const QString& caption);
    void ShowCodeList(const std::string& text);
    QString codeList() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void accept() override;
    void reject() override;

private:
    std::atomic<bool>& clearCodesRequested_;
    std::atomic<bool>& codesDialogClosed_;
    QPushButton* clear_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPlainTextEdit* list_ = nullptr;
    QString clearQuestion_;
    QString clearCaption_;
};

}  // namespace k42::app
