#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "files/live_recording.hpp"
#include "model/live_trace.hpp"
#include "scope/scope_texts.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace k42::scope {

class ScopeView;

// What the oscilloscope window takes from the machine it runs on; tests hand in their own.
struct ScopePlatform {
    std::filesystem::path workingDirectory;
    // Seconds on a steady clock; the live trace's times are counted from the window's first reading.
    std::function<double()> now;
    std::function<void(const QString& text, const QString& caption)> showMessage;
    // A confirmation that something was done (where a picture was saved).
    std::function<void(const QString& text, const QString& caption)> showInformation;
    // The standard file dialogs, starting in the folder, with their type lists; nothing when cancelled.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder,
                                                       const QStringList& filters)>
        chooseRecording;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& suggested,
                                                       const QStringList& filters)>
        choosePicture;
    // What a recording carries besides the live values: the configuration the ECU holds (nothing until it has
    // been read whole) and the OBD adapter's values (nothing while no adapter is read). Either may be unset.
    std::function<std::optional<RecordedConfiguration>()> configurationInEffect;
    std::function<std::optional<RecordedObd>()> obdValues;
};
// The platform of the running program: the monotonic clock, message boxes and file dialogs. They open over
// the window dialogParent gives when they are shown (the oscilloscope itself), so that it stays in front.
ScopePlatform DesktopScopePlatform(const std::filesystem::path& workingDirectory,
                                   std::function<QWidget*()> dialogParent);

// The oscilloscope window: the live values as curves while they arrive, their recording into a CSV file,
// the replay of a recording without an ECU, and the export of what is shown as a PNG picture. It only
// listens to the live values the main window hands it; opening or closing it changes nothing in the link.
//
// Thread: the UI thread only.
class DialogScope final : public QDialog {
    Q_OBJECT

  public:
    static constexpr std::array<int, 4> kTimeWindows{10, 30, 60, 300};  // seconds
    // How far back the live values can be scrolled to. K42 may run for days with the window open once;
    // older values would only fill memory (a recording keeps all of them).
    static constexpr double kLiveHistorySeconds = 8 * 3600;

    DialogScope(ScopePlatform platform, QWidget* parent = nullptr);
    ~DialogScope() override;

    // A live reply: appended to the live trace (the recording goes on while the view is paused) and written
    // to the recording when one runs.
    void AddLiveData(const LiveData& live);

    void SetTexts(const ScopeTexts& texts);
    void SetChannel(LiveChannel channel, const QString& caption, const QColor& colour);

    void StartRecording();
    void StopRecording();
    bool recording() const { return writer_.open(); }
    const RecordingWriter& writer() const { return writer_; }

    // Sets a fitter's mark with the note at the next live reply (its time and row in the recording).
    void SetMark(const QString& note);
    // Resuming shows the chosen time window again, also after a closer look by zooming while paused.
    void SetPaused(bool paused);
    bool paused() const;
    void SetTimeWindow(int seconds);

    // Shows a recording in place of the live values, in the chosen time window from its start; false (with
    // a message) for a file that is not one.
    bool OpenRecording(const std::filesystem::path& path);
    void BackToLive();
    bool replaying() const { return replayTrace_.has_value(); }
    // The curves shown with their legend (names, colours, units and the time span) as a PNG picture; says
    // where it was saved, or that it could not be.
    bool ExportPicture(const std::filesystem::path& path);

    // The recordings this window made since the program started, oldest first.
    const std::vector<std::filesystem::path>& recordingsMade() const { return recordingsMade_; }

    const LiveTrace& liveTrace() const { return liveTrace_; }
    ScopeView& view() { return *view_; }
    QString statusText() const;
    QString channelValueText(LiveChannel channel) const;

  signals:
    // The fitter wants to fit the MAP from the recordings.
    void fitFromDrivesRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape hides the window without a close event: it ends the recording too.
    void reject() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void BuildWindow();
    void ApplyTexts();
    void UpdateValues();
    void UpdateButtons();
    void ShowStatus();
    std::filesystem::path RecordingFolder() const;
    int ChosenTimeWindow() const;
    void KeepChannelListWhole();
    double Now() const;

    ScopePlatform platform_;
    ScopeTexts texts_;
    double startSeconds_ = 0;
    LiveTrace liveTrace_;
    std::optional<LiveTrace> replayTrace_;
    QString replayName_;
    bool replayLastRowCut_ = false;
    RecordingWriter writer_;
    double recordingStart_ = 0;
    std::optional<std::string> pendingNote_;

    ScopeView* view_ = nullptr;
    QComboBox* timeWindow_ = nullptr;
    QLabel* timeWindowLabel_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* live_ = nullptr;
    QPushButton* export_ = nullptr;
    QLineEdit* note_ = nullptr;
    QPushButton* mark_ = nullptr;
    QPushButton* fit_ = nullptr;
    std::vector<std::filesystem::path> recordingsMade_;
    QLabel* status_ = nullptr;
    QLabel* cursorTime_ = nullptr;
    QScrollArea* channelScroller_ = nullptr;
    std::array<QCheckBox*, kLiveChannelCount> channelBoxes_{};
    std::array<QLabel*, kLiveChannelCount> channelValues_{};
};

}  // namespace k42::scope
