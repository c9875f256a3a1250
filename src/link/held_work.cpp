/*
 * Decides what happens to held working values by comparing them with the ECU's state at the loss.
 */
#include "link/held_work.hpp"

namespace k42 {

bool EditsPending(const HeldWork& held, const EcuSections& work) {
    return held.origin == HeldWork::Origin::OfflineFile || work != held.ecuAtLoss;
}

HeldWorkOffer OfferOnReconnection(const HeldWork& held, const FirmwareVersion& ecuFirmware,
                                  const EcuSections& ecu, const EcuSections& work) {
    if (held.origin == HeldWork::Origin::OfflineFile) return HeldWorkOffer::OfferSend;
    if (!EditsPending(held, work)) return HeldWorkOffer::TakeEcu;
    // One changed byte in the ECU's sections is enough to make it count as another ECU.
    const bool sameEcu = ecuFirmware == held.firmware && ecu == held.ecuAtLoss;
    return sameEcu ? HeldWorkOffer::OfferSend : HeldWorkOffer::OfferSaveOnly;
}

}  // namespace k42
