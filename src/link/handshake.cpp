// The handshake replies: identity with the firmware version check, hardware version, lock state with the
// password. Each reply is taken only in the state that asked for it.
#include "files/firmware_scan.hpp"
#include "link/link_session.hpp"

namespace k42 {

namespace {

constexpr std::uint8_t kSupportedMajor = 3;

std::array<std::uint8_t, 5> CodeCommand(EcuCommand command, const std::array<std::uint8_t, 4>& code) {
    return {CommandCode(command), code[0], code[1], code[2], code[3]};
}

}  // namespace

void LinkSession::OnIdentity(const RxFrame& frame) {
    firmware_ = {frame.payloadByte(0), frame.payloadByte(1), static_cast<char>(frame.payloadByte(2))};
    oldFirmware_ = false;
    linkState_ = link_state::kHardwareVersion;
    flags_.Clear(LinkFlag::StoredCodeSent);
    bootloaderPort_.clear();  // the ECU's own program answers again
    if (firmware_.major == kSupportedMajor) return;

    if (flags_.TestAndClear(LinkFlag::SearchFound)) view_.dialogs.CloseSearchWaitDialog();

    if (firmware_.major > kSupportedMajor) {
        flags_.Set(LinkFlag::SearchIdle);
        flags_.Clear(LinkFlag::Connected);
        ClearSectionMask(RereadCause::ConnectionChange);
        clock_.Sleep(100);
        port_.CloseEcuPort();
        SetLinkStatus(LinkStatus::NotConnected);
        view_.dialogs.Tell({LinkNotice::Kind::EcuNeedsNewerSoftware, {}, firmware_.major});
    } else if (FirmwareTooOld(firmware_)) {
        OfferFirmwareUpdate();
    } else if (firmware_.minor == 3 && static_cast<unsigned char>(firmware_.letter) < '7') {
        oldFirmware_ = true;
    }
}

void LinkSession::OfferFirmwareUpdate() {
    view_.dialogs.Tell({LinkNotice::Kind::FirmwareTooOld});
    if (view_.dialogs.Tell({LinkNotice::Kind::AskUseSoftwareVersion, {}, kSupportedMajor}) !=
        MessageAnswer::Yes)
        return;
    view_.dialogs.Tell({LinkNotice::Kind::SwitchEngineOff});
    port_.CloseEcuPort();
    clock_.Sleep(100);
    const std::string port = currentPort_;
    view_.dialogs.RunUpdater(port, ScanFirmwareFile(workingDirectory_));
    RequestPortOpen(port);
}

void LinkSession::OnHardwareVersion(const RxFrame& frame) {
    hardware_ = {frame.payloadByte(0), frame.payloadByte(1)};
    linkState_ = link_state::kLockCheck;
    SetVersionsStatus(true);
}

void LinkSession::SetVersionsStatus(bool show) {
    versionsMemo_.reset();
    if (show) versionsMemo_ = EcuVersions{firmware_, hardware_};
    view_.status.ShowVersions(versionsMemo_);
}

void LinkSession::OnLockState(const RxFrame& frame) {
    const bool locked = frame.payloadByte(0) != 0;
    if (!locked) {
        // A session that only reads leaves the ECU's password as it is.
        if (installerCode_.hasStoredCode && !flags_.Test(LinkFlag::StoredCodeSent) && !readOnly_)
            SetEcuPassword(installerCode_.installerCode);
        linkState_ = link_state::kReadRecordA;
        return;
    }

    // The stored code is offered once per connection, in either mode: an ECU that refused it refuses it
    // again, and offering it on every locked answer would only hammer the ECU with unlock attempts.
    std::array<std::uint8_t, 4> code;
    if ((installerCode_.hasStoredCode || installerCode_.factoryCodeMode) &&
        !flags_.Test(LinkFlag::StoredCodeSent)) {
        flags_.Set(LinkFlag::StoredCodeSent);
        code = installerCode_.installerCode;
    } else {
        code = AskPassword();
    }
    SendCommand(CodeCommand(EcuCommand::Unlock, code));
    linkState_ = link_state::kLockCheck;
}

// Holds the read sequence (and with it the alive supervision) while the user types. The search is over once
// the ECU asks for its password: its wait dialog must not stand behind the question.
std::array<std::uint8_t, 4> LinkSession::AskPassword() {
    linkState_ = link_state::kHeld;
    if (flags_.TestAndClear(LinkFlag::SearchFound)) view_.dialogs.CloseSearchWaitDialog();
    const PasswordDialogScope open(*this, LinkFlag::PasswordDialogOpen);
    return view_.dialogs.AskPassword();
}

LinkSession::PasswordDialogScope::PasswordDialogScope(LinkSession& session, LinkFlag flag)
    : session_(session), flag_(flag) {
    ++session_.OpenDialogCount(flag_);
    session_.flags_.Set(flag_);
}

LinkSession::PasswordDialogScope::~PasswordDialogScope() {
    if (--session_.OpenDialogCount(flag_) == 0) session_.flags_.Clear(flag_);
}

int& LinkSession::OpenDialogCount(LinkFlag flag) {
    return flag == LinkFlag::FactoryDialogOpen ? openFactoryDialogs_ : openPasswordDialogs_;
}

}  // namespace k42
