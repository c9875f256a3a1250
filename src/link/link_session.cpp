#include "link/link_session.hpp"

#include <utility>

#include "model/parameter_fields.hpp"

namespace k42 {

namespace {

constexpr int kPortOpenNoReplyTicks = 6;

}  // namespace

LinkSession::LinkSession(SerialLine& line, Clock& clock, LinkViews views,
                         std::filesystem::path workingDirectory)
    : port_(line, clock), clock_(clock), view_(views), workingDirectory_(std::move(workingDirectory)) {}

int LinkSession::SenderPeriodMs() const {
    return flags_.Test(LinkFlag::ConfigDownload) ? kDownloadSenderPeriodMs : kSenderPeriodMs;
}

// The alive counter counts 200-ms steps whatever the supervisor's period: five seconds of silence lose the
// link during a download too, where a slow ECU may take longer than 25 ticks of 5 ms to answer.
int LinkSession::SupervisorTicksPerAliveTick() const {
    return flags_.Test(LinkFlag::ConfigDownload) ? kSupervisorPeriodMs / kDownloadSupervisorPeriodMs : 1;
}

int LinkSession::SupervisorPeriodMs() const {
    return flags_.Test(LinkFlag::ConfigDownload) ? kDownloadSupervisorPeriodMs : kSupervisorPeriodMs;
}

bool LinkSession::OnBytesArrived() {
    std::array<std::uint8_t, 256> buffer;
    std::size_t count = 0;
    bool read = false;
    // A read that comes back short has taken everything there is. Frames are taken after every read, so the
    // ring never holds more than one read and the start of a frame, however much waited.
    do {
        if (port_.receiveStopped()) return read;
        count = port_.ReadPortBytes(buffer);
        read = read || count > 0;
        ring_.Append(std::span<const std::uint8_t>(buffer.data(), count));
        // The frame buffer is reused by an arrival handled inside a message box that the dispatch opens; hand
        // the dispatch a copy of its own. That nested arrival takes the frames after this one, in order.
        while (ring_.ExtractFrame(frame_)) {
            const RxFrame frame = frame_;
            OnFrameReceived();
            DispatchResponse(frame);
            if (port_.receiveStopped()) return read;
        }
    } while (count == buffer.size());
    // A frame begun lets the port sleep through the rest of it; with nothing of one held, no byte is known to
    // be on its way, and the port is watched for the next frame's first byte.
    if (read) port_.AwaitBytes(ring_.Empty() ? 1 : ring_.BytesStillNeeded());
    return read;
}

void LinkSession::StepReadSequence() {
    const ReadStep step = NextReadStep(linkState_);
    linkState_ = step.next;
    if (step.request) SendCommand(std::array{*step.request});
}

void LinkSession::SenderTick() {
    if (sectionMask_ != kSectionMaskComplete) {
        StepReadSequence();
        return;
    }
    flags_.Toggle(LinkFlag::LiveTurn);
    if (flags_.Test(LinkFlag::ConfigDownload)) flags_.Clear(LinkFlag::LiveTurn);

    if (flags_.Test(LinkFlag::LiveTurn)) {
        SendCommand(std::array{CommandCode(EcuCommand::LiveDataRequest)});
    } else if (calibRunning_) {
        SendCommand(std::array{CommandCode(EcuCommand::CalibrationStatusRequest)});
    } else if (flags_.TestAndClear(LinkFlag::ReadBackDue)) {
        StepReadSequence();
    } else if (flags_.TestAndClear(LinkFlag::WritePending)) {
        SendPendingWrite();
    } else if (readBack_ && flags_.Test(LinkFlag::ConfigDownload)) {
        AwaitReadBack();
    } else {
        StepReadSequence();
    }

    if (flags_.TestAndClear(LinkFlag::SearchFound)) {
        view_.dialogs.CloseSearchWaitDialog();
        RedrawStatusFromMemos();
    }
}

void LinkSession::SendCommand(std::span<const std::uint8_t> payload) {
    if (payload.empty() || !port_.portOpen()) return;
    port_.SendFrame(payload);
    outstanding_.Sent(payload.front());
    lastSendMs_ = clock_.TickMs();
}

void LinkSession::SendPendingWrite() {
    SendCommand(pendingWrite_.bytes());
    readBack_ = ReadBack{pendingReadCode_, outstanding_.LastNumber()};
    flags_.Set(LinkFlag::ReadBackDue);
}

// At the download's pace a request every 36 ms would outrun an ECU that answers late or in slow pieces, and
// every reply would come later than the one before.
void LinkSession::AwaitReadBack() {
    if (clock_.TickMs() - lastSendMs_ < static_cast<std::uint64_t>(kReadBackRetryMs)) return;
    linkState_ = ReadBackState(readBack_->readCode);
    StepReadSequence();
}

// A reply answers the oldest frame of its code still outstanding; once that frame was sent after the last
// write and reads the written section, the ECU's image shows what the write did.
void LinkSession::NoteAnswer(std::uint8_t code) {
    const auto number = outstanding_.Answered(code);
    if (number && readBack_ && code == readBack_->readCode && *number > readBack_->writeNumber)
        readBack_.reset();
}

void LinkSession::SupervisorTick() {
    if (auto port = TakePortToOpen()) {
        OpenRequestedPort(*port);
    } else if (CountDownNoReply() && !flags_.Test(LinkFlag::Connected)) {
        WarnNoEcu();
    }

    if (aliveCounter_ == 0) {
        ReopenGoneDevice();
        flags_.Clear(LinkFlag::Connected);
        ClearSectionMask(RereadCause::LinkLost);
        view_.status.ShowConnectionTime(std::nullopt);
        if (flags_.Test(LinkFlag::SearchIdle) && linkStatusMemo_ != LinkStatus::NoEcuFound)
            SetLinkStatus(portProblem_.empty() ? LinkStatus::NotConnected : LinkStatus::PortNoAccess);
    } else if (linkState_ != link_state::kHeld && ++aliveSubTicks_ >= SupervisorTicksPerAliveTick()) {
        aliveSubTicks_ = 0;
        --aliveCounter_;
    }

    if (smartStep_) smartStep_->OnSupervisorTick(*this);

    if (sectionMask_ != kSectionMaskComplete || flags_.Test(LinkFlag::ReadBackDue)) return;

    UpdateLeds();
    // One decision per write: the comparator waits until the queued write has gone out and its section has
    // been read back, so a slow ECU gets each write once. Held working values are not the ECU's to write
    // until the fitter has said so.
    if (heldWork_)
        OfferHeldWork();
    else if (!readBack_ && !flags_.Test(LinkFlag::WritePending) && !readOnly_)
        ApplyComparator();

    view_.status.ShowConnectionTime(static_cast<int>((clock_.TickMs() - connectTick_) / 1000));
    RedrawStatusFromMemos();
}

// The search has ended without an ECU: its wait dialog goes before the warning. Where the search last found
// the ECU's bootloader, the silence is that bootloader's, and what helps is writing the firmware again.
// Beside a file open offline no ECU is what the fitter expects: a box would only stand over the pages, so
// the status bar says it. A port the fitter chose himself that stays silent is still told in a box.
void LinkSession::WarnNoEcu() {
    if (flags_.TestAndClear(LinkFlag::SearchFound)) view_.dialogs.CloseSearchWaitDialog();
    const bool offlineFile = heldWork_ && heldWork_->origin == HeldWork::Origin::OfflineFile;
    if (!bootloaderPort_.empty() && bootloaderPort_ == currentPort_)
        view_.dialogs.ShowFirmwareMissing(currentPort_);
    else if (offlineFile && !flags_.Test(LinkFlag::ManualPort))
        SetLinkStatus(LinkStatus::NoEcuFound);
    else
        view_.dialogs.Tell({LinkNotice::Kind::NoEcu});
}

void LinkSession::ApplyComparator() {
    const ComparatorResult result = RunComparator(ecuImage_, workImage_, adoptEcuVoltages_);
    switch (result.kind) {
        case ComparatorResult::Kind::Write:
            // A write is irreversible: a section taken from one reading is read once more before anything is
            // written into it, so that a misread first reading is never written back as the fitter's value.
            if (!flags_.Test(LinkFlag::ConfigDownload) &&
                !(confirmedMask_ & SectionBit(static_cast<std::uint8_t>(result.readBackState + 1)))) {
                linkState_ = result.readBackState;
                flags_.Set(LinkFlag::ReadBackDue);
                break;
            }
            if (flags_.Test(LinkFlag::ConfigDownload)) {
                // The same write again: the last one was read back and the field still differs.
                downloadRefusals_ = result.write == lastDownloadWrite_ ? downloadRefusals_ + 1 : 0;
                lastDownloadWrite_ = result.write;
                if (downloadRefusals_ >= kDownloadRefusalSends) {
                    EndConfigDownload(DownloadOutcome::FieldRefused, result.write.code());
                    return;
                }
            }
            pendingWrite_ = result.write;
            pendingReadCode_ = static_cast<std::uint8_t>(result.readBackState + 1);
            flags_.Set(LinkFlag::WritePending);
            linkState_ = result.readBackState;
            break;
        case ComparatorResult::Kind::AdoptedVoltages:
            view_.pages.ShowLevelVoltages();
            break;
        case ComparatorResult::Kind::NothingDiffers:
            if (flags_.Test(LinkFlag::ConfigDownload)) EndConfigDownload(DownloadOutcome::Loaded, 0);
            break;
    }
}

void LinkSession::OnFrameReceived() {
    aliveCounter_ = kAliveTicks;
    aliveSubTicks_ = 0;
    if (!flags_.Test(LinkFlag::Connected)) {
        flags_.Set(LinkFlag::Connected);
        connectTick_ = clock_.TickMs();
        SetLinkStatus(LinkStatus::Connected);
    }
}

void LinkSession::RequestPortOpen(const std::string& deviceName) {
    std::lock_guard lock(portToOpenMutex_);
    portToOpen_ = deviceName;
}

std::optional<std::string> LinkSession::TakePortToOpen() {
    std::lock_guard lock(portToOpenMutex_);
    if (portToOpen_.empty()) return std::nullopt;
    return std::exchange(portToOpen_, std::string());
}

// A device that went away may come back under the same name (the adapter plugged in again): its port is
// opened again once a second, quietly, and a device that answers is identified from the start.
void LinkSession::ReopenGoneDevice() {
    if (!port_.DeviceGone() || ++reopenTicks_ < kReopenTicks) return;
    reopenTicks_ = 0;
    if (!port_.OpenEcuPort(currentPort_)) return;
    SendClock();
    sectionMask_ = 0;
    linkState_ = link_state::kIdentify;
}

void LinkSession::OpenRequestedPort(const std::string& deviceName) {
    currentPort_ = deviceName;
    portProblem_.clear();
    outstanding_.Clear();
    if (port_.OpenEcuPort(deviceName)) {
        SendClock();
    } else {
        view_.dialogs.CloseSearchWaitDialog();
        flags_.Set(LinkFlag::SearchIdle);
        if (port_.OpenDeniedAccess()) {
            ReportPortNoAccess(deviceName);
            if (flags_.Test(LinkFlag::ManualPort))
                view_.dialogs.Tell({LinkNotice::Kind::PortNoAccess, deviceName});
        }
    }
    noReplyCountdown_.store(kPortOpenNoReplyTicks);
    flags_.Clear(LinkFlag::Connected);
    linkState_ = link_state::kIdentify;
    ClearSectionMask(RereadCause::ConnectionChange);
}

void LinkSession::SendClock() {
    if (readOnly_) return;
    const LocalTime now = clock_.Now();
    SendCommand(std::array{CommandCode(EcuCommand::SetClock), static_cast<std::uint8_t>(now.year - 2000),
                           static_cast<std::uint8_t>(now.month), static_cast<std::uint8_t>(now.day),
                           static_cast<std::uint8_t>(now.hour), static_cast<std::uint8_t>(now.minute)});
}

// Counts the no-reply countdown down by one; true when it has just reached 1. The search thread may set the
// countdown at the same moment, so the step is a compare-and-swap.
bool LinkSession::CountDownNoReply() {
    int ticks = noReplyCountdown_.load();
    while (ticks > 0 && !noReplyCountdown_.compare_exchange_weak(ticks, ticks - 1)) {
    }
    return ticks == 2;
}

void LinkSession::ReportPortNoAccess(const std::string& deviceName) {
    portProblem_ = deviceName;
    SetLinkStatus(LinkStatus::PortNoAccess);
}

void LinkSession::SetLinkStatus(LinkStatus status) {
    linkStatusMemo_ = status;
    linkStatusPort_ = portProblem_;
    view_.status.ShowLinkStatus(status, linkStatusPort_);
}

void LinkSession::RedrawStatusFromMemos() {
    view_.status.ShowLinkStatus(linkStatusMemo_, linkStatusPort_);
    view_.status.ShowVersions(versionsMemo_);
}

void LinkSession::UpdateLeds() {
    const std::uint8_t bits = liveData_.statusBits;
    if (bits & 0x20) {
        gasModeRecent_ = true;
        gasModeHold_ = 10;
    } else if (gasModeHold_ > 0) {
        --gasModeHold_;
    } else {
        gasModeRecent_ = false;
    }
    view_.status.UpdateLeds(bits);
}

bool LinkSession::StartConfigDownload(const EcuSections& sections) {
    if (!synchronised() || readOnly_) return false;
    if (calibRunning_) {
        view_.dialogs.Tell({LinkNotice::Kind::ConfigRefusedWhileCalibrating});
        return false;
    }
    workImage_ = sections;
    // The file's values are what the ECU is to hold now; no reading replaces them, and nothing held remains.
    heldWork_.reset();
    confirmedMask_ = kSectionMaskComplete;
    NormaliseRecordA(workImage_.recordA);
    NormaliseRecordD(workImage_.recordD, workImage_.recordA);
    downloadRefusals_ = 0;
    lastDownloadWrite_ = PendingWrite{};
    flags_.Set(LinkFlag::ConfigDownload);
    return true;
}

bool LinkSession::OpenOffline(const EcuSections& sections, const FirmwareVersion& fileFirmware) {
    if (flags_.Test(LinkFlag::Connected) || flags_.Test(LinkFlag::ConfigDownload)) return false;
    workImage_ = sections;
    NormaliseRecordA(workImage_.recordA);
    NormaliseRecordD(workImage_.recordD, workImage_.recordA);
    heldWork_ = HeldWork{HeldWork::Origin::OfflineFile, fileFirmware, {}};
    heldWorkOffered_ = false;
    ShowWholeWorkImage();
    return true;
}

bool LinkSession::TakeEcuValues() {
    if (!synchronised()) return false;
    heldWork_.reset();
    workImage_ = ecuImage_;
    NormaliseRecordA(workImage_.recordA);
    NormaliseRecordD(workImage_.recordD, workImage_.recordA);
    ShowWholeWorkImage();
    return true;
}

void LinkSession::ShowWholeWorkImage() {
    view_.pages.ShowRecordA();
    view_.pages.ShowRecordD();
    view_.pages.RefreshReducerGrid();
    view_.pages.RefreshGasGrid();
    view_.pages.RefreshMapGrid();
    view_.pages.ApplyMapTableState(workImage_.recordA.Get(RecordA::mapTableEnabled) != 0, oldFirmware_);
}

// Once the ECU is all read beside held values, the rule decides: values with nothing to offer give way to
// the ECU's at once, the others are offered once per reading.
void LinkSession::OfferHeldWork() {
    if (heldWorkOffered_) return;
    const HeldWorkOffer offer = OfferOnReconnection(*heldWork_, firmware_, ecuImage_, workImage_);
    if (offer == HeldWorkOffer::TakeEcu) {
        TakeEcuValues();
        return;
    }
    heldWorkOffered_ = true;
    view_.dialogs.OfferHeldWork(offer);
}

// The working values of an ECU read in full are kept when its link is lost: the edits not yet written, and
// those the fitter makes until it answers again. A download is not: it ends as failed, with its backup.
void LinkSession::HoldWorkOfLostEcu() {
    if (!keepEditsAcrossLoss_ || heldWork_ || readOnly_ || !synchronised() ||
        flags_.Test(LinkFlag::ConfigDownload))
        return;
    heldWork_ = HeldWork{HeldWork::Origin::LostLink, firmware_, ecuImage_};
}

void LinkSession::SettleShownRecordA() {
    NormaliseRecordA(workImage_.recordA);
    if (WorkSectionIn(0x11)) SettleRecordA(workImage_.recordA);
}

void LinkSession::SettleShownRecordD() {
    NormaliseRecordD(workImage_.recordD, workImage_.recordA);
    if (WorkSectionIn(0x11) && WorkSectionIn(0x13)) SettleRecordD(workImage_.recordD, workImage_.recordA);
}

void LinkSession::ClearSectionMask(RereadCause cause) {
    if (cause == RereadCause::LinkLost) HoldWorkOfLostEcu();
    heldWorkOffered_ = false;
    sectionMask_ = 0;
    flags_.Clear(LinkFlag::WritePending);
    readBack_.reset();
    if (!flags_.Test(LinkFlag::ConfigDownload)) return;
    // The working values are about to be taken from the ECU again: the download cannot go on from there and
    // must not end looking like a success.
    switch (cause) {
        case RereadCause::ConnectionChange:
        case RereadCause::LinkLost:
            return EndConfigDownload(DownloadOutcome::LinkLost, 0);
        case RereadCause::CalibrationResult:
            return EndConfigDownload(DownloadOutcome::CalibrationFinished, 0);
        case RereadCause::LanguageChange:
            return EndConfigDownload(DownloadOutcome::LanguageChanged, 0);
        case RereadCause::FactoryReset:
            return EndConfigDownload(DownloadOutcome::FactoryReset, 0);
    }
}

void LinkSession::EndConfigDownload(DownloadOutcome outcome, std::uint8_t refusedWriteCode) {
    flags_.Clear(LinkFlag::ConfigDownload);
    if (outcome != DownloadOutcome::Loaded) {
        // Nothing more of the file is written: the ECU's values are read again and become the working values,
        // as after a lost link.
        sectionMask_ = 0;
        flags_.Clear(LinkFlag::WritePending);
        readBack_.reset();
    }
    view_.dialogs.CloseLoadWaitDialog();
    view_.pages.ShowRecordA();
    view_.pages.ShowRecordD();
    view_.pages.RefreshReducerGrid();
    view_.pages.RefreshGasGrid();
    view_.pages.RefreshMapGrid();
    view_.dialogs.ConfigDownloadEnded(outcome, refusedWriteCode);
}

}  // namespace k42
