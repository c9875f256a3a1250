#include "link/link_session.hpp"

#include <cstdio>
#include <utility>

#include "model/field_names.hpp"

namespace k42 {

namespace {

constexpr std::uint8_t kLiveDataRequest = 0x10;
constexpr std::uint8_t kCalibrationStatusRequest = 0x40;
constexpr std::uint8_t kClockCommand = 0xF9;
constexpr int kPortOpenNoReplyTicks = 6;

}  // namespace

LinkSession::LinkSession(SerialLine& line, Clock& clock, LinkView& view, const MessageTexts& messages,
                         const StatusTexts& statusTexts, std::filesystem::path workingDirectory)
    : port_(line, clock),
      clock_(clock),
      view_(view),
      messages_(messages),
      statusTexts_(statusTexts),
      workingDirectory_(std::move(workingDirectory)) {}

int LinkSession::SenderPeriodMs() const {
    return flags_.Test(LinkFlag::ConfigDownload) ? kDownloadSenderPeriodMs : kSenderPeriodMs;
}

int LinkSession::SupervisorPeriodMs() const {
    return flags_.Test(LinkFlag::ConfigDownload) ? kDownloadSupervisorPeriodMs : kSupervisorPeriodMs;
}

void LinkSession::OnReceiveTick() {
    if (port_.receiveStopped()) return;
    std::array<std::uint8_t, 256> buffer;
    const std::size_t count = port_.ReadPortBytes(buffer);
    if (count == 0) return;
    ring_.Append(std::span<const std::uint8_t>(buffer.data(), count));
    if (!ring_.ExtractFrame(frame_)) return;
    // The frame buffer is reused by the next tick, which may run nested inside a message box opened by the
    // dispatch; hand the dispatch a copy of its own.
    const RxFrame frame = frame_;
    OnFrameReceived();
    DispatchResponse(frame);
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
        SendCommand(std::array{kLiveDataRequest});
    } else if (calibRunning_) {
        SendCommand(std::array{kCalibrationStatusRequest});
    } else if (flags_.TestAndClear(LinkFlag::ReadBackDue)) {
        StepReadSequence();
    } else if (flags_.TestAndClear(LinkFlag::WritePending)) {
        SendPendingWrite();
    } else {
        StepReadSequence();
    }

    if (flags_.TestAndClear(LinkFlag::SearchFound)) {
        view_.CloseSearchWaitDialog();
        RedrawStatusFromMemos();
    }
}

void LinkSession::SendPendingWrite() {
    if (flags_.Test(LinkFlag::ConfigDownload)) {
        downloadRepeats_ = pendingWrite_ == lastDownloadWrite_ ? downloadRepeats_ + 1 : 1;
        lastDownloadWrite_ = pendingWrite_;
        if (downloadRepeats_ > kDownloadRefusalSends) {
            EndConfigDownload(DownloadOutcome::FieldRefused, pendingWrite_.code());
            return;
        }
    }
    SendCommand(pendingWrite_.bytes());
    flags_.Set(LinkFlag::ReadBackDue);
}

void LinkSession::SupervisorTick() {
    if (auto port = TakePortToOpen()) {
        OpenRequestedPort(*port);
    } else if (CountDownNoReply() && !flags_.Test(LinkFlag::Connected)) {
        view_.ShowMessage(messages_[message::kNoEcu], messages_[message::kWarningCaption], MessageIcon::Exclamation,
                          MessageButtons::Ok);
    }

    if (aliveCounter_ == 0) {
        ReopenGoneDevice();
        flags_.Clear(LinkFlag::Connected);
        sectionMask_ = 0;
        // The sections are about to be read again and taken as the working values: a download cannot go on
        // from there, and must not end looking like a success.
        if (flags_.Test(LinkFlag::ConfigDownload)) EndConfigDownload(DownloadOutcome::LinkLost, 0);
        view_.ShowConnectionTime("");
        if (flags_.Test(LinkFlag::SearchIdle))
            SetLinkStatus(portProblem_.empty() ? statusTexts_.notConnected : portProblem_);
    } else if (linkState_ != link_state::kHeld) {
        --aliveCounter_;
    }

    if (smartStep_) smartStep_->OnSupervisorTick(*this);

    if (sectionMask_ != kSectionMaskComplete || flags_.Test(LinkFlag::ReadBackDue)) return;

    UpdateLeds();
    ApplyComparator();

    const auto seconds = static_cast<int>((clock_.TickMs() - connectTick_) / 1000);
    char time[32];
    std::snprintf(time, sizeof time, "Time:%02d:%02d", seconds / 60, seconds % 60);
    view_.ShowConnectionTime(time);
    RedrawStatusFromMemos();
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
            pendingWrite_ = result.write;
            flags_.Set(LinkFlag::WritePending);
            linkState_ = result.readBackState;
            break;
        case ComparatorResult::Kind::AdoptedVoltages:
            view_.ShowLevelVoltages();
            break;
        case ComparatorResult::Kind::NothingDiffers:
            if (flags_.Test(LinkFlag::ConfigDownload)) EndConfigDownload(DownloadOutcome::Loaded, 0);
            break;
    }
}

void LinkSession::OnFrameReceived() {
    aliveCounter_ = kAliveTicks;
    if (!flags_.Test(LinkFlag::Connected)) {
        flags_.Set(LinkFlag::Connected);
        connectTick_ = clock_.TickMs();
        SetLinkStatus(statusTexts_.connected);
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
    if (port_.OpenEcuPort(deviceName)) {
        SendClock();
    } else {
        view_.CloseSearchWaitDialog();
        flags_.Set(LinkFlag::SearchIdle);
        if (port_.OpenDeniedAccess()) {
            ReportPortProblem(FormatText(messages_[message::kPortNoAccess], deviceName));
            if (flags_.Test(LinkFlag::ManualPort))
                view_.ShowMessage(portProblem_, messages_[message::kWarningCaption], MessageIcon::Exclamation,
                                  MessageButtons::Ok);
        }
    }
    noReplyCountdown_.store(kPortOpenNoReplyTicks);
    flags_.Clear(LinkFlag::Connected);
    sectionMask_ = 0;
    linkState_ = link_state::kIdentify;
}

void LinkSession::SendClock() {
    const LocalTime now = clock_.Now();
    SendCommand(std::array{kClockCommand, static_cast<std::uint8_t>(now.year - 2000), static_cast<std::uint8_t>(now.month),
                           static_cast<std::uint8_t>(now.day), static_cast<std::uint8_t>(now.hour),
                           static_cast<std::uint8_t>(now.minute)});
}

// Counts the no-reply countdown down by one; true when it has just reached 1. The search thread may set the
// countdown at the same moment, so the step is a compare-and-swap.
bool LinkSession::CountDownNoReply() {
    int ticks = noReplyCountdown_.load();
    while (ticks > 0 && !noReplyCountdown_.compare_exchange_weak(ticks, ticks - 1)) {
    }
    return ticks == 2;
}

void LinkSession::ReportPortProblem(const std::string& text) {
    portProblem_ = text;
    SetLinkStatus(text);
}

void LinkSession::SetLinkStatus(const std::string& text) {
    linkStatusMemo_ = text;
    view_.ShowLinkStatus(text);
}

void LinkSession::RedrawStatusFromMemos() {
    view_.ShowLinkStatus(linkStatusMemo_);
    view_.ShowVersions(versionsMemo_);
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
    view_.UpdateLeds(bits);
}

void LinkSession::StartConfigDownload(const EcuSections& sections) {
    workImage_ = sections;
    // The file's values are what the ECU is to hold now; no reading replaces them.
    confirmedMask_ = kSectionMaskComplete;
    downloadRepeats_ = 0;
    lastDownloadWrite_ = PendingWrite{};
    flags_.Set(LinkFlag::ConfigDownload);
}

void LinkSession::EndConfigDownload(DownloadOutcome outcome, std::uint8_t refusedWriteCode) {
    flags_.Clear(LinkFlag::ConfigDownload);
    view_.CloseLoadWaitDialog();
    view_.ShowRecordA();
    view_.ShowRecordD();
    view_.RefreshReducerGrid();
    view_.RefreshGasGrid();
    view_.RefreshMapGrid();
    view_.ConfigDownloadEnded(outcome, refusedWriteCode);
    switch (outcome) {
        case DownloadOutcome::Loaded:
            view_.ShowMessage(messages_[message::kConfigLoaded], messages_[message::kConfigLoadedCaption],
                              MessageIcon::Information, MessageButtons::Ok);
            break;
        case DownloadOutcome::FieldRefused:
            view_.ShowMessage(FormatText(messages_[message::kConfigFieldRefused], WriteCommandName(refusedWriteCode)),
                              messages_[message::kWarningCaption], MessageIcon::Exclamation, MessageButtons::Ok);
            break;
        case DownloadOutcome::LinkLost:
            view_.ShowMessage(messages_[message::kConfigLinkLost], messages_[message::kWarningCaption],
                              MessageIcon::Exclamation, MessageButtons::Ok);
            break;
    }
}

}  // namespace k42
