// The main window's size and the layout of its live panel and status bar, with the look the program runs
// with (the skin and its CJK window font), on the offscreen platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/caption_contrast.hpp"
#include "app/cr8_app.hpp"
#include "app/cr8_dlg.hpp"
#include "app/dialog_err_cod.hpp"
#include "app/dialog_smart.hpp"
#include "app/dialog_units.hpp"
#include "app/drives_view.hpp"
#include "app/library_window.hpp"
#include "app/live_panel.hpp"
#include "app/obd_session.hpp"
#include "look/program_look.hpp"
#include "look/window_fit.hpp"
#include "scope/dialog_scope.hpp"
#include "sim/simulated_port_bus.hpp"
#include "support/main_window_rig.hpp"
#include "support/message_box_hook.hpp"
#include "support/qt_application.hpp"

namespace k42::test {
namespace {

// What a desktop adds around a window (title bar and borders) and keeps for itself (a taskbar), so that
// "fits the screen" holds on a real desktop, where the offscreen platform draws no frame.
constexpr QSize kFrameAllowance = look::kFrameAllowance;
constexpr int kTaskbarHeight = 40;
constexpr QSize kLaptopScreen(1366, 768);

TEST(DialogUnits, TemplateSizeIsTheSameWhateverCjkFaceStandsInForTheTemplateFont) {
    TestApplication();
    QStringList faces;
    for (const QString& face :
         {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"),
          QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")})
        if (QFontDatabase::families().contains(face)) faces << face;
    ASSERT_FALSE(faces.isEmpty()) << "no CJK face installed";
    for (const QString& face : faces) {
        QFont font(face);
        font.setPointSize(9);
        const app::DialogUnits units(font, 96);
        EXPECT_EQ(units.x(573), 860) << face.toStdString();
        EXPECT_EQ(units.y(369), 554) << face.toStdString();
        EXPECT_EQ(units.x(4), 6);
        EXPECT_EQ(units.y(8), 12);
    }
    // Sized with the screen's resolution: 9 pt at 120 dots per inch is 15 pixels to the em.
    QFont font(faces.front());
    font.setPointSize(9);
    EXPECT_EQ(app::DialogUnits(font, 120).y(8), 15);
}

class WindowLayout : public testing::Test, protected MainWindowRig {
  protected:
    void SetUp() override {
        app::CR8App::ApplySkin(TestApplication());
        ShowWindow(std::filesystem::temp_directory_path());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    // With no port to search, the window warns that no ECU was found, at a moment a loaded machine decides;
    // the warning is answered so that it never holds a test.
    MessageBoxHook boxes;
};

TEST_F(WindowLayout, MainWindowCarriesTheProgramIconInEverySize) {
    const QIcon icon = window->windowIcon();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 0) << "drawn, not empty: " << size;
    }
}

TEST_F(WindowLayout, MainWindowWithItsFrameFitsALaptopScreen) {
    const QSize frame = window->frameGeometry().size().expandedTo(window->size() + kFrameAllowance);
    EXPECT_LE(frame.width(), kLaptopScreen.width());
    EXPECT_LE(frame.height(), kLaptopScreen.height() - kTaskbarHeight) << "height " << window->height();
    // The template's 573 x 369 units between the menu bar and the status bar.
    EXPECT_NEAR(window->width(), 860, 2);
}

// Every visible control inside the area, at no less than its least size.
void ExpectEveryControlWholeInside(QWidget* area) {
    for (QWidget* child : area->findChildren<QWidget*>()) {
        // Qt's own parts of a control (a spin box's edit) are sized by their control.
        if (!child->isVisible() || child->isWindow() || child->objectName().startsWith("qt_")) continue;
        const std::string name = area->objectName().toStdString() + " " + child->metaObject()->className() +
                                 " " + child->objectName().toStdString();
        const QRect inArea(child->mapTo(area, QPoint(0, 0)), child->size());
        EXPECT_TRUE(area->rect().contains(inArea))
            << name << " at " << inArea.x() << "," << inArea.y() << " " << inArea.width() << "x"
            << inArea.height() << " in " << area->width() << "x" << area->height();
        const QSize least = child->minimumSizeHint();
        EXPECT_TRUE(!least.isValid() ||
                    (child->width() >= least.width() && child->height() >= least.height()))
            << name << " squeezed to " << child->width() << "x" << child->height() << " from "
            << least.width() << "x" << least.height();
    }
}

TEST_F(WindowLayout, EveryPageAndTheLivePanelShowAllTheirControlsWhole) {
    QTabWidget& tabs = window->tabs();
    for (int index = 0; index < tabs.count(); ++index) {
        tabs.setCurrentIndex(index);
        QApplication::processEvents();
        ExpectEveryControlWholeInside(tabs.widget(index));
    }
    ExpectEveryControlWholeInside(&window->livePanel());
}

TEST_F(WindowLayout, StatusPanesTakeTheirFixedWidths) {
    const auto pane = [&](int index) {
        return window->findChild<QLabel*>(QStringLiteral("pane%1").arg(index));
    };
    EXPECT_EQ(pane(1)->width(), 550);
    EXPECT_EQ(pane(0)->width(), window->width() - 680);
    EXPECT_GT(pane(2)->width(), pane(2)->fontMetrics().horizontalAdvance(QStringLiteral("Time:59:59")));
}

TEST_F(WindowLayout, EveryLiveCaptionIsShownWholeOnThePanelsOneBackgroundAndReads) {
    const auto boxes = window->livePanel().findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 14);
    const QColor background = window->livePanel().palette().color(QPalette::Window);
    EXPECT_EQ(background,
              QColor(app::kPanelBackground.red, app::kPanelBackground.green, app::kPanelBackground.blue))
        << "the skin's window colour is the one the captions are made to read on";
    for (QCheckBox* box : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_GE(box->width(), box->sizeHint().width());
        EXPECT_FALSE(box->autoFillBackground()) << "no plate of its own";
        EXPECT_EQ(box->palette().color(QPalette::Window), background) << "drawn on the panel it lies on";
        const QColor text = box->palette().color(QPalette::Active, QPalette::WindowText);
        EXPECT_GE(app::ContrastRatio({text.red(), text.green(), text.blue()}, app::kPanelBackground),
                  app::kLeastCaptionContrast);
    }
}

TEST_F(WindowLayout, LivePanelHasItsSixGroupBoxesByTheirIds) {
    for (int id : {1074, 1001, 1078, 1075, 1076, 1077}) {
        auto* group = window->livePanel().findChild<QGroupBox*>(QString::number(id));
        ASSERT_NE(group, nullptr) << id;
        EXPECT_TRUE(group->isVisible()) << id;
    }
    EXPECT_EQ(window->livePanel().findChildren<QGroupBox*>().size(), 6);
    // The panel ends above the status bar.
    const QWidget& panel = window->livePanel();
    const int panelBottom = panel.mapTo(window.get(), QPoint(0, panel.height())).y();
    EXPECT_LE(panelBottom, window->findChild<QStatusBar*>()->y());
}

// K42 and Reflasher share one skin: light whatever the desktop's theme, so the heat-map and live colours,
// chosen for a light background, read in both.
TEST(ProgramLook, BothProgramsStayLightOnADarkDesktop) {
    QApplication& app = TestApplication();
    const QPalette before = QApplication::palette();
    QPalette dark(QColor(40, 40, 40));
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    app.setPalette(dark);
    look::ApplyLightSkin(app);
    const QPalette skin = QApplication::palette();
    QApplication::setPalette(before);
    const auto rgb = [](const QColor& c) { return app::Rgb{c.red(), c.green(), c.blue()}; };
    EXPECT_EQ(skin.color(QPalette::Window), look::kWindowColour);
    EXPECT_EQ(rgb(look::kWindowColour), app::kPanelBackground) << "the captions are made to read on it";
    EXPECT_EQ(skin.color(QPalette::Base), QColor(Qt::white));
    for (const auto& [text, background] :
         {std::pair{QPalette::WindowText, QPalette::Window}, std::pair{QPalette::Text, QPalette::Base},
          std::pair{QPalette::ButtonText, QPalette::Button}})
        EXPECT_GE(app::ContrastRatio(rgb(skin.color(text)), rgb(skin.color(background))), 7.0) << int(text);
}

// The free area of a 1366 x 768 laptop screen above a 40-pixel taskbar, in the logical pixels of a scale:
// Qt scales the screen down and keeps the windows' logical sizes.
QRect LaptopArea(double scale) {
    return QRect(0, 0, int(kLaptopScreen.width() / scale),
                 int((kLaptopScreen.height() - kTaskbarHeight) / scale));
}

TEST(WindowFit, AFrameIsMovedInsideTheFreeAreaAndALargerOneStartsAtItsCorner) {
    const QRect area(0, 0, 1366, 728);
    struct Case {
        QRect frame;
        QPoint expected;
    };
    const Case cases[] = {
        {{100, 50, 876, 637}, {100, 50}},  // inside: stays
        {{253, -34, 1136, 680},
         {230, 0}},  // the scope centred over the main window: title bar above the screen
        {{900, 300, 876, 637}, {490, 91}},  // over the right and lower edges
        {{-20, 10, 1400, 900}, {0, 0}},     // larger than the area
    };
    for (const Case& c : cases)
        EXPECT_EQ(look::FrameInside(c.frame, area).topLeft(), c.expected) << c.frame.x();
    EXPECT_EQ(look::FrameInside({10, 20, 30, 40}, QRect(5, 30, 100, 100)), QRect(10, 30, 30, 40));
}

class WindowFitAtScale : public WindowLayout, public testing::WithParamInterface<double> {};

TEST_P(WindowFitAtScale, MainWindowFitsTheLaptopsFreeAreaKeepsItsLayoutAndScrollsToEveryControl) {
    const QRect area = LaptopArea(GetParam());
    const QSize natural = window->size();
    look::FitWindowInside(*window, area);
    QApplication::processEvents();
    const QRect frame(window->pos(), window->size() + look::kFrameAllowance);
    EXPECT_TRUE(area.contains(frame)) << frame.width() << "x" << frame.height() << " at " << frame.x() << ","
                                      << frame.y() << " in " << area.width() << "x" << area.height();
    auto* scroller = window->findChild<QScrollArea*>(QStringLiteral("bodyScroller"));
    ASSERT_NE(scroller, nullptr);
    QWidget* body = scroller->widget();
    EXPECT_EQ(body->size(), QSize(860, 554)) << "the template keeps its size and layout";
    // Every part of the body can be scrolled into view.
    EXPECT_GE(scroller->viewport()->width() + scroller->horizontalScrollBar()->maximum(), body->width());
    EXPECT_GE(scroller->viewport()->height() + scroller->verticalScrollBar()->maximum(), body->height());
    const bool fits = natural.width() + look::kFrameAllowance.width() <= area.width() &&
                      natural.height() + look::kFrameAllowance.height() <= area.height();
    EXPECT_EQ(window->size() == natural, fits);
    // The status bar stays in sight with its three panes.
    auto* status = window->findChild<QStatusBar*>();
    EXPECT_LE(status->geometry().bottom(), window->height() - 1);
    const auto pane = [&](int index) {
        return window->findChild<QLabel*>(QStringLiteral("pane%1").arg(index));
    };
    EXPECT_GT(pane(2)->width(), 0);
    EXPECT_LE(pane(2)->mapTo(window.get(), QPoint(pane(2)->width(), 0)).x(), window->width());
    EXPECT_TRUE(window->findChild<QMenuBar*>()->isVisible());
}

TEST_P(WindowFitAtScale, OscilloscopeOpensInsideTheFreeArea) {
    const QRect area = LaptopArea(GetParam());
    window->OnScope();
    QWidget* scope = window->scopeDialog();
    ASSERT_NE(scope, nullptr);
    // Its first size and place as the fitting of every shown window makes them on this area.
    look::FitWindowInside(*scope, area);
    const QRect frame(scope->pos(), scope->size() + look::kFrameAllowance);
    EXPECT_TRUE(area.contains(frame))
        << frame.width() << "x" << frame.height() << " at " << frame.x() << "," << frame.y();
    EXPECT_GE(scope->width(), scope->minimumSizeHint().width());
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowFitAtScale, testing::Values(1.0, 1.25, 1.5, 2.0));

// The OBD dialogs in a language of the shipped files, fitted as the program fits every shown window.
class ObdDialogFit : public testing::TestWithParam<std::tuple<double, const char*>>, protected MainWindowRig {
  protected:
    void SetUp() override {
        app::CR8App::ApplySkin(TestApplication());
        const auto& [scale, language] = GetParam();
        folder = std::filesystem::temp_directory_path() / ("k42-dialog-fit-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Lang");
        const auto shipped = std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir" / "Lang";
        for (const char* name : {"English.lng", "Chinese.lng"})
            std::filesystem::copy_file(shipped / name, folder / "Lang" / name);
        std::ofstream(folder / "language.ini", std::ios::binary) << language << "\r\n3.1";
        OpenWindow(folder);
    }
    void TearDown() override {
        window.reset();
        std::filesystem::remove_all(folder);
    }
    // Shown and fitted into the laptop's free area at the scale: its frame lies inside the area.
    void ShowFitted(QWidget& dialog) {
        const QRect area = LaptopArea(std::get<0>(GetParam()));
        dialog.show();
        look::FitWindowInside(dialog, area);
        QApplication::processEvents();
        const QRect frame(dialog.pos(), dialog.size() + look::kFrameAllowance);
        EXPECT_TRUE(area.contains(frame))
            << dialog.objectName().toStdString() << " " << frame.width() << "x" << frame.height() << " at "
            << frame.x() << "," << frame.y() << " in " << area.width() << "x" << area.height();
    }

    std::filesystem::path folder;
    // With no port to search, the window warns that no ECU was found, at a moment a loaded machine decides;
    // the warning is answered so that it never holds a test.
    MessageBoxHook boxes;
};

TEST_P(ObdDialogFit, SmartCalibrationKeepsItsLayoutAndScrollsToEveryControl) {
    app::DialogSmart& smart = window->obdSession().smartDialog();
    auto* scroller = smart.findChild<QScrollArea*>(QStringLiteral("smartScroller"));
    ASSERT_NE(scroller, nullptr);
    QWidget* body = scroller->widget();
    const QSize natural = smart.size();
    ShowFitted(smart);
    EXPECT_EQ(body->size(), natural) << "the template keeps its size and layout";
    EXPECT_GE(scroller->viewport()->width() + scroller->horizontalScrollBar()->maximum(), body->width());
    EXPECT_GE(scroller->viewport()->height() + scroller->verticalScrollBar()->maximum(), body->height());
    ExpectEveryControlWholeInside(body);
    smart.hide();
}

TEST_P(ObdDialogFit, TroubleCodesShrinkToTheAreaWithTheirButtonsWhole) {
    app::DialogErrCod& codes = window->obdSession().faultCodeDialog();
    ShowFitted(codes);
    ExpectEveryControlWholeInside(&codes);
    for (int id : {app::DialogErrCod::kClearId, app::DialogErrCod::kExitId, app::DialogErrCod::kCodeListId})
        EXPECT_TRUE(codes.findChild<QWidget*>(QString::number(id))->isVisible()) << id;
    codes.hide();
}

TEST_P(ObdDialogFit, DrivesViewKeepsEveryControlWholeInTheArea) {
    window->OnDrivesFit();
    app::DrivesView* view = window->drivesView();
    ASSERT_NE(view, nullptr);
    ShowFitted(*view);
    ExpectEveryControlWholeInside(view);
    view->close();
}

TEST_P(ObdDialogFit, LibraryWindowKeepsEveryControlWholeInTheArea) {
    window->OnLibrary();
    app::LibraryWindow* library = window->libraryWindow();
    ASSERT_NE(library, nullptr);
    ShowFitted(*library);
    // The vehicle form scrolls inside its own area; everything else is whole in the window.
    auto* scroller = library->findChild<QScrollArea*>(QStringLiteral("LibraryFormScroller"));
    ASSERT_NE(scroller, nullptr);
    for (QWidget* child : library->findChildren<QWidget*>()) {
        // A table's header is sized by its table, as Qt's own parts of a control are.
        if (!child->isVisible() || child->objectName().startsWith("qt_") || scroller->isAncestorOf(child) ||
            qobject_cast<QHeaderView*>(child))
            continue;
        const QRect inWindow(child->mapTo(library, QPoint(0, 0)), child->size());
        EXPECT_TRUE(library->rect().contains(inWindow))
            << child->metaObject()->className() << " " << child->objectName().toStdString() << " at "
            << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height();
        const QSize least = child->minimumSizeHint();
        EXPECT_TRUE(!least.isValid() ||
                    (child->width() >= least.width() && child->height() >= least.height()))
            << child->metaObject()->className() << " " << child->objectName().toStdString() << " squeezed to "
            << child->width() << "x" << child->height() << " from " << least.width() << "x" << least.height();
    }
    library->close();
}

INSTANTIATE_TEST_SUITE_P(ScalesAndLanguages, ObdDialogFit,
                         testing::Combine(testing::Values(1.0, 1.25, 1.5, 2.0),
                                          testing::Values("English.lng", "Chinese.lng")),
                         [](const testing::TestParamInfo<std::tuple<double, const char*>>& info) {
                             const std::string language = std::get<1>(info.param);
                             return "percent" + std::to_string(int(std::get<0>(info.param) * 100)) + "_" +
                                    language.substr(0, language.find('.'));
                         });

}  // namespace
}  // namespace k42::test
