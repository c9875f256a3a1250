#pragma once

#include "pages/advanced_dialog.hpp"
#include "pages/advanced_texts.hpp"

namespace k42::pages {

// The petrol assist injection (template 178, menu command 32807).
class DialogInjadd : public AdvancedDialog {
    Q_OBJECT
  public:
    static constexpr int kRpmSpin = 1028;     // visible buddy edit 1054 shows the rpm
    static constexpr int kTimeSpin = 1116;    // display 1114, hidden buddy 1115
    static constexpr int kAmountSpin = 1119;  // display 1117, hidden buddy 1118

    DialogInjadd(LinkSession& session, const AdvancedTexts& texts, QWidget* parent);

    ParameterSpin* rpmSpin() const { return rpm_; }
    ParameterSpin* timeSpin() const { return time_; }
    ParameterSpin* amountSpin() const { return amount_; }

  private:
    ParameterSpin* rpm_;
    ParameterSpin* time_;
    ParameterSpin* amount_;
};

}  // namespace k42::pages
