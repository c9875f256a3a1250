#pragma once

#include <QDialog>
#include <array>

#include "files/ui_texts.hpp"
#include "model/calibration_tables.hpp"
#include "pages/dialog_texts.hpp"

class QLineEdit;

namespace k42::pages {

// The MAP axis dialog (template 177): the 12 speed and 12 injection-time break points of the working MAP
// table. OK stores them when they fit their fields and rise; otherwise it says the input is invalid and
// shows the working values again. The cells are never touched.
class DialogMapSet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kFirstRpmEditId = 1083;
    static constexpr int kFirstTimeEditId = 1095;
    static constexpr int kSpeedHeadingId = 1107;
    static constexpr int kTimeHeadingId = 1108;

    // workMap: the working MAP table, which must outlive the dialog. texts: the language file's dialog
    // texts, or nullptr to keep the resource texts.
    DialogMapSet(MapTable& workMap, const MessageTexts& messages, const DialogTexts* texts, QWidget* parent);

  private:
    void ShowWorkingAxes();
    void OnOk();

    MapTable& workMap_;
    const MessageTexts& messages_;
    std::array<QLineEdit*, MapTable::kAxisCount> rpmEdits_{};
    std::array<QLineEdit*, MapTable::kAxisCount> timeEdits_{};
};

}  // namespace k42::pages
