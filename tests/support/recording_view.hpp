/*
 * Implements LinkView without a window, so that a test can read back what a link did. Texts pass
 * through the wording functions and are kept as strings, while other calls are counted, listed in
 * order or kept as the latest value. Messages go through Record and password questions through
 * AskPassword; both run a hook of the test before they answer.
 */
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/link_view.hpp"

namespace k42::test {

// Records what the link asks of the window, in the built-in words, and answers its questions as the test
// says.
class RecordingView : public LinkView {
  public:
    struct Message {
        std::string text;
        std::string caption;
        MessageIcon icon;
        MessageButtons buttons;
    };

    // Keeps the latest wording only; an earlier status is overwritten.
    void ShowLinkStatus(LinkStatus status, const std::string& port) override {
        linkStatus = WordLinkStatus(statusTexts, messageTexts, status, port);
    }
    void ShowVersions(const std::optional<EcuVersions>& shown) override {
        versions = WordVersions(statusTexts, shown);
    }
    void ShowConnectionTime(std::optional<int> seconds) override {
        connectionTime = WordConnectionTime(seconds);
    }
    MessageAnswer Tell(const LinkNotice& notice) override {
        return Record(WordLinkNotice(messageTexts, notice));
    }
    void CloseSearchWaitDialog() override { ++searchDialogCloses; }
    void ShowFirmwareMissing(const std::string& port) override { firmwareMissing.push_back(port); }
    void CloseLoadWaitDialog() override { ++loadDialogCloses; }
    // The hook runs before the password is read, so it can still set the bytes that this very
    // question returns.
    std::array<std::uint8_t, 4> AskPassword() override {
        ++passwordQuestions;
        if (onPassword) onPassword();
        return password;
    }
    void RunUpdater(const std::string& port, const std::string& firmwareFile) override {
        updaterRuns.push_back(port + "|" + firmwareFile);
    }
    // The record and grid refreshes share one list, so a test can check their order among each
    // other.
    void ShowRecordA() override { events.push_back("ShowRecordA"); }
    void ShowRecordD() override { events.push_back("ShowRecordD"); }
    void RefreshReducerGrid() override { events.push_back("RefreshReducerGrid"); }
    void RefreshGasGrid() override { events.push_back("RefreshGasGrid"); }
    // The code is written in decimal: 0x20 gives "RefreshMapPiece 32".
    void RefreshMapPiece(std::uint8_t code) override {
        events.push_back("RefreshMapPiece " + std::to_string(code));
    }
    void RefreshMapGrid() override { events.push_back("RefreshMapGrid"); }
    void ShowLevelVoltages() override { events.push_back("ShowLevelVoltages"); }
    // Counts the call and drops the values.
    void ShowLiveData(const LiveData&) override { ++liveDataShown; }
    void UpdateLeds(std::uint8_t bits) override { ledBits.push_back(bits); }
    void ApplyMapTableState(bool enabled, bool old) override {
        mapTableEnabled = enabled;
        oldFirmwareSeen = old;
    }
    void ApplyRecordDFeatures(bool accelAndAsync, bool fuelAssist) override {
        accelAndAsyncAvailable = accelAndAsync;
        fuelAssistAvailable = fuelAssist;
    }
    void ApplyGasSensorState(bool present) override { gasSensorPresent = present; }
    void ResetInjectorButtons() override { ++injectorResets; }
    void ShowCalibrationStatus(const std::string& key, int progress) override {
        calibrationKey = key;
        calibrationProgress = progress;
    }
    void EnableCalibrationStart() override { ++calibrationStartEnables; }
    // Outcomes pile up, but only the last code is kept. The end is also recorded as a message, so
    // it runs onMessage too, and the answer is discarded.
    void ConfigDownloadEnded(DownloadOutcome outcome, std::uint8_t code) override {
        downloadOutcomes.push_back(outcome);
        refusedCode = code;
        Record(WordDownloadEnd(messageTexts, outcome, code));
    }

    void OfferHeldWork(HeldWorkOffer offer) override { heldWorkOffers.push_back(offer); }

    // The message is stored before the hook runs and yesNoAnswer is read after it, so onMessage
    // can look at messages.back() and choose the answer to that same question. Any box without Yes
    // and No buttons gets Ok.
    MessageAnswer Record(const WordedMessage& message) {
        messages.push_back({message.text, message.caption, message.icon, message.buttons});
        if (onMessage) onMessage();
        return message.buttons == MessageButtons::YesNo ? yesNoAnswer : MessageAnswer::Ok;
    }

    // The wording functions read these at each call, so a changed text affects only what is worded
    // afterwards.
    MessageTexts messageTexts;
    StatusTexts statusTexts;

    std::string linkStatus, versions, connectionTime;
    std::vector<Message> messages;
    std::vector<HeldWorkOffer> heldWorkOffers;
    std::vector<std::string> firmwareMissing;  // ports told to need their firmware written again
    // Answers each Yes/No question until the test changes it; No unless set.
    MessageAnswer yesNoAnswer = MessageAnswer::No;
    std::function<void()> onMessage;
    std::function<void()> onPassword;
    int searchDialogCloses = 0, loadDialogCloses = 0, passwordQuestions = 0;
    std::array<std::uint8_t, 4> password{};
    std::vector<std::string> updaterRuns;
    std::vector<std::string> events;
    int liveDataShown = 0;
    std::vector<std::uint8_t> ledBits;
    bool mapTableEnabled = false, oldFirmwareSeen = false;
    bool accelAndAsyncAvailable = false, fuelAssistAvailable = false;
    bool gasSensorPresent = false;
    int injectorResets = 0;
    std::string calibrationKey;
    // Starts at -1, so a reported progress of 0 can be told from no report at all.
    int calibrationProgress = -1;
    int calibrationStartEnables = 0;
    std::vector<DownloadOutcome> downloadOutcomes;
    std::uint8_t refusedCode = 0;
};

}  // namespace k42::test
