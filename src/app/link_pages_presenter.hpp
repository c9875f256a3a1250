#pragma once

#include <cstdint>
#include <string>

#include "link/link_view.hpp"

namespace k42::pages {
class DialogPara;
class DialogMap;
class DialogFix;
class DialogCalib;
}  // namespace k42::pages

namespace k42::app {

struct MainMenu;

// The link's pages view in the configurator: what the link has read goes to the four tab pages, and the
// features the ECU lacks leave the menu.
//
// Thread: the UI thread.
class LinkPagesPresenter final : public LinkPagesView {
  public:
    explicit LinkPagesPresenter(MainMenu& menu);

    // The pages are made with the window after the link they show (they hold it): they are attached before
    // the link's timers start.
    void Attach(pages::DialogPara& para, pages::DialogMap& map, pages::DialogFix& fix,
                pages::DialogCalib& calib);

    void ShowRecordA() override;
    void ShowRecordD() override;
    void RefreshReducerGrid() override;
    void RefreshGasGrid() override;
    void RefreshMapPiece(std::uint8_t readCode) override;
    void RefreshMapGrid() override;
    void ShowLevelVoltages() override;
    void ApplyMapTableState(bool mapTableEnabled, bool oldFirmware) override;
    void ApplyRecordDFeatures(bool accelAndAsyncAvailable, bool fuelAssistAvailable) override;
    void ApplyGasSensorState(bool present) override;
    void ResetInjectorButtons() override;
    void ShowCalibrationStatus(const std::string& textKey, int progress) override;
    void EnableCalibrationStart() override;

  private:
    MainMenu& menu_;
    pages::DialogPara* para_ = nullptr;
    pages::DialogMap* map_ = nullptr;
    pages::DialogFix* fix_ = nullptr;
    pages::DialogCalib* calib_ = nullptr;
};

}  // namespace k42::app
