/*
 * Holds the ordered key lists that drive the reading of language files. LanguageFile searches only
 * forwards, so the order of an array is also the order its lines must have in a file, and moving a
 * key changes what existing files yield. ReadConfiguratorLanguage walks the first list and then
 * the later one through a single open file, while the updater's keys form a list of their own. The
 * arrays are constant and live as long as the program, so the spans handed out stay valid.
 */
#include "files/language_keys.hpp"

#include <array>

namespace k42 {

using namespace std::string_view_literals;

namespace {

// The first two entries are used by position: ReadConfiguratorLanguage compares the value of index
// 0 with kSoftwareVersion and takes index 1 as the font name, so both must stay in front. The rest
// follows the file's order, not the numbers' size: "12_11" to "12_13" come before "12_2". Order
// also keeps similar keys apart. A lookup accepts "key=" anywhere in a line, so "1=" fits the
// lines "1_1=" and "11=" as well, and it meets its own line first only because that line stands
// before them.
constexpr std::array kConfiguratorKeys = {
    "FileVersion"sv, "Font"sv, "1"sv, "1_1"sv, "1_2"sv, "2"sv, "2_1"sv, "2_2"sv, "2_3"sv, "2_4"sv, "2_5"sv, "3"sv,
    "4"sv, "4_1"sv, "4_2"sv, "4_3"sv, "5"sv, "6"sv, "7"sv, "7_1"sv, "10"sv, "11"sv, "11_1"sv, "12"sv, "12_1"sv,
    "12_11"sv, "12_12"sv, "12_13"sv, "12_2"sv, "12_21"sv, "12_22"sv, "12_23"sv, "13"sv, "13_11"sv, "13_12"sv,
    "13_13"sv, "13_14"sv, "13_2"sv, "13_21"sv, "13_22"sv, "13_23"sv, "13_24"sv, "13_25"sv, "13_26"sv, "20"sv,
    "21"sv, "22"sv, "22_1"sv, "22_2"sv, "23"sv, "23_1"sv, "23_2"sv, "23_3"sv, "24"sv, "24_1"sv, "24_2"sv, "24_3"sv,
    "25"sv, "25_1"sv, "25_2"sv, "26"sv, "27"sv, "27_1"sv, "28"sv, "29"sv, "30"sv, "31"sv, "32"sv, "33"sv, "33_1"sv,
    "33_2"sv, "34"sv, "35"sv, "36"sv, "37"sv, "40"sv, "41"sv, "41_1"sv, "41_2"sv, "42"sv, "43"sv, "44"sv, "44_1"sv,
    "44_2"sv, "45"sv, "46"sv, "47"sv, "48"sv, "50"sv, "51"sv, "51_1"sv, "51_2"sv, "51_3"sv, "52"sv, "52_1"sv,
    "52_2"sv, "52_3"sv, "53"sv, "53_2"sv, "53_3"sv, "53_4"sv, "53_5"sv, "53_6"sv, "54"sv, "55"sv, "56"sv, "60"sv,
    "61"sv, "62"sv, "63"sv, "64"sv, "65"sv, "66"sv, "67"sv, "100"sv, "101"sv, "102"sv, "103"sv, "110"sv, "111"sv,
    "112"sv, "113"sv, "120"sv, "121"sv, "130"sv, "131"sv, "140"sv, "150"sv, "200"sv, "201"sv, "202"sv, "210"sv,
    "211"sv, "700"sv, "701"sv, "702"sv, "703"sv, "704"sv, "705"sv, "706"sv, "707"sv, "708"sv, "709"sv, "710"sv,
    "711"sv, "712"sv, "713"sv, "714"sv, "715"sv, "800"sv, "801"sv, "802"sv, "803"sv, "804"sv, "805"sv, "806"sv,
    "807"sv, "808"sv, "809"sv, "810"sv, "811"sv, "812"sv, "813"sv, "814"sv, "815"sv, "816"sv, "817"sv, "818"sv,
    "819"sv, "820"sv, "821"sv, "822"sv, "823"sv, "824"sv, "825"sv, "826"sv, "827"sv, "828"sv, "829"sv, "830"sv,
    "831"sv, "832"sv, "1100"sv, "1101"sv, "1102"sv, "1103"sv, "1104"sv, "1105"sv, "1106"sv, "1107"sv, "1108"sv,
    "1109"sv, "1110"sv, "1111"sv, "1112"sv, "1113"sv, "1200"sv, "1201"sv, "1202"sv, "1203"sv, "1204"sv, "1205"sv,
    "1206"sv, "1207"sv, "1208"sv, "1209"sv, "1210"sv, "1211"sv, "1212"sv, "1213"sv, "1214"sv, "1215"sv, "1216"sv,
    "1217"sv, "1218"sv, "1219"sv, "1220"sv, "1221"sv, "1222"sv, "1223"sv, "1224"sv, "1225"sv, "1226"sv, "1300"sv,
    "1301"sv, "1302"sv, "1303"sv,
};
// Counts "FileVersion" and "Font" too, which leaves 227 - 2 = 225 numbered texts. A lost or extra
// entry stops the build here, but two swapped entries pass, so the order has to be checked by eye.
static_assert(kConfiguratorKeys.size() == 227);

// Asked for from the position where the first list stopped. In a file without any of these lines
// the first lookup runs to the end and every value of this list is empty, while the values read
// earlier are already kept. A new key belongs at the end, in the files as well: placed in the
// middle, it would use up the lines of the keys behind it in each file that lacks it. Numbers and
// words can be mixed, since a lookup compares plain text.
constexpr std::array kLaterMessageKeys = {
    "833"sv, "834"sv, "835"sv, "836"sv, "837"sv, "838"sv, "839"sv, "SmartObdStale"sv, "ObdCodesNotRead"sv, "ObdCodesNotCleared"sv,
    // Passwords, the updater holding the port, a bootloader in place of the ECU's program.
    "LinkPasswordCleared"sv, "LinkUpdaterRunning"sv, "LinkFirmwareMissing"sv,
    // A USB adapter that holds the answers back.
    "SlowAdapterText"sv,
    // Smart calibration's question, the trouble codes alone.
    "SmartAskCaption"sv, "SmartAskText"sv, "SmartNeedsEcuText"sv, "ObdCodesButton"sv, "ObdCodesMenu"sv,
    "ObdSearchCancel"sv, "ObdClearQuestion"sv, "ObdClearCaption"sv,
    // The trouble-code window's diagnostics tabs and the vehicle checks.
    "DiagTabCodes"sv, "DiagTabReadiness"sv, "DiagTabFreeze"sv, "DiagTabVehicle"sv, "DiagTabCheck"sv,
    "DiagCheckButton"sv, "DiagCompareButton"sv, "DiagBefore"sv, "DiagAfter"sv, "DiagNotSupported"sv,
    "DiagNoAnswer"sv, "DiagMil"sv, "DiagOn"sv, "DiagOff"sv, "DiagCodeCount"sv, "DiagSpark"sv, "DiagCompression"sv,
    "DiagComplete"sv, "DiagIncomplete"sv, "DiagNoFreezeFrame"sv, "DiagFreezeCode"sv, "DiagFuelSystem"sv,
    "DiagOpenLoop"sv, "DiagClosedLoop"sv, "DiagLoad"sv, "DiagCoolant"sv, "DiagShortTrim"sv, "DiagLongTrim"sv,
    "DiagEngineSpeed"sv, "DiagVehicleSpeed"sv, "DiagVin"sv, "DiagPermanent"sv, "DiagNone"sv, "DiagStored"sv,
    "DiagPending"sv, "DiagGone"sv, "DiagNew"sv, "DiagKept"sv, "DiagMonitorsCompleted"sv, "DiagMonitorsNotComplete"sv,
    "DiagFramesGone"sv, "DiagFramesNew"sv, "DiagOtherVehicle"sv, "DiagNotBoth"sv, "DiagCheckSaved"sv,
    "DiagCheckNotSaved"sv, "DiagTime"sv, "DiagEcuFirmware"sv, "DiagMonMisfire"sv, "DiagMonFuelSystem"sv,
    "DiagMonComponents"sv, "DiagMonCatalyst"sv, "DiagMonHeatedCatalyst"sv, "DiagMonEvaporative"sv,
    "DiagMonSecondaryAir"sv, "DiagMonAirConditioning"sv, "DiagMonOxygenSensor"sv, "DiagMonOxygenHeater"sv,
    "DiagMonEgr"sv, "DiagMonNmhcCatalyst"sv, "DiagMonNox"sv, "DiagMonBoost"sv, "DiagMonExhaustSensor"sv,
    "DiagMonParticulate"sv,
    // Configuration safety and MAP table editing.
    "BackupRestoreMenu"sv, "BackupRestoreQuestion"sv, "BackupRestoreCaption"sv, "BackupNoneText"sv, "BackupFailedText"sv, "BackupFailedCaption"sv, "FileWriteCaption"sv, "FileWriteSaveText"sv, "FileWriteLanguageText"sv, "FileWriteDevDatText"sv, "CompareMenu"sv, "CompareTitle"sv, "CompareEcuName"sv, "CompareEqualText"sv, "CompareSettingHeader"sv, "MapEditValueMenu"sv, "MapEditRowsMenu"sv, "MapEditColumnsMenu"sv, "MapEditCornersMenu"sv, "MapEditSmoothMenu"sv, "MapEditCopyMenu"sv, "MapEditPasteMenu"sv, "MapEditUndoMenu"sv, "MapEditRedoMenu"sv, "MapEditHitsMenu"sv, "MapEditPasteCaption"sv, "MapEditPasteBadCellText"sv, "MapEditPasteTooLargeText"sv,
    // The oscilloscope.
    "ScopeCommand"sv, "ScopeTitle"sv, "ScopeTimeWindow"sv, "ScopeSecondsFormat"sv, "ScopeMinutesFormat"sv, "ScopePause"sv, "ScopeResume"sv, "ScopeRecordStart"sv, "ScopeRecordStop"sv, "ScopeOpenFile"sv, "ScopeBackToLive"sv, "ScopeExportPicture"sv, "ScopeMarkButton"sv, "ScopeNoteHint"sv, "ScopePetrolBand"sv, "ScopeGasBand"sv, "ScopeRecordingTo"sv, "ScopeReplaying"sv, "ScopeLastRowCut"sv, "ScopeNotARecording"sv, "ScopeNewerRecording"sv, "ScopeBadRow"sv, "ScopeUnreadable"sv, "ScopeCreateFailed"sv, "ScopeWriteFailed"sv, "ScopeExportFailed"sv, "ScopeExportSaved"sv, "ScopeLegendSpan"sv, "LiveLinkAway"sv, "LiveLampTip"sv, "LiveGasLampTip"sv,
    // The About box.
    "AboutTitle"sv, "AboutTelephone"sv, "AboutFax"sv, "AboutWorkingFolder"sv,
    // A value the parameter page's controls cannot show on their steps.
    "HeldValueFormat"sv,
    // The file dialogs' type lists.
    "FileFilterConfig"sv, "ScopeRecordingFiles"sv, "ScopePictureFiles"sv, "ScopeAllFiles"sv,
};

// Runs from "1000" to "1030" without a gap, 31 keys. In a shared file these lines follow "1303"
// although their numbers are smaller, because a lookup goes by position and not by number.
constexpr std::array kUpdaterKeys = {"1000"sv, "1001"sv, "1002"sv, "1003"sv, "1004"sv, "1005"sv, "1006"sv,
                                     "1007"sv, "1008"sv, "1009"sv, "1010"sv, "1011"sv, "1012"sv, "1013"sv,
                                     "1014"sv, "1015"sv, "1016"sv, "1017"sv, "1018"sv, "1019"sv, "1020"sv,
                                     "1021"sv, "1022"sv, "1023"sv, "1024"sv, "1025"sv, "1026"sv, "1027"sv,
                                     "1028"sv, "1029"sv, "1030"sv};

}  // namespace

// The array becomes a span, a pointer and a length, without copying. This relies on the sv suffix
// of the literals: plain ones would make an array of const char*, which does not convert to a span
// of string_view.
std::span<const std::string_view> ConfiguratorLanguageKeys() { return kConfiguratorKeys; }
std::span<const std::string_view> LaterMessageKeys() { return kLaterMessageKeys; }
std::span<const std::string_view> UpdaterLanguageKeys() { return kUpdaterKeys; }

}  // namespace k42
