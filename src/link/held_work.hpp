#pragma once

#include "files/link_words.hpp"
#include "model/ecu_sections.hpp"

namespace k42 {

// Working values that no reading of the connected ECU stands behind: a configuration file opened with no ECU
// (offline), or the values of an ECU whose link was lost, with the fitter's edits made since. While they are
// held, readings of an ECU fill the ECU's image only and nothing is written, until the fitter has decided
// what becomes of them.
struct HeldWork {
    enum class Origin {
        OfflineFile,  // firmware: the file's header
        LostLink,     // firmware and ecuAtLoss: the ECU as it was when it fell silent
    };
    Origin origin = Origin::OfflineFile;
    FirmwareVersion firmware;
    EcuSections ecuAtLoss;
};

// What is offered once an ECU has been read beside held working values.
enum class HeldWorkOffer {
    TakeEcu,       // nothing to offer: the ECU's values become the working values, as on any connection
    OfferSend,     // the fitter chooses: send them to this ECU, keep the ECU's values, or neither for now
    OfferSaveOnly  // another ECU than the one whose link was lost: its edits may be saved as a file, never
                   // sent
};

// The same ECU is the one whose link was lost, with the same firmware and still holding what it held then:
// only there may the edits made meanwhile be written. A file opened offline is always offered, also when it
// equals the ECU, so the fitter sees that nothing differs before the file is closed.
HeldWorkOffer OfferOnReconnection(const HeldWork& held, const FirmwareVersion& ecuFirmware,
                                  const EcuSections& ecu, const EcuSections& work);

// Edits are pending where the working values differ from what the lost ECU held.
bool EditsPending(const HeldWork& held, const EcuSections& work);

}  // namespace k42
