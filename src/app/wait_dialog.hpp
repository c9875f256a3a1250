#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace k42::app {

// The small wait dialogs shown while K42 searches for the ECU (DialogComm), loads a configuration
// (DialogLoad) or searches for the OBD adapter (DialogSearch): a bordered pop-up without a title bar and one
// centred text. Enter and Esc do nothing; only its owner closes it, and it deletes itself then. The adapter
// search's may carry a Cancel button, which tells its owner (a vehicle that does not answer keeps the search
// waiting for two minutes).
//
// Thread: the UI thread.
class WaitDialog : public QDialog {
    Q_OBJECT
public:
    struct Kind {
        const char* className;
        int templateId;
        int textId;
        const char* text;  // the default text; the language file replaces it
    };
    static const Kind kComm;
    static const Kind kLoad;
    static const Kind kSearch;

    // text: the language file's text, which replaces the default once a language file has been applied.
    WaitDialog(const Kind& kind, QWidget* owner, const std::optional<QString>& text = std::nullopt);
    // Closes and deletes the dialog.
    void Finish();
    // A Cancel button under the text; clicking it emits cancelled() and disables it.
    void AddCancelButton(const QString& text);

signals:
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}
    void accept() override {}

private:
    QVBoxLayout* inner_ = nullptr;
};

}  // namespace k42::app
