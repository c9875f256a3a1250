/*
 * Checks how an installer code is scrambled for storage, how typed text becomes a four-byte code,
 * which mode a stored code selects, and the dialog sequence that changes it. The dialog tests go
 * through Run, which hands RunManufacturerPassword the current state, a factory code, the message
 * texts, scripted prompts and a store in memory. The prompts take their answers from queues and
 * collect the messages shown, so a test fills the queues first and then compares the returned
 * state, the messages and what is left in the store.
 */
#include "files/installer_code.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "files/manufacturer_password.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

// Stops at the terminating zero or after four characters and leaves the rest zero: "ab" gives a,
// b, 0, 0.
PasswordCode Code(const char* text) {
    PasswordCode code{};
    for (std::size_t i = 0; i < 4 && text[i]; ++i) code[i] = static_cast<std::uint8_t>(text[i]);
    return code;
}

TEST(InstallerCode, ScrambleRoundTripsEveryByteAsSixteenUpperCaseHexDigits) {
    for (const PasswordCode& code :
         {Code("WKS1"), Code("ab"), PasswordCode{0, 0xFF, 0x80, 0x7F}, kNoPassword}) {
        const std::string stored = ScrambleInstallerCode(code);
        ASSERT_EQ(stored.size(), 16u);
        for (char c : stored) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << stored;
        EXPECT_EQ(UnscrambleInstallerCode(stored), code) << stored;
    }
    // The code does not stand in the store in the clear.
    EXPECT_EQ(ScrambleInstallerCode(Code("WKS1")).find("574B5331"), std::string::npos);
}

TEST(InstallerCode, APairNotInTheTableOrAWrongLengthMeansNoCode) {
    std::string stored = ScrambleInstallerCode(Code("WKS1"));
    // A stored code has 16 digits, so 15, 18 and none are refused. The two cases further down keep
    // the length right and spoil one pair.
    EXPECT_FALSE(UnscrambleInstallerCode(stored.substr(0, 15)));
    EXPECT_FALSE(UnscrambleInstallerCode(stored + "00"));
    EXPECT_FALSE(UnscrambleInstallerCode(""));
    // 0x00 is not one of the table's values; "G" is no hexadecimal digit.
    EXPECT_FALSE(UnscrambleInstallerCode("00" + stored.substr(2)));
    EXPECT_FALSE(UnscrambleInstallerCode(stored.substr(0, 14) + "G0"));
}

TEST(InstallerCode, EnteredCodeTakesTheLow8BitsOfAtMostFourCharacters) {
    EXPECT_EQ(EnteredCodeFromText(u"ab"), (PasswordCode{'a', 'b', 0, 0}));
    EXPECT_EQ(EnteredCodeFromText(u""), PasswordCode{});
    EXPECT_EQ(EnteredCodeFromText(u"0123456789"), Code("0123")) << "pasted text";
    EXPECT_EQ(EnteredCodeFromText(u"中"), (PasswordCode{0x2D, 0, 0, 0})) << "U+4E2D";
    // The limit counts UTF-16 units, not characters. U+1D11E is the pair D834 DD1E and gives 34
    // and 1E, which fills the fourth place, so x is dropped. The euro sign, U+20AC, gives AC.
    EXPECT_EQ(EnteredCodeFromText(u"é€𝄞x"), (PasswordCode{0xE9, 0xAC, 0x34, 0x1E}))
        << "é, €, a surrogate pair";
}

TEST(InstallerCode, ModesFromTheStoredCodeAndTheFactoryCode) {
    const auto none = SelectInstallerCodeMode(std::nullopt, Code("FACT"));
    EXPECT_FALSE(none.hasStoredCode);
    EXPECT_FALSE(none.factoryCodeMode);
    EXPECT_EQ(MenuRemovalFor(none), PasswordMenuRemoval::None);

    const auto installer = SelectInstallerCodeMode(Code("WKS1"), Code("FACT"));
    EXPECT_TRUE(installer.hasStoredCode);
    EXPECT_FALSE(installer.factoryCodeMode);
    EXPECT_EQ(installer.installerCode, Code("WKS1"));
    EXPECT_EQ(MenuRemovalFor(installer), PasswordMenuRemoval::PasswordSetting);

    // A stored code equal to the factory code turns on the factory mode and is not reported as a
    // stored code, so callers must look at both flags.
    const auto factory = SelectInstallerCodeMode(Code("FACT"), Code("FACT"));
    EXPECT_FALSE(factory.hasStoredCode);
    EXPECT_TRUE(factory.factoryCodeMode);
    EXPECT_EQ(MenuRemovalFor(factory), PasswordMenuRemoval::ManufacturerPassword);

    // Without a factory code set for the installation, no stored code selects the factory mode.
    EXPECT_TRUE(SelectInstallerCodeMode(Code("FACT"), std::nullopt).hasStoredCode);
}

TEST(InstallerCode, FactoryCodeIsASettingOfFourUpperCaseLetters) {
    const test::TempFolder home("k42-factory-code");
    const std::filesystem::path folder = home.path();
    const auto read = [&](const std::string& text) {
        // The temporary stream closes the file at the end of the statement, so the read below sees
        // the whole text. Each call replaces the text of the one before.
        std::ofstream(folder / "Config.ini", std::ios::binary) << text;
        return ReadFactoryCode(folder / "Config.ini");
    };
    EXPECT_EQ(read("INJ_ADD=1\r\nFACTORY_CODE=QZRT\r\n"), Code("QZRT"));
    EXPECT_FALSE(read("FACTORY_CODE=qzrt\n"));
    EXPECT_FALSE(read("FACTORY_CODE=QZRTX\n"));
    EXPECT_FALSE(read("FACTORY_CODE=QZ1T\n"));
    EXPECT_FALSE(read("INJ_ADD=1\n"));
    // Only a regular file within the settings files' bound is read: a folder or a huge file gives no code.
    EXPECT_FALSE(read("FACTORY_CODE=QZRT\n" + std::string(70 * 1024, '#') + "\n"));
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(ReadFactoryCode(folder / "Config.ini"));
    // create_directories also brings back the home folder that was removed above.
    std::filesystem::create_directories(folder / "Config.ini");
    EXPECT_FALSE(ReadFactoryCode(folder / "Config.ini"));
}

TEST(InstallerCode, PasswordSettingSendsTheEnteredBytesOrNoPassword) {
    EXPECT_EQ(PasswordToSet(Code("ab")), (PasswordCode{'a', 'b', 0, 0}));
    EXPECT_EQ(PasswordToSet(PasswordCode{}), kNoPassword) << "empty entry";
}

// The dialogs answered from a script; a dialog with nothing left to answer is cancelled.
class ScriptedPrompts : public PasswordPrompts {
  public:
    std::deque<PasswordCode> passwords;                          // DialogPassword answers
    std::deque<std::pair<PasswordCode, PasswordCode>> newCodes;  // OK presses in DialogPasswordFac
    std::vector<std::string> messages;

    // An empty queue gives an all-zero code, the same as an empty entry, so a test acts out Esc by
    // leaving passwords empty.
    PasswordCode AskPassword() override {
        if (passwords.empty()) return {};
        const PasswordCode code = passwords.front();
        passwords.pop_front();
        return code;
    }
    // Plays the dialog's OK button. Each queued pair is one press: onOk judges it, and unless it
    // returns Close the dialog stays open and the next pair is tried. When the pairs run out, the
    // dialog counts as cancelled and returns an empty code.
    PasswordCode AskNewCode(const std::function<FactoryOk(const PasswordCode&, const PasswordCode&,
                                                          PasswordCode&)>& onOk) override {
        while (!newCodes.empty()) {
            const auto [first, second] = newCodes.front();
            newCodes.pop_front();
            PasswordCode entered{};
            if (onOk(first, second, entered) == FactoryOk::Close) return entered;
        }
        return {};
    }
    void ShowPasswordMessage(const std::string& text, const std::string&) override {
        messages.push_back(text);
    }
};

class MemoryStore : public InstallerCodeStore {
  public:
    // Holds the scrambled text and not the code, so Read passes through the same conversion the
    // tests above check. Tests look at it directly to see that a code was removed, since Read also
    // gives nullopt for a text it cannot unscramble.
    std::optional<std::string> value;
    std::optional<PasswordCode> Read() override {
        return value ? UnscrambleInstallerCode(*value) : std::nullopt;
    }
    void Write(const PasswordCode& code) override { value = ScrambleInstallerCode(code); }
    void Remove() override { value.reset(); }
};

class ManufacturerPassword : public testing::Test {
  protected:
    // Prompts and store last for the whole test, so a second Run finds the answers, messages and
    // stored code that the first one left.
    InstallerCodeState Run(const InstallerCodeState& current) {
        return RunManufacturerPassword(current, Code("FACT"), messages, prompts, store);
    }
    // Writes the store first and derives the state from it, so the two agree when Run starts.
    InstallerCodeState Stored(const char* code) {
        store.Write(Code(code));
        return SelectInstallerCodeMode(store.Read(), Code("FACT"));
    }
    MessageTexts messages;
    ScriptedPrompts prompts;
    MemoryStore store;
};

TEST_F(ManufacturerPassword, NewCodeTwiceAndConfirmedIsStoredAndSelectsItsMode) {
    prompts.newCodes = {{Code("WKS1"), Code("WKS1")}};
    prompts.passwords = {Code("WKS1")};
    // With no stored code the current one is not asked for, so the single password answers the
    // confirmation.
    const InstallerCodeState state = Run({});
    EXPECT_TRUE(state.hasStoredCode);
    EXPECT_EQ(state.installerCode, Code("WKS1"));
    EXPECT_EQ(store.Read(), Code("WKS1"));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{messages[27]});

    // A code is stored now, so the first answer is the current code and the second confirms the
    // new one. FACT equals the factory code and selects that mode.
    prompts.passwords = {Code("WKS1"), Code("FACT")};
    prompts.newCodes = {{Code("FACT"), Code("FACT")}};
    EXPECT_TRUE(Run(state).factoryCodeMode);
}

TEST_F(ManufacturerPassword, EscInTheFirstDialogIsAWrongEntry) {
    const InstallerCodeState current = Stored("WKS1");
    prompts.newCodes = {{Code("NEW1"), Code("NEW1")}};
    const InstallerCodeState state = Run(current);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"密码输入错误！"});
    EXPECT_EQ(state.installerCode, Code("WKS1"));
    EXPECT_EQ(prompts.newCodes.size(), 1u) << "the new-code dialog never opened";
}

TEST_F(ManufacturerPassword, TwoEmptyEntriesClearTheStoredCode) {
    const InstallerCodeState current = Stored("WKS1");
    // One answer is enough: two empty entries clear the code without a confirmation.
    prompts.passwords = {Code("WKS1")};
    prompts.newCodes = {{PasswordCode{}, PasswordCode{}}};
    const InstallerCodeState state = Run(current);
    EXPECT_FALSE(store.value);
    EXPECT_FALSE(state.hasStoredCode);
    EXPECT_FALSE(state.factoryCodeMode);
    EXPECT_EQ(state.installerCode, PasswordCode{});
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"设置密码已清除！"});
}

TEST_F(ManufacturerPassword, DifferentEntriesAndAWrongConfirmationKeepTheDialogOpen) {
    prompts.newCodes = {
        {Code("AAAA"), Code("AAAB")}, {Code("AAAA"), Code("AAAA")}, {Code("AAAA"), Code("AAAA")}};
    prompts.passwords = {Code("AAAX"), Code("AAAA")};
    const InstallerCodeState state = Run({});
    // The first pair differs (23). The second agrees and leads to the confirmation (27), which
    // AAAX fails (24). The third agrees (27) and AAAA confirms it.
    EXPECT_EQ(prompts.messages,
              (std::vector<std::string>{messages[23], messages[27], messages[24], messages[27]}));
    EXPECT_EQ(state.installerCode, Code("AAAA"));
    EXPECT_TRUE(prompts.newCodes.empty());
}

TEST_F(ManufacturerPassword, FourBlanksOrACancelStoreNothing) {
    prompts.newCodes = {{Code("    "), Code("    ")}};
    prompts.passwords = {Code("    ")};
    EXPECT_FALSE(Run({}).hasStoredCode);
    EXPECT_FALSE(store.value);
    // The first run used up the scripted pair, so the second has nothing to answer and is
    // cancelled. The messages are cleared to show that a cancel adds none.
    prompts.messages.clear();
    EXPECT_FALSE(Run({}).hasStoredCode) << "cancelled at once";
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(store.value);
}

}  // namespace
}  // namespace k42
