#pragma once

// The real programs as the end-to-end tests start them: a run of a program to its end, the simulators on
// their pseudo-terminals with their state dumped on request, and a virtual display with xdotool on it.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/build_paths.hpp"

namespace k42::test {

// Checks the condition every 100 ms until it holds or the time is up; whether it held.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

inline QString BuiltProgram(const char* name) {
    return QString::fromStdString((BuildDir() / "bin" / name).string());
}

// How a program run ended: its exit code (-1 when it did not start, crashed or was stopped at the time
// limit) and what it wrote.
struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a built program in a folder until it ends; stopped after the limit.
inline ProgramRun RunBuiltProgram(
    const char* name, const QStringList& arguments, const std::filesystem::path& folder,
    std::chrono::milliseconds limit,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(folder.string()));
    program.start(BuiltProgram(name), arguments);
    ProgramRun run;
    if (!program.waitForStarted(10'000)) return run;
    if (!program.waitForFinished(static_cast<int>(limit.count()))) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = program.readAllStandardOutput();
    run.err = program.readAllStandardError();
    return run;
}

// A simulator program (ecusim, obdsim) serving on a pseudo-terminal under a link name, taking commands on its
// standard input and dumping its state into dump.json beside the link. Asked to quit when destroyed, killed
// when it does not.
class SimulatorProcess {
  public:
    explicit SimulatorProcess(const char* name) : name_(name) {}
    ~SimulatorProcess() { Stop(); }

    // Starts it with the link name and the dump file before the options; false when it did not start or
    // its terminal did not appear within 10 s.
    bool Start(const std::string& link, const QStringList& options = {}) {
        std::filesystem::remove(link);
        link_ = link;
        // In front: ecusim takes the options after its "--obd" as the adapter's.
        process_.start(BuiltProgram(name_), QStringList{"--link", QString::fromStdString(link), "--dump",
                                                        QString::fromStdString(DumpPath().string())} +
                                                options);
        return process_.waitForStarted(10'000) &&
               WaitFor([&] { return std::filesystem::exists(link); }, std::chrono::seconds(10));
    }
    void Send(const std::string& command) {
        process_.write(QByteArray::fromStdString(command + "\n"));
        process_.waitForBytesWritten(2000);
    }
    // Its state, dumped on request; empty when no dump came within 5 s.
    QJsonObject State() {
        std::filesystem::remove(DumpPath());
        Send("dump");
        QJsonObject state;
        WaitFor(
            [&] {
                std::ifstream in(DumpPath());
                const std::string text((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                state = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
                return !state.isEmpty();
            },
            std::chrono::seconds(5));
        return state;
    }
    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        Send("quit");
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    // Ends it at once, as a device that vanishes without a word: its terminal and the name it had go, as a
    // pulled adapter's device node does. (Left behind, the link would point at a terminal number the system
    // hands to the next simulator started, perhaps another test's.)
    void Kill() {
        process_.kill();
        process_.waitForFinished(5000);
        if (!link_.empty()) std::filesystem::remove(link_);
    }
    QProcess& process() { return process_; }
    std::filesystem::path DumpPath() const {
        return std::filesystem::path(link_).parent_path() / "dump.json";
    }

  private:
    const char* name_;
    std::string link_;
    QProcess process_;
};

// An X server of the test's own (Xvfb) for the programs with windows, and xdotool to work them.
class VirtualDisplay {
  public:
    ~VirtualDisplay() {
        if (xvfb_.state() == QProcess::NotRunning) return;
        xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }
    // Starts a display; false when Xvfb is missing or did not start. Xvfb picks a display number nobody else
    // holds and writes it once it takes connections, so the programs are started on a display that is ready.
    bool Start(const QString& screen) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) return false;
        xvfb_.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), screen});
        if (!xvfb_.waitForStarted(10'000)) return false;
        QByteArray number;
        while (!number.contains('\n')) {
            if (!xvfb_.waitForReadyRead(30'000)) return false;
            number += xvfb_.readAllStandardOutput();
        }
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("DISPLAY"),
                            QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
        environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // No session bus on the virtual display: Qt's attempt to start one would only leak.
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        return true;
    }
    // The environment of a program that is to show its windows on this display.
    const QProcessEnvironment& environment() const { return environment_; }

    // Runs xdotool on the display; its standard output.
    QString XdoTool(const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(environment_);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(10'000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    // The first visible window the search finds; empty when none.
    QString Window(const QStringList& search) const {
        return XdoTool(QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + search)
            .split('\n', Qt::SkipEmptyParts)
            .value(0);
    }

  private:
    QProcess xvfb_;
    QProcessEnvironment environment_;
};

}  // namespace k42::test
