#pragma once
// Dialogs built from the dialog templates of the resource module, and the
// dialog data exchange (DDX) between member variables and edit controls.
//
// DoModal builds the window from its template, runs OnInitDialog, shows it
// and returns once EndDialog was called, with EndDialog's result; the window
// is then destroyed (WM_DESTROY first). Create builds and shows the same
// window without waiting (modeless); DestroyWindow ends it.
//
// Default commands: OK (IDOK) runs OnOK, which exchanges the data and ends
// the dialog with IDOK only when the exchange succeeds; Cancel (IDCANCEL),
// the Escape key and the close box run OnCancel, which ends it with IDCANCEL.
// Enter clicks the default push button. The dialog's context menu is the
// system menu (Linux window managers own the title bar's menu); its choices
// arrive as WM_SYSCOMMAND.
//
// Float exchange: showing prints "%.*g" with 6 significant digits; reading
// scans the first 399 characters as a double, as sscanf's "%lf" does
// (leading blanks skipped, trailing characters ignored), narrowed to float.
// A text that holds no number shows "Enter a number.", puts the focus into
// that edit with its text selected, and ends the exchange: that member and
// those after it keep their values and UpdateData returns FALSE.
#include <string>

#include "platform/cwnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    CWnd* PrepareEditCtrl(int nIDC);  // the control, remembered for Fail()
    void Fail();                      // focus + select the last prepared edit; stop the exchange
    bool Failed() const { return m_bFailed; }

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

private:
    CWnd* m_pLastControl = nullptr;
    bool m_bFailed = false;
};

void DDX_Text(CDataExchange* pDX, int nIDC, float& value);

// The same exchange with a reading of one's own: `read` gets the edit's
// whole text and says whether it is a number; a text it refuses fails the
// exchange with the same prompt.
using FloatTextReader = bool (*)(const std::string& text, float& value);
void DDX_Text(CDataExchange* pDX, int nIDC, float& value, FloatTextReader read);

// The float reading of DDX_Text: true and the value when `text` starts with
// a number (after blanks).
bool ParseFloatText(const char* text, float& value);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    virtual int DoModal();
    BOOL Create(UINT nIDTemplate = 0, CWnd* pParentWnd = nullptr);
    BOOL DestroyWindow();
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // -1 while the dialog runs, the EndDialog result afterwards.
    int m_nModalResult = -1;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    bool BuildFromTemplate();
    void FocusFirstTabStop();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    friend class DialogWindow;
};

// The extended dialog class: on Linux it adds nothing to CDialog.
class CDialogEx : public CDialog {
public:
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr) : CDialog(nIDTemplate, pParentWnd) {}

protected:
    DECLARE_MESSAGE_MAP()
};
