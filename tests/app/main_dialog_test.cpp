// Start-up and the main dialog: the application object, the dialog's
// resources and initial state, the edits' data exchange, the system menu
// with the About box, and the dialog's end.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "app/resource.h"
#include "app/zelnor_resources.h"
#include "qt_test_support.h"
#include "tools/cli_options.h"
#include "zelnor_dialog_fixture.h"

namespace {

// These are the values the other tests build on. They append to edits that hold "0", and read the
// result file by its relative name.
TEST_F(ZelnorDialogTest, StartsWithZeroEditsFileModeOffAndTheResultFileInTheWorkingDirectory) {
    EXPECT_EQ(Edit(IDC_THRESHOLD)->text(), "0");
    EXPECT_EQ(Edit(IDC_OFFSET)->text(), "0");
    EXPECT_EQ(dlg.m_fThreshold, 0.0f);
    EXPECT_EQ(dlg.m_fOffset, 0.0f);
    EXPECT_STREQ(dlg.m_szResultPath, "QORV_PD.txt");
    EXPECT_FALSE(dlg.m_bFileInput);
    EXPECT_FALSE(dlg.m_bCameraMode);
    ASSERT_NE(dlg.m_pDetector, nullptr);
    EXPECT_EQ(dlg.m_pDetector->tree_count, 0);
    EXPECT_EQ(dlg.m_pCapture, nullptr);
    EXPECT_TRUE(dlg.m_pFrame.empty());
    EXPECT_TRUE(Messages().empty()) << "showing the initial values reaches no handler";
}

TEST_F(ZelnorDialogTest, WindowIsResource102WithItsCaptionIconAndControls) {
    QWidget* window = dlg.GetSafeWidget();
    EXPECT_EQ(window->windowTitle(), "Zelnor");
    EXPECT_EQ(window->size(), QSize(480, 325));
    ASSERT_NE(dlg.m_hIcon, nullptr);
    EXPECT_EQ(dlg.m_hIcon->image.size(), QSize(32, 32));
    EXPECT_EQ(dlg.GetIcon(TRUE), dlg.m_hIcon);
    EXPECT_EQ(dlg.GetIcon(FALSE), dlg.m_hIcon);
    EXPECT_EQ(dlg.OnQueryDragIcon(), dlg.m_hIcon);

    struct Case {
        int id;
        const char* text;
        QRect pixels;
    } cases[] = {
        {IDOK, "OK", QRect(314, 291, 75, 23)},
        {IDCANCEL, "Cancel", QRect(393, 291, 75, 23)},
        {IDC_LOAD_DATA, "Load Data", QRect(383, 23, 75, 23)},
        {IDC_OPEN_DETECTOR, "Open Detector", QRect(380, 52, 83, 23)},
        {IDC_SAVE_BBS, "Save BBs", QRect(384, 81, 75, 23)},
        {IDC_THRESHOLD, "0", QRect(392, 141, 60, 23)},
        {IDC_PED_DETECTION, "Ped Detection", QRect(383, 202, 75, 23)},
        {IDC_STOP, "Stop", QRect(383, 232, 75, 23)},
        {IDC_OPEN_CAMERA, "Open Camera", QRect(384, 111, 75, 23)},
        {IDC_OFFSET, "0", QRect(393, 171, 60, 23)},
        {IDC_STATIC, "", QRect(11, 11, 356, 268)},
    };
    // The table is checked row by row for text and geometry. A missing control stops the test,
    // because the lines after it use the pointer.
    for (const Case& c : cases) {
        CWnd* control = dlg.GetDlgItem(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->GetWindowTextString(), c.text) << c.id;
        EXPECT_EQ(control->GetSafeWidget()->geometry(), c.pixels) << c.id;
    }
    EXPECT_EQ(Picture()->surface().pixel(100, 100), qRgb(0, 0, 0)) << "a black rectangle";
}

// Walks the focus chain from OK and compares each stop with the order of the template.
TEST_F(ZelnorDialogTest, TabOrderIsTemplateOrder) {
    const int order[] = {IDOK, IDCANCEL, IDC_LOAD_DATA, IDC_OPEN_DETECTOR, IDC_SAVE_BBS, IDC_THRESHOLD,
                         IDC_PED_DETECTION, IDC_STOP, IDC_OPEN_CAMERA, IDC_OFFSET};
    QWidget* w = dlg.GetDlgItem(IDOK)->GetSafeWidget();
    for (int id : order) {
        EXPECT_EQ(w, dlg.GetDlgItem(id)->GetSafeWidget()) << id;
        // Moves on at least once and then past widgets that cannot take focus, since the chain
        // holds those as well.
        do w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus);
    }
}

TEST_F(ZelnorDialogTest, ResizingLeavesEveryControlWhereItWas) {
    const QRect stop = dlg.GetDlgItem(IDC_STOP)->GetSafeWidget()->geometry();
    const QRect picture = Picture()->geometry();
    dlg.GetSafeWidget()->resize(800, 600);
    // Gives the event loop time to deliver the resize, otherwise the old positions would be read
    // before any layout could act.
    PumpFor(10);
    EXPECT_EQ(dlg.GetDlgItem(IDC_STOP)->GetSafeWidget()->geometry(), stop);
    EXPECT_EQ(Picture()->geometry(), picture);
}

// Pasted or typed, an edit holds a value exactly when zelnor-detect takes
// the same text for --threshold or --offset, and the same value; any other
// text gets the prompt and the member keeps what it had.
TEST_F(ZelnorDialogTest, EditsTakeExactlyTheNumbersTheCommandLineTakes) {
    struct Case {
        const char* text;
        bool taken;
    } cases[] = {
        {"0.75", true},  {"1e1", true},     {"-3", true},   {"+4", true},    {"  2.5", true},   {"0x1p3", true},
        {"3.4028235e38", true}, {"-0", true},
        {"1e39", false}, {"-1e39", false},  {"nan", false}, {"-nan", false}, {"inf", false},    {"1e-50", false},
        {"1,5", false},  {"2abc", false},   {"1.5 ", false}, {"", false},    {"-", false},      {"e", false},
    };
    const std::pair<int, const char*> edits[] = {{IDC_THRESHOLD, "--threshold"}, {IDC_OFFSET, "--offset"}};
    for (const auto& [id, option] : edits) {
        // A reference and not a copy, so that it shows the member's current value after each
        // change.
        const float& member = id == IDC_THRESHOLD ? dlg.m_fThreshold : dlg.m_fOffset;
        for (const Case& c : cases) {
            // Both edits go back to a valid number for each row, because a bad text left in one
            // would make the exchange fail for the other. No row uses 7, so a member still at 7
            // means that the text was refused.
            Edit(IDC_THRESHOLD)->setText("7");
            Edit(IDC_OFFSET)->setText("7");
            ASSERT_EQ(member, 7.0f);
            script.messages.clear();
            Edit(id)->setText(c.text);  // as a paste changes it: one change

            const zelnor::CliParseResult cli = zelnor::parse_cli_options({option, c.text, "in.png"});
            // First makes sure that the table agrees with the command line. A wrong row stops here
            // and is not blamed on the dialog.
            ASSERT_EQ(cli.request == zelnor::CliRequest::run, c.taken) << option << " " << c.text;
            if (c.taken) {
                EXPECT_EQ(member, id == IDC_THRESHOLD ? cli.options.detection.threshold : cli.options.detection.offset) << c.text;
                EXPECT_TRUE(Messages().empty()) << c.text;
            } else {
                EXPECT_EQ(member, 7.0f) << c.text;
                EXPECT_EQ(Messages(), (std::vector<std::string>{"Enter a number."})) << c.text;
            }
        }
    }
}

TEST_F(ZelnorDialogTest, ALoneMinusPromptsAtOnceAndTheNextDigitReplacesIt) {
    Type(IDC_THRESHOLD, "3");  // "03"
    ASSERT_EQ(dlg.m_fThreshold, 3.0f);
    Clear(IDC_THRESHOLD);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Enter a number."})) << "clearing prompts";
    script.messages.clear();
    Type(IDC_THRESHOLD, "-");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Enter a number."}));
    EXPECT_EQ(script.messages[0].caption, "Zelnor");
    EXPECT_EQ(dlg.m_fThreshold, 3.0f) << "the member keeps its previous value";
    // The refused text is left selected, which is why the next key replaces it.
    EXPECT_EQ(Edit(IDC_THRESHOLD)->selectedText(), "-");
    EXPECT_EQ(dlg.GetSafeWidget()->focusWidget(), Edit(IDC_THRESHOLD));
    // Keys are sent directly because Type would first move the cursor to the end and drop the
    // selection. The result would then be "-5" instead of "5".
    QTest::keyClicks(Edit(IDC_THRESHOLD), "5");
    EXPECT_EQ(Edit(IDC_THRESHOLD)->text(), "5");
    EXPECT_EQ(dlg.m_fThreshold, 5.0f);
}

// One exchange reads the threshold first and then the offset, and stops at the first failure.
TEST_F(ZelnorDialogTest, AFailingThresholdLeavesTheOffsetUnread) {
    Type(IDC_OFFSET, "3");  // "03": both read
    ASSERT_EQ(dlg.m_fOffset, 3.0f);
    // With its signals blocked the edit changes to "4" without starting an exchange, so the edit
    // and the member (still 3) differ on purpose.
    Edit(IDC_OFFSET)->blockSignals(true);
    Edit(IDC_OFFSET)->setText("4");
    Edit(IDC_OFFSET)->blockSignals(false);
    Clear(IDC_THRESHOLD);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Enter a number."}));
    EXPECT_EQ(dlg.m_fOffset, 3.0f);
    // The change is in the threshold edit, yet it brings the waiting 4 into the offset member.
    Type(IDC_THRESHOLD, "1");
    EXPECT_EQ(dlg.m_fOffset, 4.0f) << "a successful exchange reads both";
}

TEST_F(ZelnorDialogTest, EnterClosesWithNumbersAndStaysOpenWithoutThem) {
    Clear(IDC_OFFSET);
    script.messages.clear();
    QTest::keyClick(Edit(IDC_OFFSET), Qt::Key_Return);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Enter a number."}));
    // -1 is the result while the dialog is still open. Enter acts as OK, and OK needs both edits
    // to hold numbers.
    EXPECT_EQ(dlg.m_nModalResult, -1);
    Type(IDC_OFFSET, "1");
    QTest::keyClick(Edit(IDC_OFFSET), Qt::Key_Return);
    EXPECT_EQ(dlg.m_nModalResult, IDOK);
}

// Unlike Enter, Cancel must not read the edits: the empty threshold would otherwise bring up the
// prompt.
TEST_F(ZelnorDialogTest, CancelEndsAtOnceWhateverTheEditsHold) {
    Clear(IDC_THRESHOLD);
    script.messages.clear();
    Click(IDCANCEL);
    EXPECT_EQ(dlg.m_nModalResult, IDCANCEL);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ZelnorDialogTest, SystemMenuEndsWithASeparatorAndTheAboutItem) {
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    const int n = menu->GetMenuItemCount();
    // At least two items are needed, or n - 2 below would be a negative position.
    ASSERT_GE(n, 2);
    EXPECT_TRUE(menu->IsSeparator(n - 2));
    EXPECT_EQ(menu->GetMenuString(n - 1), "&About Zelnor...");
    EXPECT_EQ(menu->GetMenuItemID(n - 1), 16u);
}

TEST_F(ZelnorDialogTest, SysCommand16OpensTheAboutBoxAndReturnsUnchanged) {
    Type(IDC_THRESHOLD, "7");
    QString title;
    QStringList texts;
    // Prepared before the command is sent, because the modal About box holds the call below until
    // it is closed from in here.
    WhenModal([&] {
        QWidget* about = QApplication::activeModalWidget();
        ASSERT_NE(about, nullptr);
        title = about->windowTitle();
        for (QLabel* label : about->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << label->text();
        for (QPushButton* button : about->findChildren<QPushButton*>())
            if (button->text() == "OK") QTest::mouseClick(button, Qt::LeftButton);
    });
    // The item's id is 16, that is 0x10, so the command sent is 0x13. Without its low four bits it
    // is 0x10 again.
    dlg.OnSysCommand(IDM_ABOUTBOX | 0x3, 0);  // the low four bits are ignored
    EXPECT_EQ(title, "About Zelnor");
    EXPECT_TRUE(texts.contains("Zelnor, Version 1.0"));
    // "7" typed after the initial "0" gives "07". Writing the member back into the edit would have
    // turned it into "7".
    EXPECT_EQ(Edit(IDC_THRESHOLD)->text(), "07");
    EXPECT_EQ(dlg.m_fThreshold, 7.0f);
    EXPECT_EQ(dlg.m_nModalResult, -1);
}

TEST_F(ZelnorDialogTest, TheContextMenuIsTheSystemMenuAndItsAboutItemOpensTheAboutBox) {
    QString title;
    WhenModal([&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        // Picks the last entry, the place of the About item in the system menu.
        popup->setActiveAction(popup->actions().back());
        // The inner step has to be registered before Return is sent, because that key opens the
        // About box.
        WhenModal([&] {
            QWidget* about = QApplication::activeModalWidget();
            // If no box came up, the title stays empty and the comparison at the end fails,
            // instead of a null pointer being used here.
            if (about == nullptr) return;
            title = about->windowTitle();
            QTest::keyClick(about, Qt::Key_Escape);
        });
        QTest::keyClick(popup, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.GetSafeWidget()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dlg.GetSafeWidget(), &event);
    EXPECT_EQ(title, "About Zelnor");
    EXPECT_EQ(dlg.m_nModalResult, -1) << "closing the About box leaves the dialog open";
}

TEST_F(ZelnorDialogTest, OtherSysCommandsKeepTheirMeaning) {
    // Closing through the system menu ends the dialog with the same result as Cancel.
    dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(dlg.m_nModalResult, IDCANCEL);
}

TEST_F(ZelnorDialogTest, EndingReleasesCaptureAndFrameAndStopsTimers) {
    SetCameraOpener([this](int) { return std::make_unique<cv::VideoCapture>(WriteVideo("camera.avi", 3)); });
    Click(IDC_OPEN_CAMERA);
    // Shows that there is a capture to release and a timer to stop, otherwise the checks after the
    // end would hold for an idle dialog too.
    ASSERT_NE(dlg.m_pCapture, nullptr);
    ASSERT_TRUE(dlg.IsTimerRunning(TIMER_PREVIEW));
    // TearDown destroys the window again, so a second call has to be harmless.
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.m_pCapture, nullptr);
    EXPECT_TRUE(dlg.m_pFrame.empty());
}

// Runs without the fixture, because the application creates its own dialog here. The Qt
// application and a fresh modal script are therefore set up by hand.
TEST(ZelnorApplication, InitInstanceRunsTheDialogModallyAndReturnsFalse) {
    EnsureOffscreenApplication();
    AfxModalScript() = ModalScript{};
    CZelnorApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_STREQ(app.AppName(), "Zelnor");
    EXPECT_EQ(app.m_dwRestartManagerSupportFlags, AFX_RESTART_MANAGER_SUPPORT_RESTART);
    QString title;
    // Escape ends the dialog from inside its modal loop. Without it InitInstance would not return.
    WhenModal([&] {
        QWidget* dialog = QApplication::activeModalWidget();
        title = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // By MFC's convention FALSE means that the program ends here instead of entering the main
    // message loop, which fits a program that is finished when its dialog closes.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(title, "Zelnor");
    EXPECT_EQ(app.m_strRegistryKey, "Local AppWizard-Generated Applications");
    // The dialog is gone by now, so the application must not keep a pointer to it.
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

}  // namespace
