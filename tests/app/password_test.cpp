// Passwords on the real main window (offscreen): the modes of the stored installer code and their menus,
// the handshake's dialog, the password-setting command with typed, pasted and non-Latin text, and the
// per-user store's file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/cr8_dlg.hpp"
#include "app/dialog_password.hpp"
#include "platform/installer_code_settings.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_port_bus.hpp"
#include "support/main_window_rig.hpp"
#include "support/qt_application.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

// Takes at most four characters and leaves the rest zero: "WKS1" fills all four bytes, while "AB"
// would give 'A', 'B', 0, 0.
PasswordCode Code(const char* text) {
    PasswordCode code{};
    // The index is tested before the character, so a longer text is cut at four and a shorter one
    // is not read past its terminator.
    for (std::size_t i = 0; i < 4 && text[i]; ++i) code[i] = static_cast<std::uint8_t>(text[i]);
    return code;
}

// Keeps the code in memory, so a test can set or inspect it directly and it outlives each window
// opened on it. An empty optional means that nothing is stored.
class MemoryStore : public InstallerCodeStore {
  public:
    std::optional<PasswordCode> code;
    std::optional<PasswordCode> Read() override { return code; }
    void Write(const PasswordCode& c) override { code = c; }
    void Remove() override { code.reset(); }
};

// Puts the main window on a memory store and a simulated bus. The password dialogs run nested
// event loops, so whatever answers them is put on a timer before the step that opens them.
class Passwords : public testing::Test, protected MainWindowRig {
  protected:
    Passwords() : MainWindowRig(RigTime::Simulated) {}
    // The window was given a pointer to the store, and this class's members are destroyed before
    // the rig's. Resetting it here makes the window go while the store still exists.
    ~Passwords() override { window.reset(); }
    // Without a simulator no port is added, which is enough for the tests that look only at menus.
    // The device, the port list and the store are set before the window is shown, because the
    // window picks its mode and connects from them at start.
    void Open(sim::EcuSimulator* ecu = nullptr) {
        if (ecu) {
            bus.AddDevice("/dev/ttyUSB0", *ecu);
            listedPorts = {"/dev/ttyUSB0"};
        }
        codeStore = &store;
        ShowWindow(folder);
    }
    // The stream is a temporary, so the file is closed and complete when this returns. It replaces
    // any earlier content, and has to run before Open to affect that window.
    void WriteConfig(const std::string& text) { std::ofstream(folder / "Config.ini") << text; }
    // The password dialog once it is shown.
    app::DialogPassword* PasswordDialog() {
        // Stays null if no dialog appears within the time limit, so callers check the result
        // before using it.
        app::DialogPassword* found = nullptr;
        (void)WaitFor(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<app::DialogPassword*>(widget);
                        dialog && dialog->isVisible())
                        found = dialog;
                return found != nullptr;
            },
            15'000);
        return found;
    }
    // Finds the field by its object name, which is the number as text. The result is null if the
    // dialog has no such child, and callers use it unchecked.
    QLineEdit* Edit(QWidget* dialog) { return dialog->findChild<QLineEdit*>("1038"); }
    // Answers each password dialog that opens with the next of the codes, from inside its nested loop.
    void AnswerPasswordDialogs(std::vector<QString> codes) {
        answers = std::move(codes);
        // Each call adds another handler to the same timer, so a test calls this once, and before
        // Open, so that the timer is already running when the handshake asks.
        answerer.callOnTimeout([this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<app::DialogPassword*>(widget);
                // A dialog can stay visible over several ticks. Remembering those already handled
                // makes each one use up a single code.
                if (!dialog || !dialog->isVisible() || answered.contains(dialog)) continue;
                answered.insert(dialog);
                ++dialogsSeen;
                // Both values are taken while the dialog is open, since the tests look at them
                // only after it has closed. With several dialogs the last one's values remain.
                masked = Edit(dialog)->echoMode() == QLineEdit::Password;
                dialogOpenFlag = window->session().flags().Test(LinkFlag::PasswordDialogOpen);
                if (answers.empty()) {
                    // Nothing to type: the fitter closes the main window instead.
                    lastDialog = dialog;
                    // Closing is left to a later event, so that it does not happen inside this
                    // handler. With the window as context, the call is dropped if the window is
                    // destroyed first.
                    QTimer::singleShot(100, window.get(), [this] { window->close(); });
                    return;
                }
                QTest::keyClicks(Edit(dialog), answers.front());
                // Removed before OK is clicked, so the next dialog gets the next code: with "XY"
                // and "AB12" the first dialog gets "XY" and the second "AB12".
                answers.erase(answers.begin());
                Ok(dialog);
            }
        });
        answerer.start(20);
    }
    void Ok(QWidget* dialog) { dialog->findChild<QPushButton*>("1")->click(); }

    TempFolder folder{"k42-passwords"};
    MemoryStore store;
    QTimer answerer;
    std::vector<QString> answers;
    // The pointers serve only as keys for comparison and are not dereferenced, so entries for
    // deleted dialogs do no harm unless a new dialog gets the same address.
    QSet<QWidget*> answered;
    int dialogsSeen = 0;
    // Becomes null by itself when the dialog is deleted, so a test can ask about it after it has
    // gone.
    QPointer<QWidget> lastDialog;
    bool masked = false;
    bool dialogOpenFlag = false;
};

TEST_F(Passwords, StoredCodeSelectsItsModeAndTakesAwayItsMenuItemAtStart) {
    // The menu item that goes depends on comparing the stored code with FACTORY_CODE. "WKS1"
    // differs and removes password setting; "QZRT" matches and removes manufacturer password. In
    // the last row the same "QZRT" has nothing to match and counts as an installer code.
    const struct {
        std::optional<PasswordCode> stored;
        const char* config;
        bool passwordSetting;
        bool manufacturerPassword;
    } cases[] = {
        {std::nullopt, "FACT_CODE=1\nFACTORY_CODE=QZRT\n", true, true},
        {Code("WKS1"), "FACT_CODE=1\nFACTORY_CODE=QZRT\n", false, true},
        {Code("QZRT"), "FACT_CODE=1\nFACTORY_CODE=QZRT\n", true, false},
        {Code("QZRT"), "FACT_CODE=1\n", false, true},  // no factory code in this installation
    };
    for (const auto& c : cases) {
        store.code = c.stored;
        WriteConfig(c.config);
        Open();
        EXPECT_EQ(window->mainMenu().action(app::command::kPasswordSetting) != nullptr, c.passwordSetting);
        EXPECT_EQ(window->mainMenu().action(app::command::kManufacturerPassword) != nullptr,
                  c.manufacturerPassword);
        // True is expected only for the two rows with an installer code. A stored code equal to
        // the factory code is not reported here, although the store holds one.
        EXPECT_EQ(window->session().installerCode().hasStoredCode, c.stored && !c.passwordSetting);
        // The mode is chosen at start, so every row needs a new window that reads the new store
        // and configuration.
        window.reset();
    }
}

TEST_F(Passwords, LockedEcuAsksWithAMaskedDialogAgainAfterAWrongCodeAndConnectsWithTheRightOne) {
    sim::EcuOptions options;
    options.password = sim::EcuPassword{'A', 'B', '1', '2'};
    sim::EcuSimulator ecu(options);
    AnswerPasswordDialogs({"XY", "AB12"});
    Open(&ecu);
    EXPECT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 20'000));
    EXPECT_EQ(dialogsSeen, 2) << "a wrong code is asked again";
    EXPECT_TRUE(masked);
    EXPECT_TRUE(dialogOpenFlag);
    EXPECT_FALSE(ecu.Locked());
    EXPECT_FALSE(window->session().flags().Test(LinkFlag::PasswordDialogOpen));
}

TEST_F(Passwords, ClosingTheWindowCancelsTheOpenPasswordDialog) {
    sim::EcuOptions options;
    options.password = sim::EcuPassword{'A', 'B', '1', '2'};
    sim::EcuSimulator ecu(options);
    // An empty list makes the first dialog lead to closing the window instead of typing.
    AnswerPasswordDialogs({});
    Open(&ecu);
    ASSERT_TRUE(WaitFor([&] { return dialogsSeen == 1 && !window->isVisible(); }, 15'000));
    // The dialog may be deleted or merely hidden by the close; either counts as cancelled.
    EXPECT_TRUE(WaitFor([&] { return !lastDialog || !lastDialog->isVisible(); }));
    EXPECT_FALSE(window->session().flags().Test(LinkFlag::PasswordDialogOpen));
    EXPECT_TRUE(ecu.Locked());
}

TEST_F(Passwords, PasswordSettingSendsTypedPastedAndNonLatinTextAsAtMostFourLowBytes) {
    sim::EcuSimulator ecu;
    Open(&ecu);
    ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));
    const auto set = [&](const std::function<void(QLineEdit*)>& type, bool esc = false) {
        // Queued before the command is triggered, because the trigger may not return until the
        // dialog closes. The queued step then runs in the dialog's own event loop.
        QTimer::singleShot(0, [&, type, esc] {
            app::DialogPassword* dialog = PasswordDialog();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(Edit(dialog)->echoMode(), QLineEdit::Normal) << "the fitter sees what is typed";
            type(Edit(dialog));
            if (esc)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                Ok(dialog);
        });
        // Counted before the trigger, so that the wait below sees this command's request and not
        // one from an earlier call.
        const int sent = ecu.RequestCount(0xF7);
        window->mainMenu().action(app::command::kPasswordSetting)->trigger();
        EXPECT_TRUE(WaitFor([&] { return ecu.RequestCount(0xF7) > sent; }, 5000));
    };
    set([](QLineEdit* edit) { QTest::keyClicks(edit, "ab"); });
    EXPECT_EQ(ecu.Password(), (sim::EcuPassword{'a', 'b', 0, 0}));

    set([](QLineEdit* edit) {
        QApplication::clipboard()->setText(QStringLiteral("0123456789"));
        edit->paste();
    });
    // Ten characters are pasted and only the first four arrive.
    EXPECT_EQ(ecu.Password(), (sim::EcuPassword{'0', '1', '2', '3'}));

    set([](QLineEdit* edit) { edit->insert(QStringLiteral("中")); });
    // The character is U+4E2D. Only its low byte 0x2D is sent, and the three unused places stay
    // zero.
    EXPECT_EQ(ecu.Password(), (sim::EcuPassword{0x2D, 0, 0, 0}));
}

// Esc and the close box cancel and change nothing; an empty entry confirmed with OK clears the ECU's
// password, and the fitter is told so.
TEST_F(Passwords, PasswordSettingCancelledChangesNothingAndAnEmptyOkClearsWithAMessage) {
    sim::EcuOptions options;
    sim::EcuSimulator ecu(options);
    Open(&ecu);
    ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));
    std::vector<QString> boxTexts;
    QTimer boxes;
    // A message box would hold up the command until someone answers it. This handler records its
    // text and confirms it from within the box's event loop.
    boxes.callOnTimeout([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                boxTexts.push_back(box->text());
                box->button(QMessageBox::Ok)->click();
            }
    });
    boxes.start(20);
    enum class End { Esc, CloseBox, Ok };
    // The rows share one ECU and depend on their order: the first sets "ab", the two cancelled
    // ones must leave it in place, and the last removes it.
    const struct {
        const char* name;
        const char* typed;
        End end;
        std::optional<sim::EcuPassword> password;  // what the ECU holds afterwards
        int messages;
    } cases[] = {
        {"typed code", "ab", End::Ok, sim::EcuPassword{'a', 'b', 0, 0}, 0},
        {"Esc", "zz", End::Esc, sim::EcuPassword{'a', 'b', 0, 0}, 0},
        {"close box", "", End::CloseBox, sim::EcuPassword{'a', 'b', 0, 0}, 0},
        {"empty entry and OK", "", End::Ok, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        QTimer::singleShot(0, [&] {
            app::DialogPassword* dialog = PasswordDialog();
            ASSERT_TRUE(dialog) << c.name;
            EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint) << c.name;
            // For the Esc row this puts "zz" in the field first, so the test shows that text
            // already typed is discarded too.
            QTest::keyClicks(Edit(dialog), c.typed);
            switch (c.end) {
                case End::Esc:
                    QTest::keyClick(dialog, Qt::Key_Escape);
                    break;
                case End::CloseBox:
                    dialog->close();
                    break;
                case End::Ok:
                    Ok(dialog);
                    break;
            }
        });
        const int sent = ecu.RequestCount(0xF7);
        boxTexts.clear();
        window->mainMenu().action(app::command::kPasswordSetting)->trigger();
        // A confirmed dialog is waited for until its request arrives. A cancelled one has no event
        // to wait for, so a fixed pause gives an unwanted request time to show up before the count
        // is compared.
        if (c.end == End::Ok)
            EXPECT_TRUE(WaitFor([&] { return ecu.RequestCount(0xF7) > sent; }, 5000)) << c.name;
        else
            Wait(300);
        EXPECT_EQ(ecu.RequestCount(0xF7), sent + (c.end == End::Ok ? 1 : 0)) << c.name;
        EXPECT_EQ(ecu.Password(), c.password) << c.name;
        EXPECT_EQ(static_cast<int>(boxTexts.size()), c.messages) << c.name;
    }
    // The list is emptied at the start of each row, so what is left here comes from the last row,
    // the empty entry.
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_NE(boxTexts[0].indexOf(QStringLiteral("cleared")), -1) << boxTexts[0].toStdString();
}

// A stored code the ECU refuses is offered once on a connection, whichever mode it selects; then the fitter
// is asked.
TEST_F(Passwords, RefusedStoredCodeIsSentOnceThenTheDialogAsks) {
    WriteConfig("FACT_CODE=1\nFACTORY_CODE=QZRT\n");
    sim::EcuOptions options;
    options.password = sim::EcuPassword{'A', 'B', '1', '2'};
    // The bus is handed a reference to each simulator, so they are all kept until the test ends.
    // Holding them by pointer keeps their addresses fixed when the vector grows.
    std::vector<std::unique_ptr<sim::EcuSimulator>> ecus;
    AnswerPasswordDialogs({"AB12", "AB12"});
    for (const char* stored : {"WKS1", "QZRT"}) {  // an installer code; the factory code
        store.code = Code(stored);
        ecus.push_back(std::make_unique<sim::EcuSimulator>(options));
        // A dialog of the second round could be allocated at the address of one from the first,
        // and the answerer would then skip it as already handled.
        answered.clear();
        dialogsSeen = 0;
        Open(ecus.back().get());
        EXPECT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 20'000)) << stored;
        EXPECT_EQ(ecus.back()->RequestCount(0xF6), 2)
            << stored << ": the stored code once, then the code typed";
        EXPECT_EQ(dialogsSeen, 1) << stored;
        window.reset();
    }
}

// Advanced > Manufacturer password while the unlock question is open: the question is still open when the
// manufacturer-password dialog closes, and no command reaches the ECU meanwhile (a factory reset is refused
// without even asking).
TEST_F(Passwords, NestedPasswordDialogsKeepTheStateUntilTheLastClosesAndHoldEveryCommand) {
    WriteConfig("FACT_CODE=1\nFACTORY_CODE=QZRT\n");
    sim::EcuOptions options;
    options.password = sim::EcuPassword{'A', 'B', '1', '2'};
    sim::EcuSimulator ecu(options);
    bool stateKeptAfterNested = false;
    bool nestedFactoryDialogSeen = false;
    int boxesShown = 0;
    QTimer unexpectedBoxes;
    unexpectedBoxes.callOnTimeout([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                ++boxesShown;
                // Answers No where the box offers it and otherwise dismisses it, so an unexpected
                // box fails the count below instead of blocking the test.
                box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click() : box->reject();
            }
    });
    unexpectedBoxes.start(20);
    answerer.callOnTimeout([&] {
        app::DialogPassword* unlock = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<app::DialogPassword*>(widget); dialog && dialog->isVisible())
                unlock = dialog;
        if (!unlock || answered.contains(unlock)) return;
        answered.insert(unlock);
        // The steps below process events while this handler is still running. Stopping the timer
        // keeps it from being entered again in the meantime.
        answerer.stop();
        // Has to be queued ahead of the trigger, which does not return until the
        // manufacturer-password dialog is closed, and this is what closes it.
        QTimer::singleShot(100, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* factory = qobject_cast<app::DialogPasswordFac*>(widget);
                    factory && factory->isVisible()) {
                    nestedFactoryDialogSeen = true;
                    factory->reject();
                }
        });
        window->mainMenu().action(app::command::kManufacturerPassword)->trigger();
        // Read after the inner dialog has closed and before the unlock dialog is answered, the
        // moment when a simple on/off flag would already have been cleared.
        stateKeptAfterNested = window->session().flags().Test(LinkFlag::PasswordDialogOpen);
        window->mainMenu().action(app::command::kFactoryReset)->trigger();
        window->mainMenu().action(app::command::kPasswordSetting)->trigger();
        // Gives a question box or a request time to appear while the unlock dialog is still open.
        // The counts are checked at the end of the test.
        Wait(300);
        QTest::keyClicks(Edit(unlock), "AB12");
        Ok(unlock);
    });
    answerer.start(20);
    Open(&ecu);
    EXPECT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 20'000));
    EXPECT_TRUE(nestedFactoryDialogSeen);
    EXPECT_TRUE(stateKeptAfterNested);
    EXPECT_EQ(boxesShown, 0) << "no factory reset question while the unlock question is open";
    EXPECT_EQ(ecu.RequestCount(0xF0), 0);
    EXPECT_EQ(ecu.RequestCount(0xF7), 0);
    EXPECT_FALSE(window->session().passwordDialogOpen());
}

TEST(InstallerCodeSettings, StoreFileIsTheOwnersOnlyAlsoWhenItExistedWider) {
    TestApplication();
    const QString fileName = platform::InstallerCodeSettings::FileName();
    std::filesystem::create_directories(std::filesystem::path(fileName.toStdString()).parent_path());
    // Creates a file with a section header but no code, so that the first read finds nothing and
    // the write meets an existing file with wider permissions.
    std::ofstream(fileName.toStdString()) << "[General]\n";
    ::chmod(fileName.toLocal8Bit().constData(), 0644);

    platform::InstallerCodeSettings store;
    EXPECT_FALSE(store.Read());
    store.Write(Code("WKS1"));
    struct stat info {};
    ASSERT_EQ(::stat(fileName.toLocal8Bit().constData(), &info), 0);
    // The mask leaves out the file type bits, so only the permissions are compared.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(store.Read(), Code("WKS1"));
    std::ifstream in(fileName.toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ID="), std::string::npos);
    EXPECT_EQ(text.find("WKS1"), std::string::npos) << "never in the clear";

    ::chmod(fileName.toLocal8Bit().constData(), 0664);
    // The read comes before the second stat because the read itself is what must bring 0664 down
    // to 0600.
    EXPECT_EQ(store.Read(), Code("WKS1"));
    ASSERT_EQ(::stat(fileName.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "an existing wider file is narrowed when it is read";
    store.Remove();
    EXPECT_FALSE(store.Read());
}

// The settings class would read a FIFO forever and a huge file whole: neither is read nor written, and the
// store holds no code while it is there.
TEST(InstallerCodeSettings, StoreFileThatIsNoStoreIsNeitherReadNorWritten) {
    TestApplication();
    const QString fileName = platform::InstallerCodeSettings::FileName();
    EXPECT_EQ(fileName, QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vantor", "K42").fileName())
        << "the same file the settings class uses";
    const std::filesystem::path path = fileName.toStdString();
    std::filesystem::create_directories(path.parent_path());
    // Clears away whatever an earlier test left, since mkfifo fails if the path exists.
    std::filesystem::remove(path);
    platform::InstallerCodeSettings store;

    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Nothing opens the other end of the FIFO, so a plain open for reading would block here and
    // the test would hang instead of failing.
    EXPECT_FALSE(platform::InstallerCodeSettings::Usable());
    EXPECT_FALSE(store.Read());
    store.Write(Code("WKS1"));
    store.Remove();
    // Write and Remove return without an error and must leave the FIFO itself in place, neither
    // replaced by a regular file nor deleted.
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    std::filesystem::remove(path);

    std::ofstream(path) << "[General]\n";
    constexpr std::uintmax_t kHuge = 300'000'000;  // sparse: costs no disk
    // Extends the ten bytes written above to a reported size of 300,000,000, so the refusal has to
    // come from the file's size.
    std::filesystem::resize_file(path, kHuge);
    EXPECT_FALSE(platform::InstallerCodeSettings::Usable());
    EXPECT_FALSE(store.Read());
    store.Write(Code("WKS1"));
    EXPECT_EQ(std::filesystem::file_size(path), kHuge) << "left as it is";
    std::filesystem::remove(path);

    EXPECT_TRUE(platform::InstallerCodeSettings::Usable()) << "missing: a store to be made";
    store.Write(Code("WKS1"));
    EXPECT_EQ(store.Read(), Code("WKS1"));
    // Leaves no code behind in the per-user file for tests that run later.
    store.Remove();
}

}  // namespace
}  // namespace k42::test
