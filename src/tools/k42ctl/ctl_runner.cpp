/*
 * Carries out one k42ctl command from start to exit code. Run does what needs no ECU first
 * (comparing two files, reading the file to load), then opens the named port or starts a search
 * thread, and enters the Qt event loop. From there the link timers drive AfterTick, which moves
 * stage_ on from searching and connecting through reading to working and then calls StartCommand.
 * Live data, password questions and the end of a download arrive through the callbacks set in
 * WireView. Whatever ends the run inside the loop goes through Finish, where the first outcome
 * wins and sets the exit code.
 */
#include "ctl_runner.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <iostream>

#include "ctl_files.hpp"
#include "ctl_report.hpp"
#include "files/config_backup.hpp"
#include "files/config_file.hpp"
#include "files/installer_code.hpp"
#include "files/live_recording.hpp"
#include "files/settings_files.hpp"
#include "link/config_load.hpp"
#include "link/port_search.hpp"
#include "model/config_compare.hpp"
#include "platform/installer_code_settings.hpp"
#include "platform/port_holder.hpp"
#include "platform/serial_port_list.hpp"

namespace k42::ctl {

namespace {

// A relative path, so the file is looked for in the working directory, as are Config.ini and the
// backups.
const std::filesystem::path kDevDat = "Dev.dat";

// Where a locked ECU's code is best given: a command line can be read by every local user.
constexpr const char* kPasswordHint =
    "give its code in a password file (--password-file FILE, the code on its first line) or in the "
    "environment "
    "variable K42_PASSWORD";

}  // namespace

CtlRunner::CtlRunner(CtlOptions options)
    : options_(std::move(options)),
      view_(messages_),
      session_(line_, clock_, view_, std::filesystem::current_path()),
      timers_(session_, line_) {
    // The callbacks have to be in place before Run starts the timers or the search thread, as both
    // lead to calls on view_.
    WireView();
    connect(&timers_, &platform::LinkTimers::ticked, this, &CtlRunner::AfterTick);
    timeout_.setSingleShot(true);
    // The one timer covers the whole run, search and connecting included. For an open recording
    // its end is a success; in every other case it is a failure, and the message names the stage
    // reached.
    connect(&timeout_, &QTimer::timeout, this, [this] {
        // A recording runs for the time it was given.
        if (options_.recordFile && recording_.open())
            return Finish(
                kDone, std::to_string(recording_.rows()) + " rows recorded in " + recording_.path().string());
        Finish(kFailed, std::string("timed out while ") + StageText());
    });
}

// The search thread works on session_ and view_ by reference, so it has to end before these
// members are destroyed. QThread::create leaves the thread object to its caller, hence the delete.
CtlRunner::~CtlRunner() {
    if (searchThread_) {
        session_.flags().Set(LinkFlag::SearchIdle);  // the search stops after the port it is probing
        searchThread_->wait();
        delete searchThread_;
    }
}

void CtlRunner::WireView() {
    view_.onNotice = [this](const LinkNotice& notice) {
        // Other kinds of notice do not end the run.
        if (notice.kind == LinkNotice::Kind::NoEcu)
            Finish(kNoEcu,
                   options_.port ? "no ECU answers on " + *options_.port : "no ECU found on any port");
    };
    view_.onPassword = [this] { return AnswerPassword(); };
    view_.onShowRecordA = [this] { session_.SettleShownRecordA(); };
    view_.onShowRecordD = [this] { session_.SettleShownRecordD(); };
    // Only load and restore change the ECU; every other command reads and leaves it as it was.
    session_.SetReadOnly(!WritesToEcu(options_.command));
    // Without --password the installer code stored on this PC is offered as the configurator offers it (the
    // probe only reports the lock).
    if (!options_.password && options_.command != CtlCommand::Probe) {
        // An unusable settings file only costs a warning here; the run goes on and may still
        // succeed with an ECU that is not locked.
        if (!platform::InstallerCodeSettings::Usable())
            std::cerr << "k42ctl: warning: " << platform::InstallerCodeSettings::FileName().toStdString()
                      << " is not a regular file of at most "
                      << platform::InstallerCodeSettings::kMaxFileBytes << " bytes: no installer code is used"
                      << std::endl;
        session_.SetInstallerCode(
            SelectInstallerCodeMode(platform::InstallerCodeSettings().Read(),
                                    ReadFactoryCode(std::filesystem::current_path() / "Config.ini")));
    }
    view_.onLiveData = [this](const LiveData& live) {
        // Data may arrive before the header is printed, or after Finish while the event loop is
        // still winding down; both are dropped, so the output holds no row ahead of its header and
        // none beyond the count.
        if (stage_ != Stage::Working || options_.command != CtlCommand::Live || finished_) return;
        if (options_.recordFile) return RecordLiveData(live);
        if (options_.displayUnits) {
            // Display rows count seconds from the first row: if that came at 4200 ms, a row at
            // 4450 ms gets 0.25. The raw rows below keep the milliseconds since Run started the
            // clock.
            if (!firstLiveMs_) firstLiveMs_ = elapsed_.elapsed();
            std::cout << RecordingRow(static_cast<double>(elapsed_.elapsed() - *firstLiveMs_) / 1000.0, live,
                                      {})
                      << std::endl;
        } else {
            std::cout << LiveCsvRow(elapsed_.elapsed(), live) << std::endl;
        }
        // Counted before the comparison, so a liveCount of 10 ends the run right after the tenth
        // row.
        if (++liveRows_ >= options_.liveCount) Finish(kDone);
    };
    // Load and restore end here, not in StartCommand, which only starts the download. Outcomes
    // other than Loaded and LinkLost fall through to the list of differing fields, so that the
    // user sees what the ECU did not take.
    view_.onDownloadEnded = [this](DownloadOutcome outcome, std::uint8_t refusedCode) {
        if (outcome == DownloadOutcome::Loaded)
            return Finish(kDone, "the ECU holds the file (" + std::to_string(writesSent_) + " writes)");
        if (outcome == DownloadOutcome::LinkLost)
            return Finish(kFailed, "link to the ECU lost during the download");
        if (outcome == DownloadOutcome::FieldRefused) {
            char text[80];
            std::snprintf(text, sizeof text, "the ECU keeps refusing write 0x%02X", refusedCode);
            std::cerr << "k42ctl: " << text << std::endl;
        }
        // Against the working values the download ended with: they hold the file, apart from what the ECU
        // settles itself (the level voltages it picks for a new sensor type).
        for (const auto& line : DownloadDifferences(session_.workImage(), session_.ecuImage()))
            std::cerr << "k42ctl: differs: " << line << std::endl;
        Finish(kFailed);
    };
    // The search thread's requests run on this thread, which owns Dev.dat and the event loop.
    view_.onRememberPort = [this](const std::string& port) {
        // The blocking connection makes the search thread wait until the lambda has run in the
        // event loop. Called from the loop's own thread it would wait for itself for ever, so this
        // callback must come from another thread.
        QMetaObject::invokeMethod(
            this,
            [port] {
                // The file is read again right before it is written, so that just the port changes
                // in it. A failed write is no reason to end the run, since the port found is still
                // usable.
                DevDat dat = DevDat::Read(kDevDat);
                dat.lastEcuPort = port;
                if (const FileWriteResult written = dat.Write(kDevDat); !written)
                    std::cerr << "k42ctl: warning: the port found is not remembered: " << written.error
                              << std::endl;
            },
            Qt::BlockingQueuedConnection);
    };
    view_.onBootloader = [this](const std::string& port) {
        // Handed over to the event loop's thread because Finish changes finished_, which AfterTick
        // and the other callbacks read there without a lock.
        QMetaObject::invokeMethod(
            this,
            [this, port] {
                Finish(kNoEcu, "the ECU's bootloader answers on " + port +
                                   ": its firmware must be flashed with Reflasher");
            },
            Qt::BlockingQueuedConnection);
    };
}

// Returns the exit code of the process. The early returns below come before the event loop starts,
// where Finish and its QCoreApplication::exit would have no loop to end.
int CtlRunner::Run() {
    const std::filesystem::path here = std::filesystem::current_path();
    if (options_.command == CtlCommand::Diff && options_.otherFile)
        return DiffFiles(options_.file, *options_.otherFile, messages_, std::cout, std::cerr);
    if (options_.command == CtlCommand::Restore) {
        const auto latest = LatestBackup(here);
        if (!latest)
            return std::cerr << "k42ctl: no backup in " << BackupFolder(here).string() << std::endl,
                   kFileError;
        // From here on a restore is a load of the newest backup: the shared code below reads
        // options_.file for both.
        options_.file = latest->string();
        const BackupSummary summary = SummarizeBackup(*latest);
        std::cerr << "k42ctl: restoring the backup written on " << summary.written << " (ECU firmware "
                  << (summary.firmware.empty() ? "unknown" : summary.firmware) << "): " << latest->string()
                  << std::endl;
    }
    if (options_.command == CtlCommand::Load || options_.command == CtlCommand::Restore ||
        options_.command == CtlCommand::Diff) {
        // A backup was saved from this ECU, whatever its minor version; a compare only reads.
        const bool anyMinor = options_.force || options_.command != CtlCommand::Load;
        // Read before a port is opened, so a missing or unsuitable file ends the run without any
        // contact with the ECU.
        const CtlConfigFile file = ReadCtlConfigFile(options_.file, anyMinor, messages_);
        // The comma operator prints the message first and then yields the exit code as the value
        // returned.
        if (file.exitCode != 0) return std::cerr << "k42ctl: " << file.error << std::endl, file.exitCode;
        // StartCommand dereferences fileBlocks_ for load, restore and diff against the ECU, the
        // same commands that fill it here. A new command that uses it has to be added to the
        // condition above.
        fileBlocks_ = file.blocks;
    }

    elapsed_.start();
    // QTimer takes milliseconds: the default of 60 seconds becomes 60000.
    timeout_.start(options_.timeoutSeconds * 1000);
    if (options_.port) {
        // No search thread runs for a named port, so the search is marked idle by hand. AfterTick
        // also needs this flag to tell that the port could not be opened.
        session_.flags().Set(LinkFlag::SearchIdle);
        session_.RequestPortOpen(*options_.port);
    } else {
        StartSearch();
    }
    timers_.Start();
    const int code = QCoreApplication::exec();
    // The ticks stop before the port is closed, so none of them works on a session that is being
    // shut down.
    timers_.Stop();
    session_.CloseEcuPort();
    return code;
}

void CtlRunner::StartSearch() {
    stage_ = Stage::Searching;
    // The candidates are settled on this thread and copied into the lambda: the last port that
    // answered, as read from Dev.dat, and the ports present now. The thread has its own line
    // factory and clock but shares session_ and view_.
    const auto candidates =
        SearchCandidates(DevDat::Read(kDevDat).lastEcuPort, platform::EnumerateSerialPorts());
    searchThread_ = QThread::create([this, candidates] {
        platform::DeviceSerialLineFactory lines;
        SystemClock clock;
        RunEcuSearch(candidates, lines, clock, session_, view_);
    });
    searchThread_->start();
}

// Runs after each tick of the link and looks at the state it left. The order of the checks
// matters: refusals and failures to open are tested before progress, and a lost link before
// StartCommand, so that no command starts on a dead link.
void CtlRunner::AfterTick() {
    if (finished_) return;
    const bool connected = session_.flags().Test(LinkFlag::Connected);
    // During a search the session's port being open means that the search has found the ECU.
    if (stage_ == Stage::Searching && session_.port().portOpen()) stage_ = Stage::Connecting;
    // A newer ECU has its port closed by the link: that is a refusal, not a port that cannot be opened.
    if (session_.firmware().major > 3) return Finish(kRefused, "the ECU's firmware is newer than 3.x");
    // All four signs are needed: a port that is merely closed may not have been tried yet, and
    // currentPort is filled once one has been requested.
    if (stage_ == Stage::Connecting && options_.port && !session_.port().portOpen() &&
        session_.flags().Test(LinkFlag::SearchIdle) && !session_.currentPort().empty())
        return Finish(kNoEcu, "cannot open " + *options_.port + OpenFailureReason());

    // The link states are compared by their order, so any state from kReadRecordA on counts as
    // identified, apart from kHeld. A state added to the list has to respect that order.
    if (stage_ == Stage::Connecting && session_.linkState() >= link_state::kReadRecordA &&
        session_.linkState() != link_state::kHeld) {
        if (session_.oldFirmware() || FirmwareTooOld(session_.firmware()))
            std::cerr << "k42ctl: warning: old ECU firmware " << int(session_.firmware().major) << "."
                      << int(session_.firmware().minor) << session_.firmware().letter << std::endl;
        // A probe ends before the sections are read. Reaching this point means the ECU let the
        // link go on, hence locked is false; a locked one is reported by AnswerPassword.
        if (options_.command == CtlCommand::Probe)
            return (std::cout << ProbeJson(session_.currentPort(), session_.firmware(), session_.hardware(),
                                           false)
                              << std::endl,
                    Finish(kDone));
        stage_ = Stage::Reading;
    }
    // Only a change from connected to not connected is a loss; a link that has not come up yet is
    // left to the timeout. The comparison relies on the stages being declared in the order they
    // are passed through.
    if (stage_ >= Stage::Reading && wasConnected_ && !connected)
        return Finish(kFailed, "link to the ECU lost");
    wasConnected_ = connected;

    // StartCommand sets stage_ to Working at once, so later ticks do not start the command a
    // second time.
    if (stage_ == Stage::Reading && session_.synchronised()) StartCommand();
    if (stage_ == Stage::Working &&
        (options_.command == CtlCommand::Load || options_.command == CtlCommand::Restore))
        ReportWrites();
}

// The link replaces out-of-range values as it takes them, as the configurator does; the file holds the
// replacements, while the ECU keeps what it holds until a configuration is loaded into it.
void CtlRunner::ReportCorrections() {
    const ConfigDifferences corrected = CompareConfigurations(session_.ecuImage(), session_.workImage());
    for (const std::string& line : DifferenceLines(corrected))
        std::cerr << "k42ctl: corrected: " << line << std::endl;
    // Parameters and map cells are counted together: 3 parameters and 2 cells give 5 fields. With
    // a count of 0 nothing is printed.
    const std::size_t count = corrected.parameters.size() + corrected.cells.size();
    if (count > 0)
        std::cerr << "k42ctl: " << count
                  << " out-of-range fields corrected in the file; the ECU was not changed" << std::endl;
}

void CtlRunner::StartCommand() {
    stage_ = Stage::Working;
    const EcuSections& ecu = session_.ecuImage();
    switch (options_.command) {
        case CtlCommand::Dump:
            std::cout << DumpJson(session_.currentPort(), session_.firmware(), session_.hardware(), ecu)
                      << std::endl;
            return Finish(kDone);
        case CtlCommand::Save: {
            const FirmwareVersion& fw = session_.firmware();
            // The file gets the working image, with the link's corrections in it, whereas a dump
            // prints the ECU image. ReportCorrections follows only once the file is written, as
            // its text speaks of the file.
            const auto file = EncodeConfigFile({fw.major, fw.minor, fw.letter}, session_.workImage());
            if (const FileWriteResult written = WriteFileBytes(options_.file, file); !written)
                return Finish(kFileError, written.error);
            ReportCorrections();
            return Finish(kDone);
        }
        case CtlCommand::Load:
        case CtlCommand::Restore: {
            // What the ECU holds is kept before anything of the file reaches it; without that, nothing is
            // sent.
            const ConfigLoadResult load =
                BackUpAndLoad(session_, std::filesystem::current_path(), *fileBlocks_);
            if (load.start == ConfigLoadStart::BackupFailed)
                return Finish(kFileError,
                              "nothing loaded: the backup of the ECU's configuration was not written: " +
                                  load.backup.error);
            std::cerr << "k42ctl: the ECU's configuration is kept in " << load.backup.path.string()
                      << std::endl;
            std::cerr << "k42ctl: loading " << options_.file << std::endl;
            // No Finish here: the download runs on with the ticks, and onDownloadEnded ends the
            // command.
            return;
        }
        case CtlCommand::Diff:
            // The result of the comparison is itself the exit code.
            return Finish(PrintDifferences(ecu, *fileBlocks_, std::cout));
        case CtlCommand::Live:
            if (options_.recordFile) return StartRecording();
            // The header has to match the rows that onLiveData prints, so both choose by
            // displayUnits.
            std::cout << (options_.displayUnits ? RecordingHeader() : std::string(kLiveCsvHeader))
                      << std::endl;
            return;
        // Not reached in practice, since AfterTick finishes a probe before it sets Stage::Reading;
        // the case keeps the switch complete.
        case CtlCommand::Probe:
            return;
    }
}

// What the ECU holds, as a configuration file keeps it; the link has read all of it before live data flow.
std::optional<RecordedConfiguration> CtlRunner::ConfigurationInEffect() const {
    if (!session_.synchronised()) return std::nullopt;
    const FirmwareVersion& fw = session_.firmware();
    const std::vector<std::uint8_t> bytes =
        EncodeConfigFile({fw.major, fw.minor, fw.letter}, session_.ecuImage());
    RecordedConfiguration configuration{};
    // The recorded configuration has a fixed size. Encoded bytes of another length are treated as
    // no configuration, as copying them would overrun the array or leave part of it unfilled.
    if (bytes.size() != configuration.size()) return std::nullopt;
    std::copy(bytes.begin(), bytes.end(), configuration.begin());
    return configuration;
}

void CtlRunner::StartRecording() {
    const QDateTime now = QDateTime::currentDateTime();
    const auto configuration = ConfigurationInEffect();
    if (!recording_.Create(*options_.recordFile,
                           now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(),
                           configuration ? &*configuration : nullptr))
        return Finish(kFileError,
                      "cannot create " + *options_.recordFile + " (an existing file is never replaced)");
    std::cerr << "k42ctl: recording into " << *options_.recordFile << std::endl;
    // Started only after the file exists, so a recording that cannot be created leaves the adapter
    // alone.
    if (options_.obdPort) obdPoller_.Start(*options_.obdPort);
}

void CtlRunner::RecordLiveData(const LiveData& live) {
    if (!firstLiveMs_) firstLiveMs_ = elapsed_.elapsed();
    // Taken anew for each row, so a row carries the configuration held at its own time.
    const auto configuration = ConfigurationInEffect();
    const double seconds = static_cast<double>(elapsed_.elapsed() - *firstLiveMs_) / 1000.0;
    const auto obd = options_.obdPort ? obdPoller_.Recordable() : std::nullopt;
    // Trouble with the adapter is a warning only; the ECU's rows go on without its values.
    if (const auto problem = obdPoller_.TakeProblem())
        std::cerr << "k42ctl: warning: " << *problem << std::endl;
    // extras points into the two locals above, so it is good for this call only.
    const RowExtras extras{obd ? &*obd : nullptr, configuration ? &*configuration : nullptr};
    if (!recording_.WriteSample(seconds, live, {}, extras))
        return Finish(kFileError,
                      "the recording could not be written on (a full disk?); the rows before are kept in " +
                          *options_.recordFile);
    // Without --count the default of 10 must not cut a recording short; it then runs until the
    // timeout, which ends it as done.
    if (options_.liveCountGiven && static_cast<int>(recording_.rows()) >= options_.liveCount)
        Finish(kDone, std::to_string(recording_.rows()) + " rows recorded in " + *options_.recordFile);
}

void CtlRunner::ReportWrites() {
    // ReadBackDue stays set while a write waits to be read back, possibly over several ticks.
    // Comparing with the flag of the tick before counts and prints such a write once.
    const bool inFlight = session_.flags().Test(LinkFlag::ReadBackDue);
    if (inFlight && !writeInFlight_) {
        ++writesSent_;
        std::cerr << "k42ctl: write";
        for (std::uint8_t b : session_.pendingWrite().bytes()) {
            // Room for a space, two digits and the closing null: byte 10 gives " 0A".
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", b);
            std::cerr << hex;
        }
        std::cerr << std::endl;
    }
    writeInFlight_ = inFlight;
}

// A locked ECU: the probe only reports it; other commands make one unlock attempt per run, with the code
// given or else the installer code stored on this PC (which the link has offered before it asks). Whenever
// the run ends here the port is closed first, so that the link sends no attempt with the empty code.
std::array<std::uint8_t, 4> CtlRunner::AnswerPassword() {
    std::array<std::uint8_t, 4> code{};
    const auto end = [this](int exitCode, const std::string& message) {
        session_.CloseEcuPort();
        Finish(exitCode, message);
    };
    if (options_.command == CtlCommand::Probe) {
        std::cout << ProbeJson(session_.currentPort(), session_.firmware(), session_.hardware(), true)
                  << std::endl;
        end(kDone, {});
    } else if (!options_.password) {
        // The flag tells whether the stored installer code was already tried, so the user learns
        // whether a code was refused or none was there to send.
        end(kRefused,
            session_.flags().Test(LinkFlag::StoredCodeSent)
                ? std::string("the ECU refused the installer code stored on this PC; ") + kPasswordHint
                : std::string("the ECU is locked by a password; ") + kPasswordHint);
    } else if (++passwordQuestions_ > 1) {
        // A second question in the same run means the code given at the first was not accepted.
        // Stopping here keeps it to one attempt.
        end(kRefused, std::string("the ECU refused the password; ") + kPasswordHint);
    } else {
        // CtlOptions allows at most four characters, which keeps i inside code. A shorter password
        // leaves the remaining bytes at zero: "AB" gives 0x41 0x42 0 0.
        for (std::size_t i = 0; i < options_.password->size(); ++i)
            code[i] = static_cast<std::uint8_t>((*options_.password)[i]);
    }
    return code;
}

// The first call decides message and exit code; later ones do nothing. exit only asks the event
// loop to stop and then returns, so callers have to return themselves.
void CtlRunner::Finish(int code, const std::string& message) {
    if (finished_) return;
    finished_ = true;
    if (!message.empty()) std::cerr << "k42ctl: " << message << std::endl;
    QCoreApplication::exit(code);
}

// Why the port named did not open, where that is known: no rights, or another program holds it.
std::string CtlRunner::OpenFailureReason() const {
    // The text is appended to "cannot open" and the port name, hence the leading colon; it is
    // empty when no reason is known. It needs options_.port to be set, which its caller has
    // tested.
    if (!session_.portProblem().empty()) return std::string(": no permission; ") + kNoAccessHint;
    if (!line_.OpenFoundInUse()) return {};
    return ": the port is " +
           platform::InUseText(platform::FindPortHolder(platform::DevicePathOfPort(*options_.port))) +
           "; close that program first";
}

// Completes "timed out while ...". In the Working stage the command decides the words, so the
// switch breaks out to the one below.
const char* CtlRunner::StageText() const {
    switch (stage_) {
        case Stage::Searching:
            return "searching for the ECU";
        case Stage::Connecting:
            return "waiting for the ECU to identify itself";
        case Stage::Reading:
            return "reading the ECU's sections";
        case Stage::Working:
            break;
    }
    switch (options_.command) {
        case CtlCommand::Load:
        case CtlCommand::Restore:
            return "writing the configuration";
        case CtlCommand::Live:
            return "reading live data";
        default:
            return "working";
    }
}

}  // namespace k42::ctl
