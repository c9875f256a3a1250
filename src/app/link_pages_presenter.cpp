/*
 * Passes what the link reports on to the tab pages that draw it, and takes a menu command away
 * when the ECU lacks its feature. It keeps no readings of its own: a refresh call only tells a
 * page to redraw. The page pointers are null until Attach and are used unchecked, so Attach has to
 * come before every other call.
 */
#include "app/link_pages_presenter.hpp"

#include "app/main_menu.hpp"
#include "pages/dialog_calib.hpp"
#include "pages/dialog_fix.hpp"
#include "pages/dialog_map.hpp"
#include "pages/dialog_para.hpp"

namespace k42::app {

LinkPagesPresenter::LinkPagesPresenter(MainMenu& menu) : menu_(menu) {}

void LinkPagesPresenter::Attach(pages::DialogPara& para, pages::DialogMap& map, pages::DialogFix& fix,
                                pages::DialogCalib& calib) {
    para_ = &para;
    map_ = &map;
    fix_ = &fix;
    calib_ = &calib;
}

void LinkPagesPresenter::ShowRecordA() {
    para_->ShowRecordA();
}
void LinkPagesPresenter::ShowRecordD() {
    para_->ShowRecordD();
}
void LinkPagesPresenter::RefreshReducerGrid() {
    fix_->RefreshReducerGrid();
}
void LinkPagesPresenter::RefreshGasGrid() {
    fix_->RefreshGasGrid();
}
void LinkPagesPresenter::RefreshMapPiece(std::uint8_t readCode) {
    map_->RefreshMapPiece(readCode);
}
void LinkPagesPresenter::RefreshMapGrid() {
    map_->RefreshMapGrid();
}
void LinkPagesPresenter::ShowLevelVoltages() {
    para_->ShowLevelVoltages();
}

// The map page needs only the first flag, for its grid; oldFirmware matters to the parameter page
// alone.
void LinkPagesPresenter::ApplyMapTableState(bool mapTableEnabled, bool oldFirmware) {
    para_->ApplyMapTableState(mapTableEnabled, oldFirmware);
    map_->SetGridEnabled(mapTableEnabled);
}

// Removal goes one way here: a later call with fuelAssistAvailable true updates the page but does
// not put the command back.
void LinkPagesPresenter::ApplyRecordDFeatures(bool accelAndAsyncAvailable, bool fuelAssistAvailable) {
    para_->ApplyRecordDFeatures(accelAndAsyncAvailable, fuelAssistAvailable);
    if (!fuelAssistAvailable) menu_.Remove(command::kFuelAssist);
}

void LinkPagesPresenter::ApplyGasSensorState(bool present) {
    para_->ApplyGasSensorState(present);
    fix_->ApplyGasSensorState(present);
}

void LinkPagesPresenter::ResetInjectorButtons() {
    calib_->ResetInjectorButtons();
}
void LinkPagesPresenter::ShowCalibrationStatus(const std::string& textKey, int progress) {
    calib_->ShowCalibrationStatus(textKey, progress);
}
void LinkPagesPresenter::EnableCalibrationStart() {
    calib_->EnableCalibrationStart();
}

}  // namespace k42::app
