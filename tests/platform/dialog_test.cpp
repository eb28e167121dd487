// Dialogs built from templates: layout in dialog units, tab order, message
// routing through message maps, notification lockout, default commands,
// timers and the system menu.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/key_wait.h"
#include "platform/modal_services.h"
#include "platform/resources.h"
#include "platform/win_app.h"
#include "qt_test_support.h"

namespace {

constexpr int kProbeDialog = 500;
constexpr int kGoButton = 600;
constexpr int kEdit = 601;
constexpr int kPlainEdit = 602;

// The second edit has no WS_TABSTOP, so the tab-order test can see it skipped. The picture and the
// label share IDC_STATIC, so that identifier does not name one control.
const ResourceModule& probe_resources() {
    static const ResourceModule module{
        {{kProbeDialog, "Probe", 160, 80, "MS Shell Dlg", 8, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0,
          {
              {IDOK, ControlKind::DefPushButton, "OK", 10, 60, 40, 14, WS_TABSTOP},
              {IDCANCEL, ControlKind::PushButton, "Cancel", 60, 60, 40, 14, WS_TABSTOP},
              {IDC_STATIC, ControlKind::StaticPicture, nullptr, 7, 7, 50, 30, SS_BLACKRECT},
              {kGoButton, ControlKind::PushButton, "Go", 110, 10, 40, 14, WS_TABSTOP},
              {IDC_STATIC, ControlKind::StaticText, "Label", 110, 28, 40, 8, 0},
              {kEdit, ControlKind::Edit, nullptr, 110, 40, 40, 14, WS_BORDER | WS_TABSTOP | ES_CENTER},
              {kPlainEdit, ControlKind::Edit, nullptr, 60, 40, 40, 14, WS_BORDER},
          }}},
        {},
        {}};
    return module;
}

// Handlers of both the application and the dialog append here, so a test can check what ran and in
// which order. Tests outside the fixture must clear it themselves.
std::vector<std::string> g_log;

class CProbeApp : public CWinApp {
public:
    CProbeApp() : CWinApp("Probe App") {}
    void OnHelpProbe() { g_log.push_back("help"); }

protected:
    DECLARE_MESSAGE_MAP()
};

// ID_HELP has an entry here and none in the dialog's map, which is what lets a test see a command
// passed on to the application.
BEGIN_MESSAGE_MAP(CProbeApp, CWinApp)
    ON_COMMAND(ID_HELP, &CProbeApp::OnHelpProbe)
END_MESSAGE_MAP()

class CProbeDlg : public CDialog {
public:
    CProbeDlg() : CDialog(kProbeDialog) {}
    void OnGo() { g_log.push_back("go"); }
    void OnEdit() { g_log.push_back("edit:" + GetDlgItem(kEdit)->GetWindowTextString()); }
    // depth counts the ticks now running. The optional wait dispatches events in mid-handler, so a
    // timer that could re-enter would raise max_depth to 2.
    void OnTimer(UINT_PTR id) {
        g_log.push_back("timer:" + std::to_string(id));
        ++depth;
        max_depth = std::max(max_depth, depth);
        if (wait_in_tick) WaitKey(40);
        --depth;
    }
    void OnSysCommand(UINT id, LPARAM l) {
        g_log.push_back("sys:" + std::to_string(id));
        // Logging alone would swallow the command: the base handler must still run, as it is what
        // turns SC_CLOSE into a cancelled dialog.
        CDialog::OnSysCommand(id, l);
    }
    void OnDestroy() { g_log.push_back("destroy"); }

    bool wait_in_tick = false;
    int depth = 0;
    int max_depth = 0;

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeDlg, CDialog)
    ON_BN_CLICKED(kGoButton, &CProbeDlg::OnGo)
    ON_EN_CHANGE(kEdit, &CProbeDlg::OnEdit)
    ON_WM_TIMER()
    ON_WM_SYSCOMMAND()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureOffscreenApplication();
        AfxSetResourceModule(&probe_resources());
        g_log.clear();
        ASSERT_TRUE(dlg.Create());
    }
    void TearDown() override {
        // The window goes while its template module is still registered and the application object
        // still exists.
        dlg.DestroyWindow();
        AfxSetResourceModule(nullptr);
    }
    QWidget* widget(int id) { return dlg.GetDlgItem(id)->GetSafeWidget(); }

    CProbeApp app;
    CProbeDlg dlg;
};

// A horizontal unit is 6/4 pixel and a vertical one 13/8. So 7 units give 10.5, rounded to 11,
// across and 11.375, rounded to 11, down. Each count is run through both conversions, though the
// label may describe just one of them.
TEST(DialogUnits, ConvertWithTheSixByThirteenBaseUnit) {
    struct Case {
        const char* why;
        int units, x_pixels, y_pixels;
    } cases[] = {
        {"main dialog width and height", 320, 480, 520},
        {"main dialog height", 200, 300, 325},
        {"halves round away from zero", 7, 11, 11},
        {"picture width 355.5 rounds up", 237, 356, 385},
        {"picture height 268.125 rounds down", 165, 248, 268},
        {"zero", 0, 0, 0},
        {"negative halves round away from zero", -7, -11, -11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DialogUnitsToPixelsX(c.units), c.x_pixels) << c.why;
        EXPECT_EQ(DialogUnitsToPixelsY(c.units), c.y_pixels) << c.why;
    }
}

TEST_F(DialogTest, ControlsSitWhereTheTemplateSaysWithTheirTexts) {
    const DialogTemplate* tpl = FindDialogTemplate(kProbeDialog);
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(dlg.GetSafeWidget()->windowTitle(), "Probe");
    // 160 * 6 / 4 is 240 and 80 * 13 / 8 is 130.
    EXPECT_EQ(dlg.GetSafeWidget()->size(), QSize(240, 130));
    for (const ControlTemplate& c : tpl->controls) {
        // Two controls carry this identifier, so a lookup by it could not tell which one is meant.
        if (c.id == IDC_STATIC) continue;
        const QRect expected(DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y), DialogUnitsToPixelsX(c.cx),
                             DialogUnitsToPixelsY(c.cy));
        EXPECT_EQ(widget(c.id)->geometry(), expected) << "control " << c.id;
        // The edits have no template text, and a null pointer must not reach the comparison.
        if (c.text != nullptr) {
            EXPECT_EQ(dlg.GetDlgItem(c.id)->GetWindowTextString(), c.text);
        }
    }
    EXPECT_TRUE(static_cast<QAbstractButton*>(widget(IDOK))->property("default").toBool());
    EXPECT_EQ(static_cast<QLineEdit*>(widget(kEdit))->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

TEST_F(DialogTest, TabOrderFollowsTemplateOrderOverTabStopsOnly) {
    std::vector<QWidget*> order;
    QWidget* w = widget(IDOK);
    for (int i = 0; i < 4; ++i) {
        order.push_back(w);
        // Moves on at least once, then passes over widgets that take no focus, such as the labels
        // and the plain edit. It ends because the OK button is itself a tab stop in the circular
        // chain.
        do w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus);
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{widget(IDOK), widget(IDCANCEL), widget(kGoButton), widget(kEdit)}));
    EXPECT_EQ(widget(kPlainEdit)->focusPolicy(), Qt::NoFocus);
}

TEST_F(DialogTest, ResizingMovesNoControl) {
    const QRect before = widget(kGoButton)->geometry();
    // Far larger than the 240 x 130 of the template, so any layout that stretched or anchored
    // controls would show.
    dlg.GetSafeWidget()->resize(600, 400);
    PumpFor(10);
    EXPECT_EQ(widget(kGoButton)->geometry(), before);
}

TEST_F(DialogTest, ClicksAndKeystrokesReachTheirHandlers) {
    QTest::mouseClick(widget(kGoButton), Qt::LeftButton);
    // Each key sends its own change notification, and the handler already sees the new text: first
    // "a", then "ab".
    QTest::keyClicks(widget(kEdit), "ab");
    EXPECT_EQ(g_log, (std::vector<std::string>{"go", "edit:a", "edit:ab"}));
}

TEST_F(DialogTest, NotificationsAreIgnoredWhileDataIsExchanged) {
    // While the flag is set, both the edit change and the button click are dropped. They are not
    // queued: after it is cleared, only the later change appears in the log.
    dlg.m_bLockoutNotify = true;
    dlg.GetDlgItem(kEdit)->SetWindowText("set by an exchange");
    QTest::mouseClick(widget(kGoButton), Qt::LeftButton);
    dlg.m_bLockoutNotify = false;
    EXPECT_TRUE(g_log.empty());
    dlg.GetDlgItem(kEdit)->SetWindowText("set later");
    EXPECT_EQ(g_log, (std::vector<std::string>{"edit:set later"}));
}

TEST_F(DialogTest, CommandsWithoutAnEntryGoToTheApplication) {
    // F1 is turned into the ID_HELP command, which finds no entry in the dialog's map.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(dlg.GetSafeWidget(), &f1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"help"}));
}

TEST_F(DialogTest, EnterEscapeAndCloseBoxEndTheDialog) {
    struct Case {
        const char* why;
        std::function<void(CProbeDlg&)> act;
        int result;
    } cases[] = {
        {"Enter clicks the default OK", [](CProbeDlg& d) { QTest::keyClick(d.GetSafeWidget(), Qt::Key_Return); }, IDOK},
        {"Escape cancels", [](CProbeDlg& d) { QTest::keyClick(d.GetSafeWidget(), Qt::Key_Escape); }, IDCANCEL},
        {"the close box cancels", [](CProbeDlg& d) { d.GetSafeWidget()->close(); }, IDCANCEL},
        {"Cancel button", [](CProbeDlg& d) { QTest::mouseClick(d.GetDlgItem(IDCANCEL)->GetSafeWidget(), Qt::LeftButton); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        // Every case needs a dialog that has not ended yet, so each builds its own beside the
        // fixture's.
        CProbeDlg probe;
        ASSERT_TRUE(probe.Create());
        c.act(probe);
        EXPECT_TRUE(PumpUntil([&] { return probe.m_nModalResult != -1; })) << c.why;
        EXPECT_EQ(probe.m_nModalResult, c.result) << c.why;
        // Ending a dialog made with Create hides its window but keeps it, so the widget can still
        // be asked. DoModal, in contrast, destroys it.
        EXPECT_FALSE(probe.GetSafeWidget()->isVisible()) << c.why;
    }
}

TEST(DialogModal, DoModalReturnsTheEndResultAndDestroysTheWindow) {
    EnsureOffscreenApplication();
    AfxSetResourceModule(&probe_resources());
    g_log.clear();
    CProbeDlg probe;
    // Must be set up before DoModal, which does not return until the dialog ends; the click is
    // delivered from inside its event loop.
    WhenModal([&] { QTest::mouseClick(probe.GetDlgItem(IDOK)->GetSafeWidget(), Qt::LeftButton); });
    EXPECT_EQ(probe.DoModal(), IDOK);
    EXPECT_EQ(probe.GetSafeWidget(), nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"destroy"}));
    AfxSetResourceModule(nullptr);
}

TEST(DialogModal, MissingTemplateGivesMinusOne) {
    EnsureOffscreenApplication();
    AfxSetResourceModule(nullptr);
    CProbeDlg probe;
    // With no module registered the template lookup fails, and DoModal returns without entering a
    // loop.
    EXPECT_EQ(probe.DoModal(), -1);
}

TEST_F(DialogTest, TimersTickUntilKilledAndReArmUnderTheSameIdentifier) {
    EXPECT_FALSE(dlg.IsTimerRunning(7));
    EXPECT_EQ(dlg.SetTimer(7, 10, nullptr), 7u);
    // Setting the same identifier again replaces the timer. If it added a second one, a single
    // KillTimer would not be enough, and the second kill below would find something to stop.
    EXPECT_EQ(dlg.SetTimer(7, 10, nullptr), 7u);
    EXPECT_TRUE(dlg.IsTimerRunning(7));
    ASSERT_TRUE(PumpUntil([] { return g_log.size() >= 3; }));
    for (const std::string& entry : g_log) EXPECT_EQ(entry, "timer:7");
    EXPECT_TRUE(dlg.KillTimer(7));
    EXPECT_FALSE(dlg.KillTimer(7)) << "killing a stopped timer does nothing";
    EXPECT_FALSE(dlg.IsTimerRunning(7));
    // Five periods pass after the log is emptied, so a timer that survived the kill would be
    // caught.
    g_log.clear();
    PumpFor(50);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(DialogTest, ATickNeverRunsInsideItself) {
    dlg.wait_in_tick = true;  // the handler dispatches events for longer than the period
    // The handler waits 40 ms, about eight periods, which gives the next tick ample chance to
    // arrive while one is running.
    dlg.SetTimer(3, 5, nullptr);
    ASSERT_TRUE(PumpUntil([] { return g_log.size() >= 3; }));
    dlg.KillTimer(3);
    EXPECT_EQ(dlg.max_depth, 1);
}

TEST_F(DialogTest, SystemMenuIsTheContextMenuAndSendsSysCommands) {
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    // The same menu object comes back each time, so items appended to it are there when the menu
    // is shown.
    EXPECT_EQ(menu, dlg.GetSystemMenu(FALSE));
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0x20, "&Extra");
    const int count = menu->GetMenuItemCount();
    EXPECT_TRUE(menu->IsSeparator(count - 2));
    EXPECT_EQ(menu->GetMenuItemID(count - 1), 0x20u);

    // Set up first, because the context menu blocks inside sendEvent until an item is chosen.
    // Making the last action active lets Return trigger it.
    WhenModal([] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        const QList<QAction*> actions = popup->actions();
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_EQ(actions.back()->text(), "&Extra");
        popup->setActiveAction(actions.back());
        QTest::keyClick(popup, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.GetSafeWidget()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dlg.GetSafeWidget(), &event);
    // Item 0x20 is logged in decimal, hence 32.
    EXPECT_EQ(g_log, (std::vector<std::string>{"sys:32"}));
}

TEST_F(DialogTest, SystemMenuCloseEndsTheDialogAsCancel) {
    dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(dlg.m_nModalResult, IDCANCEL);
}

}  // namespace
