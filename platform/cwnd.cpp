/*
 * Puts a window-message interface on top of Qt widgets. Timer expiries and system-menu choices
 * become messages that go through SendMessage, which tries the window's message map, then the
 * application's map for commands, then the default processing. A window owns its child wrappers
 * and its timer slots, but its destructor deletes the Qt widget only when it has no parent. The
 * text, focus, visibility and size calls act on the widget given to AttachWidget, so that call has
 * to come first.
 */
#include "platform/cwnd.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "platform/picture_control.h"
#include "platform/win_app.h"

// ---- CMenu ----

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    // Tested before the text, because a separator is appended without any.
    if ((nFlags & MF_SEPARATOR) != 0) {
        m_items.push_back({nFlags, 0, std::string()});
        return TRUE;
    }
    if (lpszNewItem == nullptr) return FALSE;
    m_items.push_back({nFlags, nIDNewItem, lpszNewItem});
    return TRUE;
}

UINT CMenu::GetMenuItemID(int pos) const {
    if (pos < 0 || pos >= GetMenuItemCount() || IsSeparator(pos)) return 0;
    return static_cast<UINT>(m_items[pos].id);
}

std::string CMenu::GetMenuString(int pos) const {
    if (pos < 0 || pos >= GetMenuItemCount()) return std::string();
    return m_items[pos].text;
}

bool CMenu::IsSeparator(int pos) const {
    return pos >= 0 && pos < GetMenuItemCount() && (m_items[pos].flags & MF_SEPARATOR) != 0;
}

// ---- CWnd ----

namespace {

// The context of a picture control: paints into its kept bitmap and asks
// the control to show it.
class CClientDC : public CDC {
public:
    explicit CClientDC(QWidget* widget) {
        // A null widget or one of another kind fails the cast and leaves the context without these
        // two settings. The callback keeps a plain pointer, so the picture control must outlive
        // the context.
        if (auto* picture = dynamic_cast<PictureControl*>(widget)) {
            m_dc.device = &picture->surface();
            m_dc.painted = [picture] { picture->note_painted(); };
        }
    }
};

QString to_qt(LPCTSTR text) { return QString::fromLocal8Bit(text ? text : ""); }

}  // namespace

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // Destroy quietly: a base destructor must not call handlers of the
    // already destroyed derived object.
    m_timers.clear();
    m_children.clear();
    // A child's widget is left alone here, since only a parentless window deletes its own. The
    // children are cleared first, so no child wrapper is left pointing into the deleted widget
    // tree.
    if (m_pParent == nullptr) delete m_pWidget;
    m_pWidget = nullptr;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Only commands with a nonzero lParam are dropped during a lockout; a command sent with lParam
    // 0 still gets through.
    if (message == WM_COMMAND && lParam != 0 && m_bLockoutNotify) return 0;
    LRESULT result = 0;
    // A handler found in the map ends the routing, so the default processing runs only if that
    // handler calls it.
    if (DispatchThroughMap(message, wParam, lParam, &result)) return result;
    if (message == WM_COMMAND) {
        CWinApp* app = AfxGetApp();
        if (app != nullptr && app->DispatchThroughMap(message, wParam, lParam, &result)) return result;
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND:
            // The low four bits are masked off because Windows reserves them for its own use:
            // 0xF063 becomes 0xF060, which is SC_CLOSE.
            switch (static_cast<UINT>(wParam) & 0xFFF0) {
                case SC_CLOSE:
                    // Sent as a new message rather than closing here, so that a WM_CLOSE handler
                    // in the message map decides what happens.
                    return SendMessage(WM_CLOSE);
                case SC_MINIMIZE:
                    ShowWindow(SW_MINIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(SW_RESTORE);
                    return 0;
                default:
                    return 0;
            }
        case WM_SETICON: {
            HICON icon = reinterpret_cast<HICON>(lParam);
            // Big and small icons have separate slots. The previous handle is returned, and only
            // the pointer is stored, so the icon must stay alive while it is set.
            HICON& slot = wParam == ICON_BIG ? m_hIconBig : m_hIconSmall;
            HICON previous = slot;
            slot = icon;
            if (m_pWidget != nullptr && icon != nullptr && wParam == ICON_BIG)
                m_pWidget->setWindowIcon(QIcon(QPixmap::fromImage(icon->image)));
            return reinterpret_cast<LRESULT>(previous);
        }
        default:
            return 0;
    }
}

// Goes straight to the default processing. Calling SendMessage instead would find the derived
// handler in the map again and recurse without end.
void CWnd::OnSysCommand(UINT nID, LPARAM lParam) {
    DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

void CWnd::OnPaint() {
    // Qt has already painted the window's background and controls.
}

void CWnd::OnTimer(UINT_PTR) {}

HCURSOR CWnd::OnQueryDragIcon() { return nullptr; }

void CWnd::AttachWidget(QWidget* widget, int id, CWnd* parent) {
    m_pWidget = widget;
    m_nID = id;
    m_pParent = parent;
}

// The returned pointer is owned by m_children and stays valid until the children are cleared.
// Passing this as the parent keeps the wrapper from deleting the widget.
CWnd* CWnd::AddChild(QWidget* widget, int id) {
    auto child = std::make_unique<CWnd>();
    child->AttachWidget(widget, id, this);
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

void CWnd::DestroyChildrenAndTimers() {
    // The slots hold plain pointers, so clearing the map alone would not delete the timers.
    for (auto& [id, slot] : m_timers) delete slot.timer;
    m_timers.clear();
    m_children.clear();
}

CWnd* CWnd::GetDlgItem(int nID) const {
    for (const auto& child : m_children)
        if (child->m_nID == nID) return child.get();
    return nullptr;
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    if (lpRect == nullptr) return;
    *lpRect = RECT{};
    if (m_pWidget != nullptr) {
        lpRect->right = m_pWidget->width();
        lpRect->bottom = m_pWidget->height();
    }
}

CDC* CWnd::GetDC() { return new CClientDC(m_pWidget); }

int CWnd::ReleaseDC(CDC* pDC) {
    delete pDC;
    return 1;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* /*lpfnTimer*/) {
    // Identifier 0 is refused because 0 is also the value that reports failure.
    if (m_pWidget == nullptr || nIDEvent == 0) return 0;
    TimerSlot& slot = m_timers[nIDEvent];
    // The timer is created and connected once per identifier. Connecting again on each re-arm
    // would dispatch every expiry several times.
    if (slot.timer == nullptr) {
        slot.timer = new QTimer(m_pWidget);
        QObject::connect(slot.timer, &QTimer::timeout, m_pWidget, [this, nIDEvent] { DispatchTimer(nIDEvent); });
    }
    slot.timer->start(static_cast<int>(nElapse));  // restarting re-arms the period
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    auto it = m_timers.find(nIDEvent);
    // A stopped timer keeps its slot, so killing it a second time returns FALSE and SetTimer can
    // start it again.
    if (it == m_timers.end() || !it->second.timer->isActive()) return FALSE;
    // Stop only: the timer object may be the one whose tick is running now.
    it->second.timer->stop();
    return TRUE;
}

bool CWnd::IsTimerRunning(UINT_PTR nIDEvent) const {
    auto it = m_timers.find(nIDEvent);
    return it != m_timers.end() && it->second.timer->isActive();
}

void CWnd::DispatchTimer(UINT_PTR id) {
    auto it = m_timers.find(id);
    // A handler that runs a nested event loop can let the same timer expire again; that tick is
    // dropped here instead of entering the handler twice.
    if (it == m_timers.end() || it->second.in_tick) return;
    it->second.in_tick = true;
    SendMessage(WM_TIMER, id, 0);
    // The map only grows while the window lives, so the slot is still there.
    m_timers[id].in_tick = false;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const { return bBigIcon ? m_hIconBig : m_hIconSmall; }

CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    // Reverting discards appended items and invalidates pointers from earlier calls. It returns
    // null, so the caller must ask again with FALSE to get the new menu.
    if (bRevert || !m_pSystemMenu) {
        // The items a Linux window manager does not offer itself elsewhere.
        m_pSystemMenu = std::make_unique<CMenu>();
        m_pSystemMenu->AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
        m_pSystemMenu->AppendMenu(MF_SEPARATOR);
        m_pSystemMenu->AppendMenu(MF_STRING, SC_CLOSE, "&Close");
    }
    return bRevert ? nullptr : m_pSystemMenu.get();
}

void CWnd::TrackSystemMenu(const QPoint& globalPos) {
    // With FALSE the menu is built on demand, so the result is never null.
    CMenu* menu = GetSystemMenu(FALSE);
    QMenu popup(m_pWidget);
    for (const CMenu::Item& item : menu->items()) {
        if ((item.flags & MF_SEPARATOR) != 0) {
            popup.addSeparator();
        } else {
            QAction* action = popup.addAction(QString::fromLocal8Bit(item.text.c_str()));
            // The action carries the command identifier, because exec returns the chosen action
            // and not a number.
            action->setData(QVariant::fromValue<qulonglong>(item.id));
        }
    }
    QAction* chosen = popup.exec(globalPos);
    // A popup dismissed without a choice gives null and sends nothing.
    if (chosen != nullptr) SendMessage(WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()), 0);
}

BOOL CWnd::IsIconic() const { return m_pWidget != nullptr && m_pWidget->isMinimized(); }

void CWnd::SetWindowText(LPCTSTR text) {
    if (m_pWidget == nullptr) return;
    const QString s = to_qt(text);
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget)) edit->setText(s);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget)) button->setText(s);
    else if (auto* label = qobject_cast<QLabel*>(m_pWidget)) label->setText(s);
    else m_pWidget->setWindowTitle(s);
}

std::string CWnd::GetWindowTextString() const {
    if (m_pWidget == nullptr) return std::string();
    QString s;
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget)) s = edit->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget)) s = button->text();
    else if (auto* label = qobject_cast<QLabel*>(m_pWidget)) s = label->text();
    else s = m_pWidget->windowTitle();
    return s.toLocal8Bit().toStdString();
}

int CWnd::GetWindowText(char* buffer, int maxCount) const {
    if (buffer == nullptr || maxCount <= 0) return 0;
    const std::string text = GetWindowTextString();
    // One byte is kept for the terminator: maxCount 4 with the text "hello" copies "hel" and
    // returns 3. Lengths count bytes in the local encoding.
    const size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

CWnd* CWnd::SetFocus() {
    if (m_pWidget != nullptr) m_pWidget->setFocus(Qt::OtherFocusReason);
    return this;
}

void CWnd::SetSel(int start, int end) {
    auto* edit = qobject_cast<QLineEdit*>(m_pWidget);
    if (edit == nullptr) return;
    if (start == 0 && end == -1) {
        edit->selectAll();
    } else {
        // Qt wants a start and a length, so a negative end is first turned into the text length:
        // start 2 and end -1 on five characters select three.
        const int stop = end < 0 ? static_cast<int>(edit->text().size()) : end;
        edit->setSelection(start, stop - start);
    }
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    if (m_pWidget == nullptr) return FALSE;
    // Read before the switch, because the return value tells whether the window was visible before
    // this call.
    const bool was_visible = m_pWidget->isVisible();
    switch (nCmdShow) {
        case SW_HIDE: m_pWidget->hide(); break;
        case SW_MINIMIZE: m_pWidget->showMinimized(); break;
        case SW_RESTORE: m_pWidget->showNormal(); break;
        default: m_pWidget->show(); break;
    }
    return was_visible ? TRUE : FALSE;
}

void CWnd::Invalidate() {
    // update only schedules a repaint, so several calls in a row can end in a single paint event.
    if (m_pWidget != nullptr) m_pWidget->update();
}
