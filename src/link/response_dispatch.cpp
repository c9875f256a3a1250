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

std::string CalibrationGradeKey(std::uint8_t grade) {
    if (grade <= 3) return "1109";
    if (grade <= 6) return "1110";
    if (grade <= 9) return "1113";
    return "1111";
}

}  // namespace

void LinkSession::DispatchResponse(const RxFrame& frame) {
    const std::uint8_t code = frame.code();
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

bool LinkSession::FirstReceipt(std::uint8_t readCode) {
    const std::uint32_t bit = SectionBit(readCode);
    if (sectionMask_ & bit) return false;
    sectionMask_ |= bit;
    return true;
}

void LinkSession::OnRecordA(const RxFrame& frame) {
    ecuImage_.recordA.FromWire(PayloadBlock<RecordA::kWireSize>(frame));
    if (FirstReceipt(0x11)) {
        workImage_.recordA = ecuImage_.recordA;
        view_.ShowRecordA();
    }
    view_.ApplyMapTableState(ecuImage_.recordA.Get(RecordA::mapTableEnabled) != 0, oldFirmware_);
}

void LinkSession::OnRecordD(const RxFrame& frame) {
    const std::size_t count = std::min<std::size_t>(frame.length() - RxFrame::kMinLength, RecordD::kSize);
    ecuImage_.recordD.FromWire(frame.payload().first(count));
    // Record D is taken only after record A: its normalisation depends on record A's change-over speed.
    if ((sectionMask_ & SectionBit(0x11)) && FirstReceipt(0x13)) {
        workImage_.recordD = ecuImage_.recordD;
        view_.ShowRecordD();
    }
    view_.ApplyRecordDFeatures(frame.length() >= 23, frame.length() >= 24);
}

void LinkSession::OnTempTable(const RxFrame& frame) {
    const bool reducer = frame.code() == 0x12;
    TempCorrectionTable& ecu = reducer ? ecuImage_.reducerTempTable : ecuImage_.gasTempTable;
    ecu.bytes = PayloadBlock<TempCorrectionTable::kSize>(frame);
    if (!FirstReceipt(frame.code())) return;
    if (reducer) {
        workImage_.reducerTempTable = ecu;
        view_.RefreshReducerGrid();
    } else {
        workImage_.gasTempTable = ecu;
        view_.RefreshGasGrid();
    }
}

void LinkSession::OnMapPiece(const RxFrame& frame) {
    const std::uint8_t code = frame.code();
    auto& bytes = ecuImage_.map.bytes;
    if (code == 0x20) {
        const auto piece = PayloadBlock<12>(frame);
        std::copy(piece.begin(), piece.end(), bytes.begin());
    } else if (code == 0x21) {
        const auto piece = PayloadBlock<24>(frame);
        std::copy(piece.begin(), piece.end(), bytes.begin() + MapTable::kTimeAxisOffset);
    } else {
        const auto piece = PayloadBlock<12>(frame);
        std::copy(piece.begin(), piece.end(), bytes.begin() + MapTable::CellOffset(code - 0x21u, 1));
    }
    // Every first arrival of a map piece copies the whole table, so pieces taken earlier are refreshed from
    // the ECU too (they are equal unless edited in between).
    if (!FirstReceipt(code)) return;
    workImage_.map = ecuImage_.map;
    view_.RefreshMapPiece(code);
}

void LinkSession::OnLiveData(const RxFrame& frame) {
    liveData_ = LiveData::FromWire(PayloadBlock<LiveData::kWireSize>(frame));
    if (liveData_.gasSensorPresent())
        flags_.Set(LinkFlag::GasSensorPresent);
    else
        flags_.Clear(LinkFlag::GasSensorPresent);
    view_.ShowLiveData(liveData_);
    view_.ApplyGasSensorState(liveData_.gasSensorPresent());
    if (liveData_.allGasInjectorsIdle()) view_.ResetInjectorButtons();
}

void LinkSession::OnCalibrationStatus(const RxFrame& frame) {
    struct Stage {
        const char* key;
        int progress;
    };
    static constexpr Stage kStages[] = {{"1101", 1}, {"1102", 2}, {"1103", 5}, {"1104", 7}, {"1104", 8}, {"1104", 9}};
    const std::uint8_t stage = frame.payloadByte(0);
    if (stage >= 1 && stage <= 6) {
        view_.ShowCalibrationStatus(kStages[stage - 1].key, kStages[stage - 1].progress);
        return;
    }
    const std::uint8_t result = frame.payloadByte(1);
    switch (result) {
        case 1:
            view_.ShowCalibrationStatus(CalibrationGradeKey(frame.payloadByte(2)), 10);
            sectionMask_ = 0;
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            view_.ShowCalibrationStatus(std::to_string(1103 + result), 10);
            break;
        default:
            view_.ShowCalibrationStatus("1100", 0);
            break;
    }
    calibRunning_ = false;
    view_.EnableCalibrationStart();
}

}  // namespace k42
