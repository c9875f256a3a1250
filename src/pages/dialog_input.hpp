#pragma once

#include <QDialog>

#include "pages/dialog_texts.hpp"
#include "model/map_block_edit.hpp"

class QLineEdit;
class QRadioButton;

namespace k42::pages {

// The value input dialog (template 138): one number and the way it changes the selected MAP cells. The MAP
// page opens it modally with the value 0 and reads value() and mode() after OK.
class DialogInput : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kValueId = 1038;
    static constexpr int kModeGroupId = 1052;
    static constexpr int kAbsoluteId = 1039;
    static constexpr int kAddId = 1040;
    static constexpr int kAddPercentId = 1041;

    // texts: the language file's dialog texts, or nullptr to keep the resource texts.
    DialogInput(int inputValue, const DialogTexts* texts, QWidget* parent);

    int value() const { return inputValue_; }
    InputMode mode() const { return inputMode_; }

  private:
    void OnValueEdited(const QString& text);

    int inputValue_;
    InputMode inputMode_ = InputMode::Add;
};

}  // namespace k42::pages
