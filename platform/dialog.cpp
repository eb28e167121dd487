#include "platform/dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "platform/modal_services.h"
#include "platform/picture_control.h"
#include "platform/resources.h"
#include "platform/win_app.h"

// The Qt window of a dialog: turns Qt's events into the dialog's messages.
class DialogWindow : public QDialog {
public:
    DialogWindow(CDialog* owner, QWidget* parent, bool has_system_menu)
        : QDialog(parent), m_owner(owner), m_hasSystemMenu(has_system_menu) {}

protected:
    void paintEvent(QPaintEvent*) override { m_owner->SendMessage(WM_PAINT); }

    void contextMenuEvent(QContextMenuEvent* event) override {
        if (m_hasSystemMenu) m_owner->TrackSystemMenu(event->globalPos());
    }

    void closeEvent(QCloseEvent* event) override {
        // The close box is the system menu's Close; handled after Qt's close
        // processing so that ending the dialog is not nested inside it.
        event->ignore();
        CDialog* owner = m_owner;
        // The window is the call's context object: if it is deleted before the queued call runs,
        // Qt drops the call and owner is not used.
        QMetaObject::invokeMethod(this, [owner] { owner->SendMessage(WM_SYSCOMMAND, SC_CLOSE); },
                                  Qt::QueuedConnection);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_F1) {
            m_owner->SendMessage(WM_COMMAND, ID_HELP, 0);
            return;
        }
        QDialog::keyPressEvent(event);  // Enter clicks the default button, Escape calls reject()
    }

    // Neither override closes the window itself: the command leads to OnCancel or OnOK, and
    // closing is left to EndDialog, whose done() does not come back here.
    void reject() override { m_owner->SendMessage(WM_COMMAND, IDCANCEL, 0); }
    void accept() override { m_owner->SendMessage(WM_COMMAND, IDOK, 0); }

private:
    CDialog* m_owner;
    bool m_hasSystemMenu;
};

// ---- data exchange ----

CWnd* CDataExchange::PrepareEditCtrl(int nIDC) {
    // A missing control clears the remembered one, so Fail then only marks the exchange as failed
    // and moves no focus.
    m_pLastControl = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    return m_pLastControl;
}

void CDataExchange::Fail() {
    if (m_pLastControl != nullptr) {
        m_pLastControl->SetFocus();
        m_pLastControl->SetSel(0, -1);
    }
    m_bFailed = true;
}

// On false, value is left untouched. The text 1e39 is above FLT_MAX, about 3.4e38, and yields
// positive infinity; 12abc yields 12.
bool ParseFloatText(const char* text, float& value) {
    double d = 0.0;
    if (text == nullptr || std::sscanf(text, "%lf", &d) != 1) return false;
    // Values beyond float's range become infinities, as the narrowing does on IEEE hardware.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX))
        value = d > 0 ? HUGE_VALF : -HUGE_VALF;
    else
        value = static_cast<float>(d);
    return true;
}

namespace {

// The framework's reading: the first 399 characters, as sscanf reads them.
bool ReadFloatPrefix(const std::string& text, float& value) {
    return ParseFloatText(text.substr(0, 399).c_str(), value);
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, float& value) { DDX_Text(pDX, nIDC, value, ReadFloatPrefix); }

void DDX_Text(CDataExchange* pDX, int nIDC, float& value, FloatTextReader read) {
    if (pDX == nullptr || pDX->Failed()) return;
    CWnd* edit = pDX->PrepareEditCtrl(nIDC);
    if (edit == nullptr) return;
    if (!pDX->m_bSaveAndValidate) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*g", FLT_DIG, static_cast<double>(value));
        edit->SetWindowText(text);
        return;
    }
    float parsed = 0.0f;
    if (read == nullptr || !read(edit->GetWindowTextString(), parsed)) {
        AfxMessageBox("Enter a number.", MB_ICONEXCLAMATION);
        pDX->Fail();
        return;
    }
    value = parsed;
}

// ---- CDialog ----

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

// Sends no WM_DESTROY, unlike DestroyWindow: the derived part of the object is already destroyed,
// so its handlers can no longer run.
CDialog::~CDialog() {
    if (m_pWidget != nullptr) {
        DestroyChildrenAndTimers();
        delete m_pWidget;
        m_pWidget = nullptr;
    }
}

namespace {

QRect control_rect(const ControlTemplate& c) {
    return QRect(DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y), DialogUnitsToPixelsX(c.cx),
                 DialogUnitsToPixelsY(c.cy));
}

QString control_text(const ControlTemplate& c) { return QString::fromLocal8Bit(c.text ? c.text : ""); }

}  // namespace

bool CDialog::BuildFromTemplate() {
    const DialogTemplate* tpl = FindDialogTemplate(static_cast<int>(m_nIDTemplate));
    // A second window is not built while one exists: DoModal then returns -1 and Create FALSE, as
    // for an unknown template.
    if (tpl == nullptr || m_pWidget != nullptr) return false;
    AfxEnsureQtApplication();

    const bool has_system_menu = (tpl->style & WS_SYSMENU) != 0;
    auto* window = new DialogWindow(this, m_pParentWnd ? m_pParentWnd->GetSafeWidget() : nullptr, has_system_menu);
    // CustomizeWindowHint switches off Qt's default title bar hints, so the template's style bits
    // decide which parts are asked for.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if ((tpl->style & WS_CAPTION) != 0) flags |= Qt::WindowTitleHint;
    if (has_system_menu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    window->setWindowTitle(QString::fromLocal8Bit(tpl->caption ? tpl->caption : ""));
    window->setSizeGripEnabled(false);
    const QSize size(DialogUnitsToPixelsX(tpl->cx), DialogUnitsToPixelsY(tpl->cy));
    if ((tpl->style & WS_THICKFRAME) != 0) window->resize(size);
    else window->setFixedSize(size);

    // The Windows dialog font does not exist here; use a sans face of similar
    // width (narrow faces first, so the button texts fit as they do there).
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("Sans Serif")});
    QFont font(QString::fromLocal8Bit(tpl->font_name ? tpl->font_name : ""));
    font.setPointSize(tpl->font_points > 0 ? tpl->font_points : 8);
    window->setFont(font);
    AttachWidget(window, 0, nullptr);

    // Controls at fixed positions: no layout, so resizing moves nothing.
    QWidget* previous_tab_stop = nullptr;
    for (const ControlTemplate& c : tpl->controls) {
        QWidget* widget = nullptr;
        switch (c.kind) {
            case ControlKind::PushButton:
            case ControlKind::DefPushButton: {
                auto* button = new QPushButton(control_text(c), window);
                button->setDefault(c.kind == ControlKind::DefPushButton);
                widget = button;
                break;
            }
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(window);
                if ((c.style & ES_CENTER) != 0) edit->setAlignment(Qt::AlignCenter);
                edit->setFrame((c.style & WS_BORDER) != 0);
                widget = edit;
                break;
            }
            case ControlKind::StaticText: {
                auto* label = new QLabel(control_text(c), window);
                label->setTextFormat(Qt::PlainText);
                widget = label;
                break;
            }
            case ControlKind::StaticIcon: {
                auto* label = new QLabel(window);
                if (HICON icon = AfxLoadIcon(c.icon_id)) label->setPixmap(QPixmap::fromImage(icon->image));
                widget = label;
                break;
            }
            case ControlKind::StaticPicture:
                widget = new PictureControl(window);
                break;
        }
        widget->setGeometry(control_rect(c));
        CWnd* child = AddChild(widget, c.id);
        // Only the low 16 bits identify the control in the message, so -1 travels as 0xFFFF;
        // DispatchThroughMap compares identifiers the same way.
        const WPARAM id_word = static_cast<WORD>(c.id);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QObject::connect(button, &QPushButton::clicked, window, [this, child, id_word] {
                SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id_word), BN_CLICKED),
                            reinterpret_cast<LPARAM>(child));
            });
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            QObject::connect(edit, &QLineEdit::textChanged, window, [this, child, id_word] {
                SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id_word), EN_CHANGE),
                            reinterpret_cast<LPARAM>(child));
            });
        }
        // Tab order follows the order of the template. The focus policy doubles as the tab-stop
        // mark that FocusFirstTabStop looks for.
        if ((c.style & WS_TABSTOP) != 0) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previous_tab_stop != nullptr) QWidget::setTabOrder(previous_tab_stop, widget);
            previous_tab_stop = widget;
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
    }
    return true;
}

void CDialog::FocusFirstTabStop() {
    for (auto& child : children()) {
        if (child->GetSafeWidget()->focusPolicy() == Qt::StrongFocus) {
            child->SetFocus();
            return;
        }
    }
}

int CDialog::DoModal() {
    if (!BuildFromTemplate()) return -1;
    m_nModalResult = -1;
    // TRUE from OnInitDialog leaves the focus to this code; an override that sets the focus itself
    // returns FALSE.
    if (OnInitDialog()) FocusFirstTabStop();
    // If OnInitDialog has already called EndDialog with a result other than -1, the event loop is
    // not entered and the window is not shown.
    if (m_nModalResult == -1) static_cast<QDialog*>(m_pWidget)->exec();
    const int result = m_nModalResult;
    DestroyWindow();
    return result;
}

// Arguments of 0 or null keep the values the object already has. When OnInitDialog has already
// ended the dialog, the window exists but is not shown here, and the result is still TRUE.
BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    if (nIDTemplate != 0) m_nIDTemplate = nIDTemplate;
    if (pParentWnd != nullptr) m_pParentWnd = pParentWnd;
    if (!BuildFromTemplate()) return FALSE;
    m_nModalResult = -1;
    if (OnInitDialog()) FocusFirstTabStop();
    if (m_nModalResult == -1) m_pWidget->show();
    return TRUE;
}

BOOL CDialog::DestroyWindow() {
    if (m_pWidget == nullptr) return FALSE;
    // WM_DESTROY goes out while the controls and timers still exist, so a handler can still use
    // them.
    SendMessage(WM_DESTROY);
    DestroyChildrenAndTimers();
    delete m_pWidget;
    m_pWidget = nullptr;
    return TRUE;
}

// The result is stored before done(), because DoModal reads m_nModalResult once exec() returns.
// done() hides the window without deleting it, so a handler of the dialog may call this; a
// modeless dialog keeps its window until DestroyWindow or the destructor.
void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    if (m_pWidget != nullptr) static_cast<QDialog*>(m_pWidget)->done(nResult);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// The flag goes back to its former value instead of being cleared, so a nested call does not lift
// the lock of the outer one.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    const bool was_locked = m_bLockoutNotify;
    m_bLockoutNotify = true;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    m_bLockoutNotify = was_locked;
    return dx.Failed() ? FALSE : TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Closing is routed through the cancel command, so an OnCancel override handles it too.
    if (message == WM_CLOSE) {
        SendMessage(WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
