// The parameter page, k42ctl and the configurator read every field through one table: for every value a field
// can hold, the page shows what `k42ctl diff` tells, and both programs leave the ECU with the same contents.
#include <map>
#include <string>

#include "headless_view.hpp"
#include "link/section_mask.hpp"
#include "model/config_compare.hpp"
#include "model/parameter_fields.hpp"
#include "page_fixture.hpp"
#include "pages/dialog_inject.hpp"

namespace k42::test {
namespace {

// The page's control of each field, by the field's label key (and suffix for the four voltages).
const std::map<std::string, int> kPageControls = {
    {"21", 1013},   {"22", 1011},   {"23", 1040},   {"24", 1012}, {"25", 1041}, {"26", 1050}, {"28", 1101},
    {"27", 1100},   {"29", 1106},   {"31", 1015},   {"32", 1016}, {"33", 1017}, {"34", 1020}, {"35", 1093},
    {"36", 1044},   {"37", 1053},   {"46", 1089},   {"41", 1021}, {"42", 1023}, {"43", 1025}, {"47", 1109},
    {"44", 1027},   {"45", 1039},   {"48", 1096},   {"51", 1028}, {"52", 1078}, {"53", 1029}, {"54 1", 1031},
    {"54 2", 1033}, {"54 3", 1035}, {"54 4", 1037}, {"55", 1091}, {"56", 1085}};

// Labels alone are ambiguous for the voltages, so the key is label key plus suffix: "54" with " 1"
// gives "54 1". A field without an entry yields 0, which the caller takes as "not on the page" and
// skips.
int PageControl(const ParameterField& field) {
    const std::string key = std::string(field.labelKey) + field.suffix;
    const auto it = kPageControls.find(key);
    return it == kPageControls.end() ? 0 : it->second;
}

// Covers the whole range of the stored type, not just what the page's control accepts, so
// out-of-range contents are tried too. An I16 field gives 65536 values, a Bit field two. The loop
// counts in int, so passing 127 or 32767 does not wrap.
std::vector<int> EveryStoredValue(const ParameterField& field) {
    const auto [first, last] = field.width == FieldWidth::I16   ? std::pair{-32768, 32767}
                               : field.width == FieldWidth::I8  ? std::pair{-128, 127}
                               : field.width == FieldWidth::Bit ? std::pair{0, 1}
                                                                : std::pair{0, 255};
    std::vector<int> values;
    for (int v = first; v <= last; ++v) values.push_back(v);
    return values;
}

// What `k42ctl diff` prints for the field of these sections.
std::string DiffText(const ParameterField& field, const EcuSections& sections) {
    // The comparison only reports fields that differ, so the copy gets a value certain to be
    // different: a held 0 becomes 1, and anything else, say 33, becomes 0.
    EcuSections other = sections;
    SetStoredValue(field, other.recordA, other.recordD,
                   StoredValue(field, sections.recordA, sections.recordD) == 0);
    // Fields are matched by address, so the caller must pass the table's own element and not a
    // copy. The sections in question go in second, which makes their text the right-hand one.
    for (const ParameterDifference& difference : CompareConfigurations(other, sections).parameters)
        if (difference.field == &field) return difference.right;
    return "(no difference told)";
}

class FieldTable : public PageFixture {
  protected:
    // The text the page shows for a field; a list without an entry for the value tells it as held.
    std::string PageText(const ParameterField& field, int id) {
        // Lists and buttons hold a position, not a stored value, so fromPosition translates first;
        // a button counts as position 1 when checked and 0 when not. A Display spin is compared by
        // its formatted text, any other spin by its plain number.
        QWidget* control = page->control(id);
        if (auto* list = qobject_cast<QComboBox*>(control)) {
            if (list->currentIndex() < 0) return list->placeholderText().toStdString();
            return field.text(field.fromPosition(list->currentIndex()));
        }
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            return field.text(field.fromPosition(button->isChecked() ? 1 : 0));
        auto* spin = qobject_cast<pages::ParameterSpin*>(control);
        if (spin->kind() == pages::ParameterSpin::Kind::Display) return spin->text().toStdString();
        return std::to_string(spin->value());
    }
};

TEST_F(FieldTable, PageShowsEveryValueOfEveryFieldAsDiffTellsIt) {
    Connect();
    // A copy, because the loop overwrites the work image. Restoring it before each value keeps one
    // round's changes out of the next.
    const EcuSections read = session->workImage();
    int checked = 0;
    for (const ParameterField& field : ParameterFields()) {
        const int id = PageControl(field);
        if (id == 0) continue;
        ++checked;
        for (int value : EveryStoredValue(field)) {
            session->workImage() = read;
            SetStoredValue(field, workA(), workD(), value);
            page->ShowRecordA();
            page->ShowRecordD();
            // Taken after the page has shown the records, since showing can settle a value: a
            // minPulse of 63 becomes 62. The diff text must describe the settled contents, not the
            // value set above.
            const EcuSections& shown = session->workImage();
            const std::string diff = DiffText(field, shown);
            const std::string text = PageText(field, id);
            // Without a list entry the page shows a placeholder such as "660 (held by the ECU)",
            // which is longer than the diff's text, so containing it is enough. Otherwise both
            // texts must be equal, and the first mismatch ends the test.
            if (qobject_cast<QComboBox*>(page->control(id)) && List(id)->currentIndex() < 0) {
                EXPECT_NE(text.find(diff), std::string::npos) << field.label << field.suffix << " = " << value
                                                              << ": \"" << text << "\" tells not " << diff;
            } else {
                ASSERT_EQ(text, diff) << field.label << field.suffix << " = " << value;
            }
        }
    }
    // A key in the map that matches no field would otherwise go unnoticed, as the loop runs over
    // the fields and not over the map.
    EXPECT_EQ(checked, static_cast<int>(kPageControls.size()));
}

TEST_F(FieldTable, ChangeOverSpeedBetweenTheListsStepsIsToldAsHeldAndNeverWritten) {
    sim::EcuOptions options;
    options.initialSections.recordA[5] = 33;  // 660 rpm: no entry between 600 and 700
    options.initialSections.recordD[12] = 3;  // 15 s: no entry below 30 s
    Connect(options);
    EXPECT_EQ(List(1016)->currentIndex(), -1);
    EXPECT_EQ(List(1016)->placeholderText(), QStringLiteral("660 (held by the ECU)"));
    EXPECT_EQ(List(1100)->currentIndex(), -1);
    EXPECT_EQ(List(1100)->placeholderText(), QStringLiteral("15 s (held by the ECU)"));
    // Gives the link time to send a write, so that the absence of both codes below means
    // something.
    timers->RunFor(2000);
    EXPECT_EQ(workA().Get(RecordA::switchRpm), 33);
    EXPECT_EQ(workD().Get(RecordD::lowLevelDelay), 3);
    for (std::uint8_t code : WriteCodes()) EXPECT_TRUE(code != 0x86 && code != 0xBC) << int(code);

    // A deliberate choice does replace the held value: 700 rpm is stored as 35, in steps of 20 rpm
    // like the 33 for 660.
    Choose(1016, 1);  // the fitter picks 700 rpm
    EXPECT_EQ(workA().Get(RecordA::switchRpm), 35);
    ASSERT_TRUE(RunUntilEcuHoldsRecords());
    EXPECT_EQ(ecu->Sections().recordA[5], 35);
}

TEST_F(FieldTable, RailTimeAboveItsSpinTellsTheHeldValueInItsTip) {
    sim::EcuOptions options;
    // Stored in tenths, so 150 is told as 15.0. The dialog is built after this value has been
    // read.
    options.initialSections.recordD[14] = 150;
    Connect(options);
    pages::AdvancedTexts texts;
    pages::DialogInject dialog(*session, texts, nullptr);
    EXPECT_EQ(dialog.minOpenSpin()->toolTip(), QStringLiteral("15.0 (held by the ECU)"));
    EXPECT_TRUE(dialog.maxOpenSpin()->toolTip().isEmpty());
    // A single step replaces the held value by one the spin can show, so the tip has nothing left
    // to tell.
    dialog.minOpenSpin()->stepBy(-1);
    EXPECT_TRUE(dialog.minOpenSpin()->toolTip().isEmpty()) << "the fitter's value is the spin's";
}

// The link with k42ctl's view, wired as k42ctl wires it: no page shows the records, the link settles them.
class CtlRig : public SimulatedEcuRig<ctl::HeadlessView> {
  public:
    CtlRig() {
        view.onNotice = [](const LinkNotice&) {};
        view.onPassword = [] { return std::array<std::uint8_t, 4>{}; };
        view.onLiveData = [](const LiveData&) {};
        view.onRememberPort = [](const std::string&) {};
        view.onBootloader = [](const std::string&) {};
        // These two handlers stand where the page would show a record. They settle the shown
        // values without any widget, which is what makes the two programs comparable.
        view.onShowRecordA = [this] { session->SettleShownRecordA(); };
        view.onShowRecordD = [this] { session->SettleShownRecordD(); };
        view.onDownloadEnded = [this](DownloadOutcome outcome, std::uint8_t) { ended = outcome; };
    }
    // Empty until a download ends. It is set for whatever outcome is reported, so waiting on it
    // tells that the download is over, not how it went.
    std::optional<DownloadOutcome> ended;
};

TEST_F(FieldTable, PageAndK42ctlLeaveTheEcuWithTheSameContentsForOutOfRangeRecords) {
    sim::EcuOptions options;
    auto& a = options.initialSections.recordA;  // wire layout
    a[3] = 63;                                  // minPulse: shows 1.0, settles to 62
    a[5] = 33;                                  // switchRpm between the list's steps: kept
    // Low byte first: 0x01 and 0xFF form 0xFF01, which is -255 as a signed 16-bit number.
    a[9] = 0x01;                                // correctionOffset -255
    a[10] = 0xFF;
    a[14] = 253;  // a level voltage above its spin
    auto& d = options.initialSections.recordD;
    d[3] = 50;    // workPressure below its spin
    d[5] = 255;   // pressureFaultTime above its spin
    d[10] = 1;    // asyncInjectionTime shows 0
    d[14] = 150;  // railMinOpenTime above the dialog's spin: kept

    // A file with values out of range of its own.
    EcuSections file;
    // Three of these values are checked at the end: 31 is switchRpm, 620 rpm and so between two
    // list entries, while the two 251 are the first level voltage and pressureFaultTime, each one
    // above the 250 they settle to.
    file.recordA.bytes = {15, 1, 0, 7, 40, 31, 0, 70, 100, 0, 0x05, 0x00, 0, 0, 0, 251, 100, 150, 200, 0};
    file.recordD.bytes = {0, 20, 0, 40, 30, 251, 1, 0, 0, 7, 3, 100, 3, 1, 120, 255, 0, 0, 25, 200, 10, 70};

    Connect(options);
    ASSERT_TRUE(RunUntilEcuHoldsRecords());
    CtlRig ctl;
    ctl.Build(options);
    ctl.Open();
    ASSERT_TRUE(ctl.RunUntilSynchronised());
    // Being synchronised is not enough, as settled values still have to be written back. The wait
    // ends once no write is pending and both simulated ECUs agree, so the download starts from
    // equal contents.
    ASSERT_TRUE(ctl.timers->RunUntil(
        [&] {
            return !ctl.session->flags().Test(LinkFlag::WritePending) && HeldBy(*ctl.ecu) == HeldBy(*ecu);
        },
        30'000))
        << "after reading, both ECUs hold the same";

    ASSERT_TRUE(session->StartConfigDownload(file));
    ASSERT_TRUE(ctl.session->StartConfigDownload(file));
    ASSERT_TRUE(timers->RunUntil([&] { return !session->flags().Test(LinkFlag::ConfigDownload); }, 60'000));
    ASSERT_TRUE(RunUntilEcuHoldsRecords());
    ASSERT_TRUE(ctl.timers->RunUntil([&] { return ctl.ended.has_value(); }, 60'000));
    // The end of the download may leave settled values still to be written. Record D is compared
    // only in its written part, since the rest would not become equal through writes.
    ASSERT_TRUE(ctl.timers->RunUntil(
        [&] {
            return !ctl.session->flags().Test(LinkFlag::WritePending) &&
                   ctl.session->ecuImage().recordA == ctl.session->workImage().recordA &&
                   WrittenPartEqual(ctl.session->ecuImage().recordD, ctl.session->workImage().recordD);
        },
        30'000));

    EXPECT_EQ(HeldBy(*ctl.ecu), HeldBy(*ecu));
    // Goes further than the ECU contents: the work images must match in full, including what is
    // not written to the ECU.
    EXPECT_EQ(ctl.session->workImage(), session->workImage()) << "a save writes the same file";
    EXPECT_EQ(HeldBy(*ecu).recordA.Get(RecordA::switchRpm), 31) << "between the list's steps: kept";
    EXPECT_EQ(HeldBy(*ecu).recordD.Get(RecordD::pressureFaultTime), 250);
    EXPECT_EQ(HeldBy(*ecu).recordA.levelVoltage(0), 250);
}

}  // namespace
}  // namespace k42::test
