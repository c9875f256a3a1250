#pragma once

#include <QDialog>

class QGridLayout;

namespace k42 {
class LinkSession;
struct ParameterField;
}  // namespace k42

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
    // A field of record D into its spin. A value beyond the spin's range is shown at the range's end and
    // stays held until the fitter moves the spin; the spin's tool tip tells the value as it is held.
    void ShowField(ParameterSpin* spin, const ParameterField& field, const QString& heldValueFormat);
    // A position the fitter chose, into the field (once the dialog takes changes) and the spin's display.
    void StoreField(ParameterSpin* spin, const ParameterField& field, int position);
    void keyPressEvent(QKeyEvent* event) override;

    LinkSession& session_;

  private:
    QGridLayout* rows_;
    int rowCount_ = 0;
    bool editorActive_ = false;
};

}  // namespace k42::pages
