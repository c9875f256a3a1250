#pragma once

#include "pages/advanced_dialog.hpp"
#include "pages/advanced_texts.hpp"

namespace k42::pages {

// The injector rail's opening times (template 173, menu command 32803).
class DialogInject : public AdvancedDialog {
    Q_OBJECT
  public:
    static constexpr int kMinOpenSpin = 1027;  // display 1053, hidden buddy 1026
    static constexpr int kMaxOpenSpin = 1096;  // display 1094, hidden buddy 1095

    DialogInject(LinkSession& session, const AdvancedTexts& texts, QWidget* parent);

    ParameterSpin* minOpenSpin() const { return minOpen_; }
    ParameterSpin* maxOpenSpin() const { return maxOpen_; }

  private:
    ParameterSpin* minOpen_;
    ParameterSpin* maxOpen_;
};

}  // namespace k42::pages
