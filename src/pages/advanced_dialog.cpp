/*
 * Moves values between the spins of a modal dialog and the working image of the link session.
 * ShowField only reads the image, and StoreField writes a chosen position back at once, provided
 * ChangesAccepted agrees.
 */
#include "pages/advanced_dialog.hpp"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

#include "link/link_session.hpp"
#include "link/section_mask.hpp"
#include "model/parameter_fields.hpp"
#include "pages/field_control.hpp"
#include "pages/parameter_spin.hpp"

namespace k42::pages {

AdvancedDialog::AdvancedDialog(LinkSession& session, QWidget* parent)
    : QDialog(parent), session_(session), rows_(new QGridLayout(this)) {
    setModal(true);
    rows_->setColumnStretch(0, 1);
}

// The flag keeps values set while the dialog is being built out of the working image.
bool AdvancedDialog::ChangesAccepted() const {
    return editorActive_ && session_.WorkSectionIn(0x13);
}

// The label's object name is its number, so it can be found by that. The dialog becomes the spin's
// parent through the layout and deletes it.
void AdvancedDialog::AddRow(int labelId, const QString& label, ParameterSpin* spin) {
    auto* text = new QLabel(label, this);
    text->setObjectName(QString::number(labelId));
    spin->setMinimumWidth(80);
    rows_->addWidget(text, rowCount_, 0);
    rows_->addWidget(spin, rowCount_, 1);
    ++rowCount_;
}

void AdvancedDialog::ShowField(ParameterSpin* spin, const ParameterField& field,
                               const QString& heldValueFormat) {
    MarkFieldControl(*spin, field);
    const EcuSections& work = session_.workImage();
    const int stored = StoredValue(field, work.recordA, work.recordD);
    // Limits just what is shown: a rail minimum opening time of 120 appears as 100 while the
    // record keeps 120.
    spin->setValue(SpinPosition(field, stored));
    if (spin->kind() == ParameterSpin::Kind::Display)
        spin->SetDisplayText(QString::fromStdString(PositionText(field, spin->value())));
    const QString held = QString::fromStdString(field.text(stored));
    // An empty text also removes a tool tip left from an earlier value.
    spin->setToolTip(ShowsExactly(field, stored)
                         ? QString()
                         : QString(heldValueFormat).replace(QStringLiteral("%s"), held));
}

void AdvancedDialog::StoreField(ParameterSpin* spin, const ParameterField& field, int position) {
    if (!ChangesAccepted()) return;
    EcuSections& work = session_.workImage();
    SetStoredValue(field, work.recordA, work.recordD, field.fromPosition(position));
    if (spin->kind() == ParameterSpin::Kind::Display)
        spin->SetDisplayText(QString::fromStdString(PositionText(field, position)));
    // The field now holds the chosen position's value, so the note about a held value no longer
    // applies.
    spin->setToolTip(QString());
}

// Enter closes the dialog here because it has no default button; QDialog handles the other keys,
// Escape among them.
void AdvancedDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace k42::pages
