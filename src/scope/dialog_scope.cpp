/*
 * Runs the scope window, which plots live channels over time, records them as CSV, replays
 * recordings and exports the view as a picture. Each reply enters through AddLiveData, which
 * appends it to the live trace, attaches a waiting mark, writes a row if a recording is open and
 * refreshes the display. During a replay the view points at the replayed trace instead, while the
 * live trace and an open recording go on growing. Buttons and status line are derived anew from
 * this state after a change. Clock, message boxes and file dialogs are reached through the
 * ScopePlatform given at construction.
 */
#include "scope/dialog_scope.hpp"

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <chrono>
#include <system_error>

#include "files/atomic_file.hpp"
#include "look/file_choice.hpp"
#include "look/window_fit.hpp"
#include "scope/scope_legend.hpp"
#include "scope/scope_view.hpp"

namespace k42::scope {

namespace {

constexpr int kDefaultWindowIndex = 1;  // 30 s
constexpr int kNoteLength = 60;
// Bounds the names tried for one second: the plain one, then its stem with _2 up to _100.
constexpr int kMaxSameSecondNames = 100;

QString Name(const std::filesystem::path& path) {
    return QString::fromStdString(path.filename().string());
}

QString UnitText(LiveChannel channel) {
    // Indexed by the value of the channel's unit, so the order here must match that enumeration,
    // and a new unit needs its entry at the same place.
    static constexpr std::array<const char*, 5> kUnits{"ms", "bar", "\u00b0C", "V", "rpm"};
    return QString::fromUtf8(kUnits[static_cast<std::size_t>(ChannelInfo(channel).unit)]);
}

}  // namespace

// The parent is given as a function and asked for when a dialog opens, so the platform can be made
// before the window that its dialogs belong to. The sources of configuration and OBD values are
// not assigned here; the code that uses them tests for that first.
ScopePlatform DesktopScopePlatform(const std::filesystem::path& workingDirectory,
                                   std::function<QWidget*()> dialogParent) {
    ScopePlatform platform;
    platform.workingDirectory = workingDirectory;
    platform.now = [] {
        // The steady clock is not moved when the system's time is set, so samples keep their
        // distances. Its start has no meaning, and only differences are used.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    platform.showMessage = [dialogParent](const QString& text, const QString& caption) {
        QMessageBox::warning(dialogParent(), caption, text);
    };
    platform.showInformation = [dialogParent](const QString& text, const QString& caption) {
        QMessageBox::information(dialogParent(), caption, text);
    };
    platform.chooseRecording = [dialogParent](const std::filesystem::path& folder,
                                              const QStringList& filters) {
        return look::ChooseFile(dialogParent(), folder, filters, look::FileChoiceMode::Open);
    };
    platform.choosePicture = [dialogParent](const std::filesystem::path& suggested,
                                            const QStringList& filters) {
        return look::ChooseFile(dialogParent(), suggested, filters, look::FileChoiceMode::Save);
    };
    return platform;
}

DialogScope::DialogScope(ScopePlatform platform, QWidget* parent)
    : QDialog(parent), platform_(std::move(platform)) {
    setObjectName(QStringLiteral("DialogScope"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    // The zero of the live trace's time: Now() counts from here.
    startSeconds_ = platform_.now();
    BuildWindow();
    ApplyTexts();
    // Its first size fits the screen's free area with its frame, whatever the scale.
    const QSize wanted(1120, 640);
    resize(screen() ? wanted.boundedTo(screen()->availableGeometry().size() - look::kFrameAllowance)
                    : wanted);
}

// A window can be destroyed without having been closed or rejected, so an open recording is ended
// here as well.
DialogScope::~DialogScope() {
    writer_.Close();
}

double DialogScope::Now() const {
    return platform_.now() - startSeconds_;
}

void DialogScope::BuildWindow() {
    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    timeWindowLabel_ = new QLabel(this);
    timeWindow_ = new QComboBox(this);
    timeWindow_->setObjectName(QStringLiteral("timeWindow"));
    // The entries start without text, which ApplyTexts fills in by language. The seconds are kept
    // as item data, by which ChosenTimeWindow and SetTimeWindow work whatever the language.
    for (int seconds : kTimeWindows) timeWindow_->addItem(QString(), seconds);
    pause_ = new QPushButton(this);
    pause_->setObjectName(QStringLiteral("pause"));
    pause_->setCheckable(true);
    record_ = new QPushButton(this);
    record_->setObjectName(QStringLiteral("record"));
    record_->setCheckable(true);
    open_ = new QPushButton(this);
    open_->setObjectName(QStringLiteral("open"));
    live_ = new QPushButton(this);
    live_->setObjectName(QStringLiteral("live"));
    export_ = new QPushButton(this);
    export_->setObjectName(QStringLiteral("export"));
    note_ = new QLineEdit(this);
    note_->setObjectName(QStringLiteral("note"));
    note_->setMaxLength(kNoteLength);
    mark_ = new QPushButton(this);
    mark_->setObjectName(QStringLiteral("mark"));
    fit_ = new QPushButton(this);
    fit_->setObjectName(QStringLiteral("fitFromDrives"));
    // In a dialog, Enter presses an auto-default button. Left on, Enter in the note would also set
    // off one of these.
    for (QPushButton* button : {pause_, record_, open_, live_, export_, mark_, fit_})
        button->setAutoDefault(false);
    controls->addWidget(timeWindowLabel_);
    controls->addWidget(timeWindow_);
    controls->addWidget(pause_);
    controls->addWidget(record_);
    controls->addWidget(open_);
    controls->addWidget(live_);
    controls->addWidget(export_);
    controls->addStretch(1);
    layout->addLayout(controls);
    // The note and its button on a row of their own, so the window stays narrow enough for a laptop screen
    // at twice the scale.
    auto* marks = new QHBoxLayout;
    marks->addWidget(note_, 1);
    marks->addWidget(mark_);
    marks->addWidget(fit_);
    layout->addLayout(marks);

    auto* body = new QHBoxLayout;
    view_ = new ScopeView(this);
    // The view is given the trace's address, not a copy: samples appended later are drawn after a
    // plain update(), and the trace must live as long as it is shown.
    view_->SetTrace(&liveTrace_);
    // The view takes the focus, so the mark key works at once and is not typed into the note.
    view_->setFocusPolicy(Qt::StrongFocus);
    body->addWidget(view_, 1);
    // The list of values scrolls where the screen is too low for all fourteen rows.
    auto* channelList = new QWidget(this);
    auto* channels = new QGridLayout(channelList);
    channels->setContentsMargins(0, 0, 0, 0);
    channels->setVerticalSpacing(2);
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) {
        channelBoxes_[i] = new QCheckBox(this);
        channelBoxes_[i]->setObjectName(QStringLiteral("channel%1").arg(i));
        channelBoxes_[i]->setChecked(true);
        channelValues_[i] = new QLabel(this);
        channelValues_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Room for a wide value, so that the column does not change its width as the digits do.
        channelValues_[i]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000.000 ms")));
        channels->addWidget(channelBoxes_[i], static_cast<int>(i), 0);
        channels->addWidget(channelValues_[i], static_cast<int>(i), 1);
        // Connected after the box was checked, so only later changes reach the view.
        connect(channelBoxes_[i], &QCheckBox::toggled, this,
                [this, i](bool on) { view_->SetChannelShown(ChannelAt(i), on); });
    }
    cursorTime_ = new QLabel(this);
    channels->addWidget(cursorTime_, static_cast<int>(kLiveChannelCount), 0, 1, 2);
    // The empty row below the cursor time takes all spare height and keeps the rows above it
    // together at the top.
    channels->setRowStretch(static_cast<int>(kLiveChannelCount) + 1, 1);
    channelScroller_ = new QScrollArea(this);
    auto* channelScroller = channelScroller_;
    channelScroller->setFrameShape(QFrame::NoFrame);
    channelScroller->setWidgetResizable(true);
    channelScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    channelScroller->setWidget(channelList);
    body->addWidget(channelScroller);
    KeepChannelListWhole();
    layout->addLayout(body, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    layout->addWidget(status_);

    timeWindow_->setCurrentIndex(kDefaultWindowIndex);
    view_->SetSpan(kTimeWindows[kDefaultWindowIndex]);
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so
    // SetTimeWindow can set the box without being called again. The clicked signals below are used
    // for the same reason: UpdateButtons and SetPaused check buttons from code.
    connect(timeWindow_, &QComboBox::activated, this,
            [this](int index) { SetTimeWindow(timeWindow_->itemData(index).toInt()); });
    connect(pause_, &QPushButton::clicked, this, [this](bool on) { SetPaused(on); });
    connect(record_, &QPushButton::clicked, this,
            [this](bool on) { on ? StartRecording() : StopRecording(); });
    connect(open_, &QPushButton::clicked, this, [this] {
        const QStringList filters{look::FileFilter(texts_.recordingFiles, QStringLiteral("*.csv")),
                                  look::FileFilter(texts_.allFiles, QStringLiteral("*"))};
        if (const auto file = platform_.chooseRecording(RecordingFolder(), filters)) OpenRecording(*file);
    });
    connect(live_, &QPushButton::clicked, this, &DialogScope::BackToLive);
    connect(export_, &QPushButton::clicked, this, [this] {
        // The suggested name is that of the replayed recording, or the present time when live. The
        // time is written without colons, which Windows does not allow in file names.
        const QString stem =
            replaying()
                ? QString::fromStdString(std::filesystem::path(replayName_.toStdString()).stem().string())
                : QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        if (const auto file =
                platform_.choosePicture(RecordingFolder() / (stem.toStdString() + ".png"),
                                        {look::FileFilter(texts_.pictureFiles, QStringLiteral("*.png"))}))
            ExportPicture(*file);
    });
    connect(mark_, &QPushButton::clicked, this, [this] { SetMark(note_->text()); });
    connect(fit_, &QPushButton::clicked, this, &DialogScope::fitFromDrivesRequested);
    // The note is written: the focus goes back to the curves, so the next M sets a mark again.
    connect(note_, &QLineEdit::returnPressed, this, [this] {
        SetMark(note_->text());
        view_->setFocus();
    });
    connect(view_, &ScopeView::cursorMoved, this, [this] { UpdateValues(); });
    UpdateButtons();
    view_->setFocus();
}

void DialogScope::SetTexts(const ScopeTexts& texts) {
    texts_ = texts;
    ApplyTexts();
}

void DialogScope::ApplyTexts() {
    setWindowTitle(texts_.title);
    timeWindowLabel_->setText(texts_.timeWindow);
    for (int i = 0; i < timeWindow_->count(); ++i) {
        // The box was filled from kTimeWindows in order, so both share one index. From 60 seconds
        // on, the number is divided and any remainder lost: 120 becomes 2 minutes, and so would
        // 150.
        const int seconds = kTimeWindows[static_cast<std::size_t>(i)];
        timeWindow_->setItemText(
            i, seconds < 60 ? WithNumber(texts_.seconds, seconds) : WithNumber(texts_.minutes, seconds / 60));
    }
    open_->setText(texts_.openFile);
    live_->setText(texts_.backToLive);
    export_->setText(texts_.exportPicture);
    mark_->setText(texts_.markButton);
    fit_->setText(texts_.fitFromDrives);
    note_->setPlaceholderText(texts_.noteHint);
    view_->SetFuelNames(texts_.petrolBand, texts_.gasBand);
    UpdateButtons();
    ShowStatus();
}

void DialogScope::SetChannel(LiveChannel channel, const QString& caption, const QColor& colour) {
    const auto i = static_cast<std::size_t>(channel);
    // Captions may end in a colon, plain or full-width; both are cut, together with repeated ones,
    // because the name stands alone in the list and in an exported picture's legend.
    QString name = caption.trimmed();
    while (name.endsWith(QChar(0xFF1A)) || name.endsWith(QLatin1Char(':'))) name.chop(1);
    channelBoxes_[i]->setText(name);
    // The colour is kept in the check box's palette, where ExportPicture reads it back for the
    // legend; the view gets the same colour below.
    QPalette palette = channelBoxes_[i]->palette();
    palette.setColor(QPalette::WindowText, colour);
    channelBoxes_[i]->setPalette(palette);
    channelValues_[i]->setPalette(palette);
    view_->SetChannelColour(channel, colour);
    KeepChannelListWhole();
}

// The list scrolls up and down only: it is as wide as its longest name and value, with room for the bar.
void DialogScope::KeepChannelListWhole() {
    channelScroller_->setMinimumWidth(channelScroller_->widget()->sizeHint().width() +
                                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

void DialogScope::AddLiveData(const LiveData& live) {
    // Sample times never step back within the trace: a clock reading below the last sample's time
    // is raised to it.
    const double seconds = std::max(Now(), liveTrace_.lastSeconds());
    liveTrace_.Append({seconds, live});
    // Dropped ten minutes at a time, not at every reply.
    if (seconds - liveTrace_.firstSeconds() > kLiveHistorySeconds + 600)
        liveTrace_.DropBefore(seconds - kLiveHistorySeconds);
    std::vector<TraceMark> userMarks;
    // A mark waits for the next sample and takes its time, so that it belongs to a row of the
    // recording. The live trace gets a copy in its own time; the other goes to the file.
    if (pendingNote_) {
        TraceMark mark{seconds, MarkKind::User, std::move(*pendingNote_)};
        pendingNote_.reset();
        liveTrace_.AddMark(mark);
        userMarks.push_back(std::move(mark));
    }
    if (writer_.open()) {
        // The trace counts from the window's start, the file from the recording's. A mark at 125 s
        // in a recording begun at 100 s is written as 25 s.
        for (TraceMark& mark : userMarks) mark.seconds -= recordingStart_;
        const auto configuration = platform_.configurationInEffect ? platform_.configurationInEffect()
                                                                   : std::optional<RecordedConfiguration>();
        const auto obd = platform_.obdValues ? platform_.obdValues() : std::optional<RecordedObd>();
        // Holds pointers into the two locals above, so it must not outlive them. A source that is
        // not set and one with nothing to give both end as null.
        const RowExtras extras{obd ? &*obd : nullptr, configuration ? &*configuration : nullptr};
        if (!writer_.WriteSample(seconds - recordingStart_, live, userMarks, extras)) {
            // The name is taken before the writer is closed. The recording is stopped before the
            // message is shown, because a message box runs its own event loop: replies arriving
            // meanwhile would otherwise fail to be written again and open further boxes.
            const QString file = QString::fromStdString(writer_.path().string());
            StopRecording();
            platform_.showMessage(WithFileName(texts_.writeFailed, file), texts_.title);
        }
    }
    // During a replay the screen shows the other trace, so a live sample changes nothing there but
    // the status line below.
    if (!replaying()) {
        view_->update();
        UpdateValues();
    }
    ShowStatus();
}

std::filesystem::path DialogScope::RecordingFolder() const {
    return platform_.workingDirectory / recording::kFolder;
}

void DialogScope::StartRecording() {
    if (writer_.open()) return;
    std::error_code error;
    // A failure here is not reported by itself; it shows when the file cannot be created below.
    std::filesystem::create_directories(RecordingFolder(), error);
    // The clock is read once for both the file name and the start time in the file, so the two
    // agree even when a second passes between them.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    const std::string name =
        RecordingFileName(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
    const std::string started = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    std::filesystem::path path = RecordingFolder() / name;
    bool created = false;
    // A second recording in the same second gets a number; an existing file is never replaced.
    for (int n = 1; n <= kMaxSameSecondNames && !created; ++n) {
        if (n > 1)
            path = RecordingFolder() /
                   (std::filesystem::path(name).stem().string() + "_" + std::to_string(n) + ".csv");
        // A name that is taken leads to the next number, and so does a failed Create. When no name
        // works, path holds the last one tried, which the message then names.
        if (std::filesystem::exists(path, error)) continue;
        const auto configuration = platform_.configurationInEffect ? platform_.configurationInEffect()
                                                                   : std::optional<RecordedConfiguration>();
        created = writer_.Create(path, started, configuration ? &*configuration : nullptr);
    }
    // The zero of the times in the file; AddLiveData subtracts it from each sample and mark.
    recordingStart_ = Now();
    if (created) recordingsMade_.push_back(path);
    if (!created) {
        writer_.Close();
        platform_.showMessage(WithFileName(texts_.createFailed, QString::fromStdString(path.string())),
                              texts_.title);
    }
    // The click has already checked the record button. After a failure no writer is open, and this
    // unchecks it.
    UpdateButtons();
    ShowStatus();
}

// Also called with no recording open, when the window closes or is rejected, so closing a closed
// writer has to stay harmless.
void DialogScope::StopRecording() {
    writer_.Close();
    UpdateButtons();
    ShowStatus();
}

// Only stores the note; the next AddLiveData makes the mark. A second note before then replaces
// the first, and an empty one still sets a mark. During a replay it does nothing, and the text
// stays in the field.
void DialogScope::SetMark(const QString& note) {
    if (replaying()) return;
    // Cut again here, since the field's own limit does not bind a caller that passes its text
    // directly.
    pendingNote_ = note.trimmed().left(kNoteLength).toStdString();
    note_->clear();
}

int DialogScope::ChosenTimeWindow() const {
    return timeWindow_->currentData().toInt();
}

// During a replay only the button's state changes, which BackToLive applies later. Resuming
// returns the view to the chosen window, whatever span it had while paused.
void DialogScope::SetPaused(bool paused) {
    pause_->setChecked(paused);
    if (!replaying()) {
        if (!paused) view_->SetSpan(ChosenTimeWindow());
        view_->SetFollowing(!paused);
    }
    UpdateButtons();
}

bool DialogScope::paused() const {
    return pause_->isChecked();
}

// A span that is not in the box still goes to the view, but the box keeps its old choice. The next
// resume, opened recording or return to live goes back to that choice.
void DialogScope::SetTimeWindow(int seconds) {
    const int index = timeWindow_->findData(seconds);
    if (index >= 0) timeWindow_->setCurrentIndex(index);
    view_->SetSpan(seconds);
}

// The file is read and judged before any member changes, so a refused one leaves the present
// display, live or replayed, as it was. An open recording is not affected either way.
bool DialogScope::OpenRecording(const std::filesystem::path& path) {
    RecordingRead read = ReadRecording(path);
    const QString name = Name(path);
    QString problem;
    switch (read.problem) {
        case RecordingProblem::None:
            break;
        case RecordingProblem::FileError:
            problem = WithFileName(texts_.unreadable, name);
            break;
        case RecordingProblem::NotARecording:
            problem = WithFileName(texts_.notARecording, name);
            break;
        case RecordingProblem::NewerVersion:
            problem = WithFileName(texts_.newerRecording, name);
            break;
        case RecordingProblem::BadRow:
        case RecordingProblem::BadHeader:
            // Faults in the header and in a row share one text, which names the line instead of
            // the file.
            problem = WithNumber(texts_.badRow, static_cast<long long>(read.badLine));
            break;
    }
    if (!problem.isEmpty()) {
        platform_.showMessage(problem, texts_.title);
        return false;
    }
    replayTrace_ = std::move(read.trace);
    replayName_ = name;
    replayLastRowCut_ = read.lastRowCut;
    view_->SetTrace(&*replayTrace_);
    view_->SetFollowing(false);
    view_->SetSpan(ChosenTimeWindow());
    // Starts at the beginning of the recording: with a first sample at 0 s and a span of 30 s, the
    // view is asked to show up to 30 s. The span must be set before it is read here.
    view_->ShowUntil(replayTrace_->firstSeconds() + view_->span());
    UpdateValues();
    UpdateButtons();
    ShowStatus();
    return true;
}

// The live trace went on growing during the replay, so the curves return without a gap. The pause
// button decides whether the view follows new samples again.
void DialogScope::BackToLive() {
    replayTrace_.reset();
    view_->SetTrace(&liveTrace_);
    view_->SetSpan(ChosenTimeWindow());
    view_->SetFollowing(!paused());
    UpdateValues();
    UpdateButtons();
    ShowStatus();
}

bool DialogScope::ExportPicture(const std::filesystem::path& chosen) {
    std::filesystem::path path = chosen;
    // The ending is added, not exchanged, so that a dot in the name survives: "drive.v2" becomes
    // "drive.v2.png". Only the two spellings tested count, so "a.Png" becomes "a.Png.png".
    if (path.extension() != ".png" && path.extension() != ".PNG") path += ".png";
    std::vector<LegendEntry> legend;
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) {
        const LiveChannel channel = ChannelAt(i);
        // Hidden channels have no curve in the picture and so get no legend entry.
        if (!view_->ChannelShown(channel)) continue;
        legend.push_back({channelBoxes_[i]->text(), channelBoxes_[i]->palette().color(QPalette::WindowText),
                          UnitText(channel)});
    }
    const QString span = QStringLiteral("%1 s \u2013 %2 s (%3 s)")
                             .arg(view_->viewFrom(), 0, 'f', 1)
                             .arg(view_->viewTo(), 0, 'f', 1)
                             .arg(view_->span(), 0, 'f', 1);
    const QString file = QString::fromStdString(path.string());
    // Into memory first, then written whole like every file the programs write.
    QByteArray png;
    QBuffer buffer(&png);
    // The steps run in order and stop at the first that fails, so a picture that cannot be encoded
    // leaves the target file untouched. All failures end in the one message below.
    if (buffer.open(QIODevice::WriteOnly) &&
        WithLegend(view_->grab(), legend, WithFileName(texts_.legendSpan, span)).save(&buffer, "PNG") &&
        WriteFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                            static_cast<std::size_t>(png.size())))) {
        platform_.showInformation(WithFileName(texts_.exportSaved, file), texts_.title);
        return true;
    }
    platform_.showMessage(WithFileName(texts_.exportFailed, QString::fromStdString(path.string())),
                          texts_.title);
    return false;
}

QString DialogScope::channelValueText(LiveChannel channel) const {
    return channelValues_[static_cast<std::size_t>(channel)]->text();
}

QString DialogScope::statusText() const {
    return status_->text();
}

void DialogScope::UpdateValues() {
    const LiveTrace& trace = replaying() ? *replayTrace_ : liveTrace_;
    const auto cursor = view_->cursor();
    // The cursor picks the sample nearest to it; without a cursor the newest one is shown, and
    // with an empty trace none. No sample clears every value, whereas a sample that lacks one
    // channel shows "--" for it.
    const LiveSample* sample =
        cursor ? trace.Nearest(*cursor) : (trace.empty() ? nullptr : &trace.samples().back());
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) {
        const LiveChannel channel = ChannelAt(i);
        if (!sample) {
            channelValues_[i]->clear();
            continue;
        }
        const DisplayValue value = ToDisplayUnit(sample->live, channel);
        channelValues_[i]->setText(value ? QString::fromStdString(FormatDisplayValue(channel, value)) +
                                               QLatin1Char(' ') + UnitText(channel)
                                         : QStringLiteral("--"));
    }
    cursorTime_->setText(
        sample ? QStringLiteral("t = %1 s   %2")
                     .arg(sample->seconds, 0, 'f', 1)
                     .arg(sample->live.statusBits & kGasModeBit ? texts_.gasBand : texts_.petrolBand)
               : QString());
}

// Labels, checks and enabling are all read from the present state, so this may be called at any
// time and repeated freely. The record button follows the writer, not the click, and stays enabled
// during a replay because live samples are still recorded then.
void DialogScope::UpdateButtons() {
    pause_->setText(pause_->isChecked() ? texts_.resume : texts_.pause);
    pause_->setEnabled(!replaying());
    record_->setChecked(writer_.open());
    record_->setText(writer_.open() ? texts_.recordStop : texts_.recordStart);
    live_->setEnabled(replaying());
    mark_->setEnabled(!replaying());
    note_->setEnabled(!replaying());
}

// Both parts can stand side by side, since a recording runs on under a replay. AddLiveData calls
// this for each sample, which keeps the row count current.
void DialogScope::ShowStatus() {
    QStringList parts;
    if (writer_.open())
        parts << WithFileName(texts_.recordingTo, QString::fromStdString(writer_.path().string())) +
                     QStringLiteral(" (%1)").arg(writer_.rows());
    if (replaying())
        parts << WithFileName(texts_.replaying, replayName_) +
                     (replayLastRowCut_ ? texts_.lastRowCut : QString());
    status_->setText(parts.join(QStringLiteral("    ")));
}

void DialogScope::keyPressEvent(QKeyEvent* event) {
    // While the note has the focus an M is a letter of its text. Elsewhere the key takes whatever
    // note is already written, as the mark button does.
    if (event->key() == Qt::Key_M && event->modifiers() == Qt::NoModifier && !note_->hasFocus()) {
        SetMark(note_->text());
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogScope::closeEvent(QCloseEvent* event) {
    StopRecording();
    QDialog::closeEvent(event);
}

// Escape rejects a dialog without sending a close event, so the recording has to be stopped on
// this path too.
void DialogScope::reject() {
    StopRecording();
    QDialog::reject();
}

void DialogScope::dragEnterEvent(QDragEnterEvent* event) {
    const auto urls = event->mimeData()->urls();
    // Only the first dropped item counts. Any local file is accepted, whatever its ending; whether
    // it is a recording is found out on reading it after the drop.
    if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void DialogScope::dropEvent(QDropEvent* event) {
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    OpenRecording(std::filesystem::path(urls.front().toLocalFile().toStdString()));
}

}  // namespace k42::scope
