// Replies from the ECU into the data model: every section reply refreshes the ECU's image; the first one
// after the section mask was cleared also seeds the working values and refreshes the page.
#include <algorithm>

#include "link/link_session.hpp"

namespace k42 {

namespace {

constexpr std::uint8_t kFirstAcknowledgement = 0x80;

// The payload as a fixed-size block; bytes a short frame does not carry read as 0.
template <std::size_t N>
std::array<std::uint8_t, N> PayloadBlock(const RxFrame& frame) {
    std::array<std::uint8_t, N> block{};
    for (std::size_t i = 0; i < N; ++i) block[i] = frame.payloadByte(i);
    return block;
}

// Where a map piece lies in the table: the rpm axis (0x20), the time axis (0x21) or a column (0x22 .. 0x2D).
struct MapPiece {
    std::size_t offset;
    std::size_t size;
};
MapPiece MapPieceOf(std::uint8_t code) {
    if (code == 0x20) return {0, 12};
    if (code == 0x21) return {MapTable::kTimeAxisOffset, 24};
    return {MapTable::CellOffset(code - 0x21u, 1), 12};
}

std::string CalibrationGradeKey(std::uint8_t grade) {
    if (grade <= 3) return "1109";
    if (grade <= 6) return "1110";
    if (grade <= 9) return "1113";
    return "1111";
}

}  // namespace

void LinkSession::DispatchResponse(const RxFrame& frame) {
    const std::uint8_t code = frame.code();
    NoteAnswer(code);
    if (code >= kFirstAcknowledgement) return;
    switch (code) {
        case 0x02:
            if (linkState_ == link_state::kIdentify) OnIdentity(frame);
            break;
        case 0x03:
            if (linkState_ == link_state::kHardwareVersion) OnHardwareVersion(frame);
            break;
        case 0x07:
            if (linkState_ == link_state::kLockCheck) OnLockState(frame);
            break;
        case 0x10:
            OnLiveData(frame);
            break;
        case 0x11:
            OnRecordA(frame);
            break;
        case 0x12:
        case 0x14:
            OnTempTable(frame);
            break;
        case 0x13:
            OnRecordD(frame);
            break;
        case 0x40:
            OnCalibrationStatus(frame);
            break;
        default:
            if (code >= 0x20 && code <= 0x2D) OnMapPiece(frame);
            break;  // 0x30 and unknown codes carry nothing the configurator uses
    }
}

// What a section reading does to the working values. The first after the section mask was cleared seeds
// them. Until a second, equal reading confirms it, a reading that differs from the one before means that one
// of the two was misread (a corruption the check byte missed): the working values the fitter has not changed
// since then follow the new reading, so that the comparator never writes a misread value back into the ECU.
LinkSession::SectionReading LinkSession::TakeSectionReading(std::uint8_t readCode, bool sameAsBefore) {
    const std::uint32_t bit = SectionBit(readCode);
    if (!(sectionMask_ & bit)) {
        sectionMask_ |= bit;
        confirmedMask_ &= ~bit;
        return SectionReading::Seed;
    }
    if (confirmedMask_ & bit) return SectionReading::Keep;
    if (sameAsBefore) {
        confirmedMask_ |= bit;
        return SectionReading::Keep;
    }
    return SectionReading::Reseed;
}

namespace {

// The working bytes equal to the reading before follow the new reading; the fitter's changes stay.
template <std::size_t N>
void FollowUnchanged(std::array<std::uint8_t, N>& work, const std::array<std::uint8_t, N>& before,
                     const std::array<std::uint8_t, N>& now, std::size_t from = 0, std::size_t count = N) {
    for (std::size_t i = from; i < from + count; ++i)
        if (work[i] == before[i]) work[i] = now[i];
}

}  // namespace

void LinkSession::OnRecordA(const RxFrame& frame) {
    const RecordA before = ecuImage_.recordA;
    ecuImage_.recordA.FromWire(PayloadBlock<RecordA::kWireSize>(frame));
    const SectionReading reading = TakeSectionReading(0x11, ecuImage_.recordA == before);
    if (heldWork_) {
        // The pages show the held values, and the table's state as they hold it.
        view_.pages.ApplyMapTableState(workImage_.recordA.Get(RecordA::mapTableEnabled) != 0, oldFirmware_);
        return;
    }
    if (reading == SectionReading::Seed) workImage_.recordA = ecuImage_.recordA;
    if (reading == SectionReading::Reseed)
        FollowUnchanged(workImage_.recordA.bytes, before.bytes, ecuImage_.recordA.bytes);
    if (reading != SectionReading::Keep) {
        // Out-of-range values are replaced as they are taken; the comparator then writes the replacements.
        NormaliseRecordA(workImage_.recordA);
        view_.pages.ShowRecordA();
    }
    view_.pages.ApplyMapTableState(ecuImage_.recordA.Get(RecordA::mapTableEnabled) != 0, oldFirmware_);
}

void LinkSession::OnRecordD(const RxFrame& frame) {
    const std::size_t count = std::min<std::size_t>(frame.length() - RxFrame::kMinLength, RecordD::kSize);
    const RecordD before = ecuImage_.recordD;
    ecuImage_.recordD.FromWire(frame.payload().first(count));
    // Record D is taken only after record A: its normalisation depends on record A's change-over speed.
    if (sectionMask_ & SectionBit(0x11)) {
        SectionReading reading = TakeSectionReading(0x13, ecuImage_.recordD == before);
        if (heldWork_) reading = SectionReading::Keep;  // held values stay as the fitter left them
        if (reading == SectionReading::Seed) workImage_.recordD = ecuImage_.recordD;
        if (reading == SectionReading::Reseed)
            FollowUnchanged(workImage_.recordD.bytes, before.bytes, ecuImage_.recordD.bytes);
        if (reading != SectionReading::Keep) {
            NormaliseRecordD(workImage_.recordD, workImage_.recordA);
            view_.pages.ShowRecordD();
        }
    }
    view_.pages.ApplyRecordDFeatures(frame.length() >= 23, frame.length() >= 24);
}

void LinkSession::OnTempTable(const RxFrame& frame) {
    const bool reducer = frame.code() == 0x12;
    TempCorrectionTable& ecu = reducer ? ecuImage_.reducerTempTable : ecuImage_.gasTempTable;
    TempCorrectionTable& work = reducer ? workImage_.reducerTempTable : workImage_.gasTempTable;
    const TempCorrectionTable before = ecu;
    ecu.bytes = PayloadBlock<TempCorrectionTable::kSize>(frame);
    const SectionReading reading = TakeSectionReading(frame.code(), ecu == before);
    if (reading == SectionReading::Keep || heldWork_) return;
    if (reading == SectionReading::Seed)
        work = ecu;
    else
        FollowUnchanged(work.bytes, before.bytes, ecu.bytes);
    if (reducer)
        view_.pages.RefreshReducerGrid();
    else
        view_.pages.RefreshGasGrid();
}

void LinkSession::OnMapPiece(const RxFrame& frame) {
    const std::uint8_t code = frame.code();
    const MapPiece at = MapPieceOf(code);
    const MapTable before = ecuImage_.map;
    const auto piece = PayloadBlock<24>(frame);
    std::copy_n(piece.begin(), at.size, ecuImage_.map.bytes.begin() + at.offset);
    const bool sameAsBefore = ecuImage_.map == before;
    const SectionReading reading = TakeSectionReading(code, sameAsBefore);
    if (heldWork_) return;
    switch (reading) {
        case SectionReading::Keep:
            return;
        case SectionReading::Seed:
            // Every first arrival of a map piece copies the whole table, so pieces taken earlier are
            // refreshed from the ECU too (they are equal unless edited in between). Confirmed pieces are left
            // alone: the ECU was seen to hold them twice, and their latest single reading may be the misread
            // one.
            for (std::uint8_t other = 0x20; other <= 0x2D; ++other) {
                if (confirmedMask_ & SectionBit(other)) continue;
                const MapPiece p = MapPieceOf(other);
                std::copy_n(ecuImage_.map.bytes.begin() + p.offset, p.size,
                            workImage_.map.bytes.begin() + p.offset);
            }
            break;
        case SectionReading::Reseed:
            FollowUnchanged(workImage_.map.bytes, before.bytes, ecuImage_.map.bytes, at.offset, at.size);
            break;
    }
    view_.pages.RefreshMapPiece(code);
}

void LinkSession::OnLiveData(const RxFrame& frame) {
    liveData_ = LiveData::FromWire(PayloadBlock<LiveData::kWireSize>(frame));
    if (liveData_.gasSensorPresent())
        flags_.Set(LinkFlag::GasSensorPresent);
    else
        flags_.Clear(LinkFlag::GasSensorPresent);
    view_.status.ShowLiveData(liveData_);
    view_.pages.ApplyGasSensorState(liveData_.gasSensorPresent());
    if (liveData_.allGasInjectorsIdle()) view_.pages.ResetInjectorButtons();
}

void LinkSession::OnCalibrationStatus(const RxFrame& frame) {
    struct Stage {
        const char* key;
        int progress;
    };
    static constexpr Stage kStages[] = {{"1101", 1}, {"1102", 2}, {"1103", 5},
                                        {"1104", 7}, {"1104", 8}, {"1104", 9}};
    const std::uint8_t stage = frame.payloadByte(0);
    if (stage >= 1 && stage <= 6) {
        view_.pages.ShowCalibrationStatus(kStages[stage - 1].key, kStages[stage - 1].progress);
        return;
    }
    const std::uint8_t result = frame.payloadByte(1);
    switch (result) {
        case 1:
            view_.pages.ShowCalibrationStatus(CalibrationGradeKey(frame.payloadByte(2)), 10);
            ClearSectionMask(RereadCause::CalibrationResult);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            view_.pages.ShowCalibrationStatus(std::to_string(1103 + result), 10);
            break;
        default:
            view_.pages.ShowCalibrationStatus("1100", 0);
            break;
    }
    calibRunning_ = false;
    view_.pages.EnableCalibrationStart();
}

}  // namespace k42
