#pragma once

#include <QDialog>

class QGridLayout;

namespace k42 {
class LinkSession;
}

namespace k42::pages {

class ParameterSpin;

// What the two Advanced-menu dialogs share: no OK or Cancel buttons, every change goes into the working
// values at once (the comparator writes it while the dialog is still open), Enter and Escape both close.
// Changes are taken only once the dialog has finished setting itself up (editorActive) and only after the
// ECU's record D has been read since the last reset.
//
// Thread: the UI thread.
class AdvancedDialog : public QDialog {
    Q_OBJECT
  public:
    bool editorActive() const { return editorActive_; }

  protected:
    AdvancedDialog(LinkSession& session, QWidget* parent);

    // Set at the end of the subclass's constructor; the object lives only while the dialog is open.
    void Activate() { editorActive_ = true; }
    bool ChangesAccepted() const;
    void AddRow(int labelId, const QString& label, ParameterSpin* spin);
    void keyPressEvent(QKeyEvent* event) override;

    LinkSession& session_;

  private:
    QGridLayout* rows_;
    int rowCount_ = 0;
    bool editorActive_ = false;
};

}  // namespace k42::pages
