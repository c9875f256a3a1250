// Working without an ECU in the main window: a file opened offline and edited through the real pages, an ECU
// that connects beside it, and the edits kept across a lost link. Offscreen, in simulated time, simulated
// ECUs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "app/cr8_dlg.hpp"
#include "app/live_panel.hpp"
#include "app/window_files.hpp"
#include "files/config_file.hpp"
#include "model/parameter_fields.hpp"
#include "pages/dialog_fix.hpp"
#include "pages/dialog_input.hpp"
#include "pages/dialog_map.hpp"
#include "pages/field_control.hpp"
#include "sim/ecu_simulator.hpp"
#include "support/main_window_rig.hpp"
#include "support/message_box_hook.hpp"
#include "support/qt_application.hpp"
#include "support/simulated_ecu_rig.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

constexpr std::size_t kSwitchTemperatureAt = 7 + 4;  // record A byte 4 in the file
constexpr std::size_t kWorkPressureAt = 241 + 3;     // record D byte 3
constexpr std::size_t kMapTableEnabledAt = 7 + 12;   // record A byte 12
constexpr std::size_t kReducerTableAt = 27;
constexpr std::size_t kGasTableAt = 44;
constexpr std::size_t kMapAt = 61;

class OfflineWindow : public testing::Test, protected MainWindowRig {
  protected:
    OfflineWindow() : MainWindowRig(RigTime::Simulated) {
        boxes.holdOpen = [this](int ms) { Wait(ms); };
    }
    ~OfflineWindow() override { window.reset(); }

    QAction* Action(int id) { return window->mainMenu().action(id); }
    // A file of what the simulated ECU holds, with the given bytes changed.
    std::filesystem::path WriteFile(const std::string& name,
                                    std::vector<std::pair<std::size_t, std::uint8_t>> changes) {
        std::vector<std::uint8_t> bytes = EncodeConfigFile({3, 1, 'A'}, HeldBy(ecu));
        for (const auto& [at, value] : changes) bytes[at] = value;
        const std::filesystem::path path = folder / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    std::vector<sim::ReceivedCommand> Writes(const sim::EcuSimulator& device) const {
        std::vector<sim::ReceivedCommand> writes;
        for (const auto& c : device.Received())
            if (c.code >= 0x81 && c.code <= 0xDF) writes.push_back(c);
        return writes;
    }
    void ConnectTo(const std::string& port) {
        listedPorts = {port};
        window->OnPortChosen(QString::fromStdString(port));
    }
    // Edits on the parameter page: a list and a spin, as the fitter changes them.
    void EditParameterPage() {
        QWidget* para = window->tabs().widget(0);
        auto* list = para->findChild<QComboBox*>("1015");
        ASSERT_NE(list, nullptr);
        emit list->activated(list->currentIndex() + 3);
        auto* spin = para->findChild<QSpinBox*>("1044");
        ASSERT_NE(spin, nullptr);
        spin->setValue(spin->value() + 5);
    }

    TempFolder folder{"k42-offline"};
    sim::EcuSimulator ecu;
    std::unique_ptr<sim::EcuSimulator> otherEcu;
    MessageBoxHook boxes;
};

TEST_F(OfflineWindow, FileIsEditedThroughThePagesAndSavedExactlyWhereEdited) {
    const auto path = WriteFile("golf.r8d", {});
    const std::vector<std::uint8_t> original = *ReadFileBytes(path);
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));
    EXPECT_EQ(window->windowTitle(), "Vantor K42 - 离线：golf.r8d");
    EXPECT_EQ(window->statusPane(0), "   离线：golf.r8d");
    EXPECT_FALSE(window->livePanel().isEnabled());
    EXPECT_FALSE(window->tabs().widget(3)->isEnabled());
    EXPECT_FALSE(Action(app::command::kFactoryReset)->isEnabled());
    EXPECT_FALSE(window->livePanel().toolTip().isEmpty());

    EditParameterPage();
    // A cell of the reducer table through the page's own editor.
    window->tabs().setCurrentIndex(2);
    QWidget* fix = window->tabs().widget(2);
    auto* grid = fix->findChild<QTableWidget*>(QString::number(pages::DialogFix::kReducerGridId));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 5)).center());
    auto* editor = fix->findChild<QSpinBox*>(QString::number(pages::DialogFix::kReducerEditorId));
    ASSERT_TRUE(editor->isVisibleTo(fix));
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_TRUE(WaitFor([&] { return window->windowTitle().endsWith(" *"); }, 2000));
    EXPECT_TRUE(window->statusPane(0).endsWith(" *"));

    Action(app::command::kSave)->trigger();
    const std::vector<std::uint8_t> saved = *ReadFileBytes(path);
    ASSERT_EQ(saved.size(), kConfigFileSize);
    std::set<std::size_t> changed;
    for (std::size_t i = 0; i < saved.size(); ++i)
        if (saved[i] != original[i]) changed.insert(i);
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_TRUE(changed.contains(kSwitchTemperatureAt));
    EXPECT_TRUE(changed.contains(kWorkPressureAt));
    EXPECT_TRUE(std::any_of(changed.begin(), changed.end(), [](std::size_t at) {
        return at >= kReducerTableAt && at < kReducerTableAt + 17;
    }));
    EXPECT_EQ(saved, EncodeConfigFile({3, 1, 'A'}, window->session().workImage()));
    EXPECT_TRUE(WaitFor([&] { return !window->windowTitle().endsWith(" *"); }, 2000));
}

// Every field of records A and D through the control that shows it (found from the field table, so a new
// field is covered as soon as a page shows it), the Advanced menu's fields in their own dialogs, a MAP cell
// through the MAP page's input dialog and a cell of each temperature table through its editor, all offline.
class OfflineEveryField : public OfflineWindow {
  protected:
    OfflineEveryField() {
        // Every optional control switched on, as an installer may have them, and the shipped English texts,
        // which fill the lists whose entries only a language file gives.
        const std::string flags = "INJ_ADD=1\nINJ_WARM=1\nACC_ENRICH=1\nMAP_FIX=1\n";
        WriteFileBytes(folder / "Config.ini", std::vector<std::uint8_t>(flags.begin(), flags.end()));
        const std::filesystem::path shipped =
            std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir" / "Lang";
        std::filesystem::create_directories(folder / "Lang");
        std::filesystem::copy_file(shipped / "English.lng", folder / "Lang" / "English.lng");
        const std::string language = "English.lng\r\n3.1";
        WriteFileBytes(folder / "language.ini", std::vector<std::uint8_t>(language.begin(), language.end()));
    }
    // The idle/driving correction has a spin the page keeps hidden, connected or not: the fitter never sets
    // it, and the spin follows the correction ratio.
    static bool OfferedToTheFitter(const ParameterField& field) {
        return field.control != FieldControl::None &&
               &field != FindField(ParameterRecord::D, RecordD::idleDriveCorrection.offset);
    }

    // Moves every field's control that root holds one step as the fitter would: an arrow key on a list or a
    // spin (down where it can, so no limit of another field bites), a click on a check box or on the radio
    // button not chosen. The position each shows then goes into positions. The buttons come last: switching
    // the calibration table on takes the correction controls away, as on a connected ECU.
    void EditFieldsIn(QWidget& root, std::map<const ParameterField*, int>& positions) {
        std::map<const ParameterField*, std::vector<QWidget*>> controls;
        for (QWidget* widget : root.findChildren<QWidget*>())
            if (const ParameterField* field = pages::FieldOfControl(*widget);
                field && OfferedToTheFitter(*field))
                controls[field].push_back(widget);
        std::vector<std::pair<const ParameterField*, std::vector<QWidget*>>> ordered(controls.begin(),
                                                                                     controls.end());
        std::stable_partition(ordered.begin(), ordered.end(),
                              [](const auto& entry) { return entry.first->control != FieldControl::Check; });
        for (const auto& [field, widgets] : ordered) {
            SCOPED_TRACE(std::string(field->label) + field->suffix);
            for (QWidget* widget : widgets) EXPECT_TRUE(widget->isVisibleTo(&root) && widget->isEnabled());
            const EcuSections& work = window->session().workImage();
            const int stored = StoredValue(*field, work.recordA, work.recordD);
            if (auto* spin = qobject_cast<QSpinBox*>(widgets[0])) {
                const int before = spin->value();
                QTest::keyClick(spin, before > spin->minimum() ? Qt::Key_Down : Qt::Key_Up);
                EXPECT_NE(spin->value(), before);
                positions[field] = spin->value();
            } else if (auto* list = qobject_cast<QComboBox*>(widgets[0])) {
                const int before = list->currentIndex();
                QTest::keyClick(list, before > 0 ? Qt::Key_Up : Qt::Key_Down);
                EXPECT_NE(list->currentIndex(), before);
                positions[field] = list->currentIndex();
            } else {
                std::vector<QAbstractButton*> buttons;
                for (QWidget* widget : widgets) buttons.push_back(qobject_cast<QAbstractButton*>(widget));
                ASSERT_FALSE(std::count(buttons.begin(), buttons.end(), nullptr));
                // A check box is clicked either way; of a pair, the button not chosen.
                const auto unchosen = std::find_if(buttons.begin(), buttons.end(), [&](QAbstractButton* b) {
                    return buttons.size() == 1 || !b->isChecked();
                });
                ASSERT_NE(unchosen, buttons.end());
                QTest::mouseClick(*unchosen, Qt::LeftButton);
                positions[field] = field->toPosition(stored) != 0 ? 0 : 1;
            }
        }
    }
    // Opens an Advanced-menu dialog and edits its fields while it is open, then closes it.
    void EditFieldsInDialog(int command, std::map<const ParameterField*, int>& positions) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            seen = true;
            EditFieldsIn(*dialog, positions);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        ASSERT_TRUE(Action(command)->isEnabled());
        Action(command)->trigger();
        EXPECT_TRUE(seen);
    }
    // A cell of a temperature table one up through the page's editor.
    void EditTemperatureCell(int gridId, int editorId) {
        window->tabs().setCurrentIndex(2);
        QWidget* fix = window->tabs().widget(2);
        auto* grid = fix->findChild<QTableWidget*>(QString::number(gridId));
        ASSERT_TRUE(grid && grid->isVisibleTo(fix));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(1, 5)).center());
        auto* editor = fix->findChild<QSpinBox*>(QString::number(editorId));
        ASSERT_TRUE(editor->isVisibleTo(fix) && editor->isEnabled());
        QTest::keyClick(editor, Qt::Key_Up);
        grid->setFocus();
    }
    // A MAP cell raised by 7 through the page's input dialog (Enter on the chosen cell).
    void EditMapCell() {
        window->tabs().setCurrentIndex(1);
        QWidget* map = window->tabs().widget(1);
        auto* grid = map->findChild<QTableWidget*>(QString::number(pages::DialogMap::kGridId));
        ASSERT_TRUE(grid && grid->isEnabled());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(4, 6)).center());
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* input = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(input, nullptr);
            seen = true;
            input->findChild<QLineEdit*>(QString::number(pages::DialogInput::kValueId))->setText("7");
            QTest::mouseClick(input->findChild<QRadioButton*>(QString::number(pages::DialogInput::kAddId)),
                              Qt::LeftButton);
            QTest::keyClick(input, Qt::Key_Return);
        });
        QTest::keyClick(grid, Qt::Key_Return);
        EXPECT_TRUE(seen);
    }
};

TEST_F(OfflineEveryField, EveryFieldAndTableIsEditedThroughItsControlAndSavedAsTheFieldTableStoresIt) {
    // The calibration table off at first, so the correction ratio is offered before the table is switched on.
    const auto path = WriteFile("golf.r8d", {{kMapTableEnabledAt, 0}});
    const std::vector<std::uint8_t> original = *ReadFileBytes(path);
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));

    std::map<const ParameterField*, int> positions;
    EditFieldsIn(*window->tabs().widget(0), positions);
    EditFieldsInDialog(app::command::kAdditionalParameters, positions);
    EditFieldsInDialog(app::command::kFuelAssist, positions);
    for (const ParameterField& field : ParameterFields())
        EXPECT_EQ(positions.contains(&field), OfferedToTheFitter(field))
            << field.label << field.suffix << ": no control shows it offline";
    EditMapCell();
    EditTemperatureCell(pages::DialogFix::kReducerGridId, pages::DialogFix::kReducerEditorId);
    EditTemperatureCell(pages::DialogFix::kGasGridId, pages::DialogFix::kGasEditorId);

    Action(app::command::kSave)->trigger();
    const std::vector<std::uint8_t> saved = *ReadFileBytes(path);
    ASSERT_EQ(saved.size(), kConfigFileSize);
    const EcuSections before = *DecodeConfigFileBlocks(original);
    const EcuSections after = *DecodeConfigFileBlocks(saved);

    // The records as the field table stores the positions back and settles them, as when connected.
    EcuSections expected = before;
    for (const auto& [field, position] : positions)
        SetStoredValue(*field, expected.recordA, expected.recordD, field->fromPosition(position));
    SettleRecordA(expected.recordA);
    SettleRecordD(expected.recordD, expected.recordA);
    EXPECT_EQ(after.recordA.bytes, expected.recordA.bytes);
    EXPECT_EQ(after.recordD.bytes, expected.recordD.bytes);
    for (const auto& [field, position] : positions)
        EXPECT_NE(StoredValue(*field, after.recordA, after.recordD),
                  StoredValue(*field, before.recordA, before.recordD))
            << field->label << field->suffix << " kept its value";

    // Each table changed in the one cell edited, by the editor's step.
    const auto changedBytes = [&](std::size_t from, std::size_t size) {
        std::vector<int> deltas;
        for (std::size_t at = from; at < from + size; ++at)
            if (saved[at] != original[at]) deltas.push_back(saved[at] - original[at]);
        return deltas;
    };
    EXPECT_EQ(changedBytes(0, 7), std::vector<int>{});
    EXPECT_EQ(changedBytes(kReducerTableAt, 17), std::vector<int>{1});
    EXPECT_EQ(changedBytes(kGasTableAt, 17), std::vector<int>{1});
    EXPECT_EQ(changedBytes(kMapAt, MapTable::kSize), std::vector<int>{7});
}

TEST_F(OfflineWindow, LongFileNameIsShortenedInTheMiddleOfItsPaneWithTheWholePathAsTip) {
    const std::string name = "customer-" + std::string(120, 'x') + "-golf-2019.r8d";
    const auto path = WriteFile(name, {});
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));
    EditParameterPage();
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle().endsWith(" *"); }, 2000));
    auto* pane = window->findChild<QLabel*>("pane0");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->toolTip(), QDir::toNativeSeparators(QString::fromStdString(path.string())));
    for (const int width : {1366, 1000}) {
        window->resize(width, window->height());
        QCoreApplication::processEvents();
        const QString text = window->statusPane(0);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith("   离线：customer"));
        EXPECT_TRUE(text.endsWith("2019.r8d *"));
        EXPECT_TRUE(text.contains(QChar(0x2026)));
        EXPECT_LE(pane->fontMetrics().horizontalAdvance(text), pane->contentsRect().width());
    }
    Action(app::command::kSave)->trigger();
    EXPECT_TRUE(WaitFor([&] { return window->statusPane(0).endsWith("2019.r8d"); }, 2000));
}

TEST_F(OfflineWindow, ClosingWithUnsavedChangesOffersToSaveThem) {
    const auto path = WriteFile("golf.r8d", {});
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));
    EditParameterPage();
    boxes.answers = {QMessageBox::Yes};
    window->close();
    EXPECT_EQ(*DecodeConfigFileBlocks(*ReadFileBytes(path)), window->session().workImage());
}

TEST_F(OfflineWindow, TheOfflineTextsComeFromTheLanguageFile) {
    const std::filesystem::path shipped = std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir" / "Lang";
    std::filesystem::create_directories(folder / "Lang");
    std::filesystem::copy_file(shipped / "English.lng", folder / "Lang" / "English.lng");
    WriteFileBytes(folder / "language.ini",
                   std::vector<std::uint8_t>{'E', 'n', 'g', 'l', 'i', 's', 'h', '.', 'l', 'n', 'g', '\r',
                                             '\n', '3', '.', '1'});
    const auto path = WriteFile("golf.r8d", {});
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));
    EXPECT_EQ(window->windowTitle(), "Vantor K42 - Offline: golf.r8d");
    EXPECT_EQ(window->statusPane(0), "   Offline: golf.r8d");
    EXPECT_EQ(window->livePanel().toolTip(), "Needs a connected ECU: K42 is working offline on a file.");
}

TEST_F(OfflineWindow, OutOfRangeValuesAreReplacedAsWhenConnected) {
    const auto path = WriteFile("odd.r8d", {{7 + 5, 200}});  // change-over speed out of range
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));
    Action(app::command::kSave)->trigger();
    EXPECT_EQ((*ReadFileBytes(path))[7 + 5], 75) << "as the connected ECU's value is replaced";
}

TEST_F(OfflineWindow, FileOfAnotherFirmwareFamilyIsRefusedAsForADownload) {
    const auto path = WriteFile("old.r8d", {{0, 2}});
    ShowWindow(folder);
    EXPECT_FALSE(window->OpenOffline(path));
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_EQ(boxes.texts.back(), "需要使用 2.xx 版本的软件打开该配置文件!");
    EXPECT_FALSE(window->files().offlineFile());
}

TEST_F(OfflineWindow, EcuConnectingIsComparedAndGetsExactlyTheDifferingFieldsOnlyOnYes) {
    const std::uint8_t cell = HeldBy(ecu).map.bytes[36 + 12 * 2 + 5];
    const auto path = WriteFile("golf.r8d", {{kSwitchTemperatureAt, 45},
                                             {61 + 36 + 12 * 2 + 5, static_cast<std::uint8_t>(cell + 7)}});
    const EcuSections file = *DecodeConfigFileBlocks(*ReadFileBytes(path));
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));

    bus.AddDevice("/dev/ttyUSB0", ecu);
    std::size_t writesWhileAsked = 99;
    std::size_t differencesShown = 0;
    boxes.answers = {QMessageBox::Yes};
    boxes.holdMs = 600;
    boxes.whileOpen = [&] {
        if (window->session().heldWork() && window->session().synchronised()) {
            writesWhileAsked = Writes(ecu).size();
            if (window->compareDialog()) {
                const ConfigDifferences& d = window->compareDialog()->differences();
                differencesShown = d.parameters.size() + d.cells.size();
            }
        }
    };
    ConnectTo("/dev/ttyUSB0");
    ASSERT_TRUE(
        WaitFor([&] { return !boxes.texts.empty() && boxes.texts.back() == "配置文件载入成功!"; }, 30'000));
    EXPECT_EQ(writesWhileAsked, 0u) << "nothing written before the answer";
    EXPECT_EQ(differencesShown, 2u);
    EXPECT_EQ(HeldBy(ecu), file);
    const auto writes = Writes(ecu);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (sim::ReceivedCommand{0x85, {45}}));
    EXPECT_FALSE(window->files().offlineFile());
    EXPECT_EQ(window->windowTitle(), "Vantor K42");
    EXPECT_TRUE(window->livePanel().isEnabled());
    EXPECT_FALSE(std::filesystem::is_empty(folder / "ConfigData" / "Backup")) << "backed up before sending";
}

TEST_F(OfflineWindow, EcuKeptOnNoWritesNothingAndEndsOffline) {
    const auto path = WriteFile("golf.r8d", {{kSwitchTemperatureAt, 45}});
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));
    bus.AddDevice("/dev/ttyUSB0", ecu);
    boxes.answers = {QMessageBox::No};
    ConnectTo("/dev/ttyUSB0");
    ASSERT_TRUE(WaitFor([&] { return !window->files().offlineFile(); }, 20'000));
    Wait(1000);
    EXPECT_TRUE(Writes(ecu).empty());
    EXPECT_EQ(window->session().workImage(), window->session().ecuImage());
    EXPECT_EQ(window->windowTitle(), "Vantor K42");
}

TEST_F(OfflineWindow, CancelDisconnectsWritingNothingAndTheFileStaysOpen) {
    const auto path = WriteFile("golf.r8d", {{kSwitchTemperatureAt, 45}});
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));
    bus.AddDevice("/dev/ttyUSB0", ecu);
    boxes.answers = {QMessageBox::Cancel};
    ConnectTo("/dev/ttyUSB0");
    ASSERT_TRUE(WaitFor([&] { return boxes.answers.empty(); }, 20'000));
    ASSERT_TRUE(WaitFor([&] { return !window->session().flags().Test(LinkFlag::Connected); }, 2000));
    Wait(500);
    EXPECT_TRUE(Writes(ecu).empty());
    EXPECT_TRUE(window->files().offlineFile());
    EXPECT_EQ(window->session().workImage().recordA.Get(RecordA::switchTemperature), 45);
    EXPECT_EQ(window->statusPane(0), "   离线：golf.r8d");
}

// K42 started with a file runs its start-up search beside it. No ECU there is what the fitter expects: the
// status bar says so, no box stands over the pages, and a later search still finds the ECU and offers it
// the file. A port the fitter chose himself that stays silent is still told in a box.
TEST_F(OfflineWindow, SearchFindingNoEcuBesideTheFileIsSaidInTheStatusBarAndALaterSearchOffersTheFile) {
    const QString noEcuFound = "没有找到燃气ECU：端口 > 自动搜索 可再次查找";
    const auto path = WriteFile("golf.r8d", {{kSwitchTemperatureAt, 45}});
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));
    ASSERT_TRUE(WaitFor([&] { return window->statusPane(1) == noEcuFound; }, 5000));
    QTest::qWait(600);  // the link's ticks that follow keep it said
    EXPECT_EQ(window->statusPane(1), noEcuFound);
    EXPECT_EQ(window->statusPane(0), "   离线：golf.r8d");
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();

    bus.AddDevice("/dev/ttyUSB0", ecu);
    listedPorts = {"/dev/ttyUSB0"};
    window->RefreshPortMenu();
    boxes.answers = {QMessageBox::No};
    window->OnAutoSearch();
    ASSERT_TRUE(WaitFor([&] { return !window->files().offlineFile(); }, 20'000));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].startsWith("已连接控制器。要把 golf.r8d 写入控制器吗？"));
    EXPECT_NE(window->statusPane(1), noEcuFound);
    EXPECT_TRUE(Writes(ecu).empty());

    const auto other = WriteFile("polo.r8d", {});
    window->OnDisconnect();
    ASSERT_TRUE(window->OpenOffline(other));
    bus.AddSilentPort("/dev/ttyUSB1");
    window->OnPortChosen("/dev/ttyUSB1");
    ASSERT_TRUE(WaitFor([&] { return boxes.texts.size() == 2; }, 5000));
    EXPECT_EQ(boxes.texts[1], "没有可连接的燃气ECU！");
}

// A slow ECU behind a USB adapter: every answer starts 260 ms late and comes in pieces, which the adapter
// hands over in bursts. The file sent on Yes still ends in the ECU exactly, each field written once.
TEST_F(OfflineWindow, FileSentOnYesEndsExactlyInASlowEcuBehindABurstingAdapter) {
    sim::EcuOptions options;
    options.replyDelayMs = 260;
    options.splitReplies = true;
    options.splitPieces = 4;
    options.splitGapMs = 30;
    otherEcu = std::make_unique<sim::EcuSimulator>(options);
    const std::uint8_t cell = HeldBy(*otherEcu).map.bytes[40];
    const auto path =
        WriteFile("golf.r8d", {{kSwitchTemperatureAt, 45}, {61 + 40, static_cast<std::uint8_t>(cell + 7)}});
    const EcuSections file = *DecodeConfigFileBlocks(*ReadFileBytes(path));
    bus.SetAdapterLatency(std::chrono::milliseconds(40));
    ShowWindow(folder);
    ASSERT_TRUE(window->OpenOffline(path));
    bus.AddDevice("/dev/ttyUSB0", *otherEcu);
    boxes.answers = {QMessageBox::Yes};
    ConnectTo("/dev/ttyUSB0");
    ASSERT_TRUE(
        WaitFor([&] { return !boxes.texts.empty() && boxes.texts.back() == "配置文件载入成功!"; }, 90'000))
        << (boxes.texts.empty() ? std::string() : boxes.texts.back().toStdString());
    EXPECT_EQ(HeldBy(*otherEcu), file);
    EXPECT_EQ(Writes(*otherEcu).size(), 2u);
    EXPECT_FALSE(window->files().offlineFile());
}

class LostLinkWindow : public OfflineWindow {
  protected:
    void ConnectAndLose() {
        bus.AddDevice("/dev/ttyUSB0", ecu);
        listedPorts = {"/dev/ttyUSB0"};
        ShowWindow(folder);
        ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }));
        before = window->session().workImage();
        ecu.SilenceFor(8000);
        ASSERT_TRUE(WaitFor([&] { return !window->session().flags().Test(LinkFlag::Connected); }, 10'000));
        ASSERT_TRUE(window->session().heldWork());
        EditParameterPage();
        edited = window->session().workImage();
        ASSERT_NE(edited, before);
    }
    EcuSections before;
    EcuSections edited;
};

TEST_F(LostLinkWindow, EditsAreWrittenToTheSameEcuOnYes) {
    ConnectAndLose();
    boxes.answers = {QMessageBox::Yes};
    ASSERT_TRUE(
        WaitFor([&] { return !boxes.texts.empty() && boxes.texts.back() == "配置文件载入成功!"; }, 30'000));
    EXPECT_EQ(HeldBy(ecu), edited);
    EXPECT_EQ(Writes(ecu).size(), 2u);
}

TEST_F(LostLinkWindow, EditsAreDroppedOnNo) {
    ConnectAndLose();
    boxes.answers = {QMessageBox::No};
    ASSERT_TRUE(WaitFor([&] { return boxes.answers.empty(); }, 30'000));
    ASSERT_TRUE(WaitFor([&] { return !window->session().heldWork(); }, 2000));
    Wait(1000);
    EXPECT_TRUE(Writes(ecu).empty());
    EXPECT_EQ(window->session().workImage(), before);
}

TEST_F(LostLinkWindow, AnotherEcuGetsNoneOfTheEdits) {
    ConnectAndLose();
    sim::EcuOptions options;
    options.fwLetter = 'B';
    otherEcu = std::make_unique<sim::EcuSimulator>(options);
    bus.AddDevice("/dev/ttyUSB1", *otherEcu);
    boxes.answers = {QMessageBox::No};  // not saved as a file
    ConnectTo("/dev/ttyUSB1");
    ASSERT_TRUE(
        WaitFor([&] { return !window->session().heldWork() && window->session().synchronised(); }, 30'000));
    Wait(1000);
    EXPECT_TRUE(Writes(*otherEcu).empty());
    EXPECT_EQ(window->session().workImage(), HeldBy(*otherEcu));
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_EQ(boxes.texts.back(), "断线期间的修改没有写入控制器。要把它们保存为文件吗？");
}

}  // namespace
}  // namespace k42::test
