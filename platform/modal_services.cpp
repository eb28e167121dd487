/*
 * Each modal call first looks at the shared ModalScript: when it is active, the call is answered
 * from the script before a Qt dialog is built; otherwise a Qt dialog runs and its result is
 * translated to IDOK, IDCANCEL or an item. A chosen folder travels as a heap-allocated ITEMIDLIST:
 * SHBrowseForFolderA creates and registers it, the path functions read it, and CoTaskMemFree ends
 * it. File and folder answers are taken from the front of separate queues, so a script must queue
 * each kind in call order.
 */
#include "platform/modal_services.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <cstring>
#include <set>

#include "platform/cwnd.h"
#include "platform/win_app.h"

struct ITEMIDLIST {
    std::string path;
    bool is_file_system;
};

namespace {

// Addresses of the items handed out and not yet freed; CoTaskMemFree consults the set before
// deleting.
std::set<ITEMIDLIST*>& issued_items() {
    static std::set<ITEMIDLIST*> items;
    return items;
}

QWidget* widget_of(CWnd* wnd) { return wnd ? wnd->GetSafeWidget() : nullptr; }

std::string from_qt_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The window a box without an explicit owner belongs to: the active one.
QWidget* active_owner() { return QApplication::activeWindow(); }

}  // namespace

std::vector<std::string> ModalScript::message_texts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRecord& m : messages) texts.push_back(m.text);
    return texts;
}

ModalScript& AfxModalScript() {
    static ModalScript script;
    return script;
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT /*nIDHelp*/) {
    const CWinApp* app = AfxGetApp();
    MessageBoxRecord record{lpszText ? lpszText : "", app ? app->AppName() : "", nType};
    ModalScript& script = AfxModalScript();
    if (script.active) {
        script.messages.push_back(record);
        // The record is stored first, so the hook already finds it in messages. It gets the local
        // copy, which stays valid even if the hook opens another box and the vector grows.
        if (script.on_message_box) script.on_message_box(record);
        return IDOK;
    }
    QMessageBox box(active_owner());
    box.setWindowTitle(QString::fromLocal8Bit(record.caption.c_str()));
    box.setText(QString::fromLocal8Bit(record.text.c_str()));
    box.setIcon((nType & MB_ICONEXCLAMATION) == MB_ICONEXCLAMATION ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR /*lpszDefExt*/, LPCTSTR lpszFileName, DWORD /*dwFlags*/,
                         LPCTSTR lpszFilter, CWnd* pParentWnd, DWORD /*dwSize*/, BOOL /*bVistaStyle*/)
    : m_bOpen(bOpenFileDialog), m_pParent(pParentWnd), m_strFilter(lpszFilter ? lpszFilter : ""),
      m_strPath(lpszFileName ? lpszFileName : "") {}

int CFileDialog::DoModal() {
    ModalScript& script = AfxModalScript();
    if (script.active) {
        std::optional<std::string> answer;
        if (!script.file_answers.empty()) {
            answer = script.file_answers.front();
            script.file_answers.pop_front();
        }
        // An empty queue and a queued nullopt both end here, with m_strPath left as it was.
        if (!answer) return IDCANCEL;
        m_strPath = *answer;
        return IDOK;
    }
    // No filter: every file is listed, as the dialogs are created without one.
    QWidget* owner = m_pParent ? widget_of(m_pParent) : active_owner();
    const QString chosen = m_bOpen ? QFileDialog::getOpenFileName(owner)
                                   : QFileDialog::getSaveFileName(owner);
    if (chosen.isEmpty()) return IDCANCEL;
    m_strPath = from_qt_path(chosen);
    return IDOK;
}

PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* lpbi) {
    if (lpbi == nullptr) return nullptr;
    ModalScript& script = AfxModalScript();
    ITEMIDLIST item{std::string(), true};
    if (script.active) {
        std::optional<FolderAnswer> answer;
        if (!script.folder_answers.empty()) {
            answer = script.folder_answers.front();
            script.folder_answers.pop_front();
        }
        if (!answer) return nullptr;
        item = ITEMIDLIST{answer->path, answer->is_file_system};
    } else {
        const QString title = QString::fromLocal8Bit(lpbi->lpszTitle ? lpbi->lpszTitle : "");
        const QString chosen = QFileDialog::getExistingDirectory(widget_of(lpbi->hwndOwner), title);
        if (chosen.isEmpty()) return nullptr;
        item.path = from_qt_path(chosen);
    }
    auto* result = new ITEMIDLIST(item);
    issued_items().insert(result);
    return result;
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, char* pszPath, DWORD cchPath, int /*uOpts*/) {
    if (pszPath == nullptr || cchPath == 0) return FALSE;
    // Emptied before the checks below, so their failure leaves a valid empty string.
    pszPath[0] = '\0';
    // The extra one is the terminator: with a 260-char buffer a path of 259 chars fits and one of
    // 260 fails instead of being cut short.
    if (pidl == nullptr || !pidl->is_file_system || pidl->path.size() + 1 > cchPath) return FALSE;
    std::memcpy(pszPath, pidl->path.c_str(), pidl->path.size() + 1);
    return TRUE;
}

BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, char* pszPath) {
    return SHGetPathFromIDListEx(pidl, pszPath, MAX_PATH, 0);
}

void CoTaskMemFree(void* pv) {
    auto* item = static_cast<ITEMIDLIST*>(pv);
    // Erasing by address reads nothing through the pointer; null or an address not in the set
    // gives 0 and is ignored.
    if (issued_items().erase(item) != 0) delete item;
}
