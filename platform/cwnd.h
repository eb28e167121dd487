#pragma once
// CWnd: a window of the application framework on top of a Qt widget: the
// dialogs and every control in them. It routes messages through its
// message map (SendMessage), owns its child controls (found by identifier),
// its window timers, its system menu and its icons, and hands out device
// contexts for painting.
//
// Messages arrive from Qt as follows: button clicks and edit changes as
// WM_COMMAND with BN_CLICKED / EN_CHANGE to the parent dialog, timer expiry
// as WM_TIMER, the dialog's paint event as WM_PAINT, a choice in the system
// menu as WM_SYSCOMMAND. While the dialog exchanges data (UpdateData) the
// notifications of its controls are ignored.
//
// Timers: SetTimer arms (or re-arms) a periodic timer per identifier; each
// expiry sends WM_TIMER with the identifier. A tick that is still being
// handled when the next one is due swallows the next one: ticks are never
// queued up and a handler never runs inside itself.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/afx_types.h"
#include "platform/device_context.h"
#include "platform/icons.h"
#include "platform/message_map.h"

class QWidget;
class QTimer;
class QPoint;

// A menu: the system menu of a window.
class CMenu {
public:
    struct Item {
        UINT flags;
        UINT_PTR id;
        std::string text;
    };
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    UINT GetMenuItemID(int pos) const;  // 0 for a separator or a bad position
    std::string GetMenuString(int pos) const;
    bool IsSeparator(int pos) const;
    const std::vector<Item>& items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Runs the handler of the message: the message map chain, then (for
    // commands) the application's map, then the default processing.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    CWnd* GetDlgItem(int nID) const;  // the first child with this identifier
    int GetDlgCtrlID() const { return m_nID; }
    CWnd* GetParent() const { return m_pParent; }

    void GetClientRect(LPRECT lpRect) const;
    // A context painting into this window's kept bitmap (picture controls;
    // other windows give a context that paints nothing). Release it with
    // ReleaseDC.
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);

    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer);
    BOOL KillTimer(UINT_PTR nIDEvent);
    bool IsTimerRunning(UINT_PTR nIDEvent) const;

    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    CMenu* GetSystemMenu(BOOL bRevert);
    BOOL IsIconic() const;

    void SetWindowText(LPCTSTR text);
    int GetWindowText(char* buffer, int maxCount) const;  // copies at most maxCount - 1 chars
    std::string GetWindowTextString() const;
    CWnd* SetFocus();
    void SetSel(int start, int end);  // edit controls: select [start, end), end -1 = to the end
    BOOL ShowWindow(int nCmdShow);
    void Invalidate();

    // The Qt widget behind the window (null before creation / after destruction).
    QWidget* GetSafeWidget() const { return m_pWidget; }

    // While set, WM_COMMAND notifications from child controls are ignored.
    bool m_bLockoutNotify = false;

protected:
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Default handlers: they run the default processing of their message.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);
    HCURSOR OnQueryDragIcon();

    // Shows the system menu at a global position and sends the chosen command.
    void TrackSystemMenu(const QPoint& globalPos);

    // Window construction helpers for the dialogs.
    void AttachWidget(QWidget* widget, int id, CWnd* parent);
    CWnd* AddChild(QWidget* widget, int id);
    void DestroyChildrenAndTimers();
    std::vector<std::unique_ptr<CWnd>>& children() { return m_children; }

    QWidget* m_pWidget = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    struct TimerSlot {
        QTimer* timer = nullptr;
        bool in_tick = false;
    };
    void DispatchTimer(UINT_PTR id);

    int m_nID = 0;
    CWnd* m_pParent = nullptr;
    std::vector<std::unique_ptr<CWnd>> m_children;
    std::map<UINT_PTR, TimerSlot> m_timers;
    std::unique_ptr<CMenu> m_pSystemMenu;
    HICON m_hIconBig = nullptr;
    HICON m_hIconSmall = nullptr;

    friend class DialogWindow;
};

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;
