// Float data exchange: the reading rule (a formatted scan of the first 399
// characters, narrowed to float), the "%.6g" display, and what a failed
// exchange does: the prompt, focus and selection, and the members it leaves.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <cmath>
#include <string>

#include "platform/dialog.h"
#include "platform/modal_services.h"
#include "platform/resources.h"
#include "platform/win_app.h"
#include "qt_test_support.h"

namespace {

// Each row gives a text, whether it parses and the float expected; the lone sign and the lone
// point show that a number needs at least one digit.
TEST(ParseFloatText, ReadsTheLeadingNumberAsTheRuntimeScanDoes) {
    struct Case {
        const char* why;
        std::string text;
        bool ok;
        float value;
    } cases[] = {
        {"plain zero", "0", true, 0.0f},
        {"trailing letters are ignored", "2abc", true, 2.0f},
        {"leading blanks are skipped", "  1.5x", true, 1.5f},
        {"negative fraction", "-0.25", true, -0.25f},
        {"exponent form", "1e3", true, 1000.0f},
        {"narrowed to float", "0.1", true, 0.1f},
        {"empty text", "", false, 0.0f},
        {"a lone minus sign", "-", false, 0.0f},
        {"letters only", "abc", false, 0.0f},
        {"a lone point", ".", false, 0.0f},
    };
    for (const Case& c : cases) {
        // The output starts at 123, a value no row produces, so a refused text can be seen to
        // leave it untouched, while an accepted "0" can be seen to write 0.
        float value = 123.0f;
        EXPECT_EQ(ParseFloatText(c.text.c_str(), value), c.ok) << c.why;
        EXPECT_EQ(value, c.ok ? c.value : 123.0f) << c.why;
    }
}

// 1e39 fits a double but exceeds the largest float, about 3.4e38. The scan therefore succeeds and
// only the narrowing overflows, so the result is true with an infinity that keeps the sign.
TEST(ParseFloatText, ValuesBeyondFloatBecomeInfinite) {
    float value = 0.0f;
    ASSERT_TRUE(ParseFloatText("1e39", value));
    EXPECT_TRUE(std::isinf(value) && value > 0);
    ASSERT_TRUE(ParseFloatText("-1e39", value));
    EXPECT_TRUE(std::isinf(value) && value < 0);
}

constexpr int kDialog = 700;
constexpr int kFirst = 701;
constexpr int kSecond = 702;

const ResourceModule& exchange_resources() {
    // A function-local static, because the fixture registers its address and dialogs look their
    // template up through that pointer later.
    static const ResourceModule module{
        {{kDialog, "Exchange", 100, 60, "MS Shell Dlg", 8, WS_POPUP | WS_CAPTION, 0,
          {
              {IDOK, ControlKind::DefPushButton, "OK", 5, 40, 40, 14, WS_TABSTOP},
              {kFirst, ControlKind::Edit, nullptr, 5, 5, 40, 14, WS_BORDER | WS_TABSTOP},
              {kSecond, ControlKind::Edit, nullptr, 5, 22, 40, 14, WS_BORDER | WS_TABSTOP},
          }}},
        {},
        {}};
    return module;
}

class CExchangeDlg : public CDialog {
public:
    CExchangeDlg() : CDialog(kDialog) {}
    float first = 0.0f;
    float second = 0.0f;

protected:
    // Both directions of UpdateData pass through here. The order matters: a failed read of the
    // first edit must leave the second unread.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, kFirst, first);
        DDX_Text(pDX, kSecond, second);
    }
};

class DataExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureOffscreenApplication();
        AfxSetResourceModule(&exchange_resources());
        // With the script active, a prompt is recorded in script.messages and does not wait for a
        // user.
        script.active = true;
        script.messages.clear();
        // Create comes last because it needs the Qt application and looks up template 700 in the
        // registered module.
        ASSERT_TRUE(dlg.Create());
    }
    void TearDown() override {
        dlg.DestroyWindow();
        // The script is one object shared by the whole program, so assigning a fresh one keeps
        // recorded prompts out of later tests.
        script = ModalScript{};
        AfxSetResourceModule(nullptr);
    }
    QLineEdit* edit(int id) { return static_cast<QLineEdit*>(dlg.GetDlgItem(id)->GetSafeWidget()); }

    // Declared before the dialog, so it is built first and destroyed last; its name is the caption
    // expected on the prompt.
    CWinApp app{"Exchange App"};
    ModalScript& script = AfxModalScript();
    CExchangeDlg dlg;
};

// The value 1234567 has exponent 6, which is not below the precision of 6, so "%.6g" switches to
// exponent form and rounds to 1.23457e+06. The float nearest 0.1 differs from it only after the
// sixth digit.
TEST_F(DataExchangeTest, ShowingPrintsSixSignificantDigits) {
    struct Case {
        const char* why;
        float value;
        const char* text;
    } cases[] = {
        {"zero shows as 0", 0.0f, "0"},
        {"short fractions stay short", 0.5f, "0.5"},
        {"float noise is hidden", 0.1f, "0.1"},
        {"seven digits round to six", 1234567.0f, "1.23457e+06"},
        {"negative", -2.25f, "-2.25"},
    };
    for (const Case& c : cases) {
        dlg.first = c.value;
        ASSERT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(edit(kFirst)->text().toStdString(), c.text) << c.why;
    }
}

TEST_F(DataExchangeTest, ReadingFillsTheMembersInOrder) {
    edit(kFirst)->setText("2abc");
    edit(kSecond)->setText(" -3.5");
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.first, 2.0f);
    EXPECT_EQ(dlg.second, -3.5f);
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(DataExchangeTest, OnlyTheFirst399CharactersAreRead) {
    // 399 blanks fill the whole window, so the scan sees no digit. One blank fewer makes the 5 the
    // 399th character, the last one read.
    edit(kFirst)->setText(QString(399, ' ') + "5");
    EXPECT_FALSE(dlg.UpdateData(TRUE)) << "the number starts at character 400";
    edit(kFirst)->setText(QString(398, ' ') + "5");
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.first, 5.0f);
}

TEST_F(DataExchangeTest, AFailedReadPromptsSelectsAndStopsTheExchange) {
    // The members differ from anything the edits could yield, so a stray write would show. "9" is
    // readable on purpose: second can stay 2 only if the exchange stopped at the first edit.
    dlg.first = 1.0f;
    dlg.second = 2.0f;
    edit(kFirst)->setText("-");
    edit(kSecond)->setText("9");
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Enter a number.");
    EXPECT_EQ(script.messages[0].caption, "Exchange App");
    EXPECT_EQ(dlg.first, 1.0f) << "the failed member keeps its value";
    EXPECT_EQ(dlg.second, 2.0f) << "the members after it are not read";
    EXPECT_EQ(dlg.GetSafeWidget()->focusWidget(), edit(kFirst));
    EXPECT_EQ(edit(kFirst)->selectedText(), "-");
}

TEST_F(DataExchangeTest, OkStaysOpenUntilTheEditsHoldNumbers) {
    edit(kSecond)->setText("");
    dlg.SendMessage(WM_COMMAND, IDOK, 0);
    // A modal result of -1 means the dialog has not ended. The failed read must keep it there, and
    // the second OK can then replace it with IDOK.
    EXPECT_EQ(dlg.m_nModalResult, -1);
    EXPECT_EQ(script.message_texts(), (std::vector<std::string>{"Enter a number."}));
    edit(kSecond)->setText("4");
    dlg.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(dlg.m_nModalResult, IDOK);
    EXPECT_EQ(dlg.second, 4.0f);
}

}  // namespace
