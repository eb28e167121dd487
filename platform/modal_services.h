#pragma once
// The modal services a dialog calls: message boxes, the file-open dialog and
// the folder browser.
//
// A test can script them (ModalScript): while scripting is on, no window
// opens; file dialogs and folder browsers take the next queued answer (an
// empty queue answers Cancel) and message boxes record their text and
// caption and answer OK. The hook `on_message_box` runs while a box is
// "shown", so a test can look at the state at that moment.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/afx_types.h"

class CWnd;

// ---- message boxes ----

// Shows `text` with the application's name as caption and the buttons of
// `nType` (only MB_OK is offered); returns the button pressed (IDOK).
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// ---- file-open dialog ----

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;

class CFileDialog {
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    // IDOK when the user chose a file, IDCANCEL otherwise.
    int DoModal();
    // The chosen file's full path in the local 8-bit encoding.
    std::string GetPathName() const { return m_strPath; }

private:
    BOOL m_bOpen;
    CWnd* m_pParent;
    std::string m_strFilter;
    std::string m_strPath;
};

// ---- folder browser ----

struct ITEMIDLIST;  // a chosen shell item
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using LPITEMIDLIST = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

struct BROWSEINFOA {
    CWnd* hwndOwner = nullptr;
    PCIDLIST_ABSOLUTE pidlRoot = nullptr;  // null: the whole file system
    char* pszDisplayName = nullptr;
    LPCTSTR lpszTitle = nullptr;
    UINT ulFlags = 0;
};

inline constexpr int MAX_PATH = 260;
// The longest path a Linux file system hands out, terminator included.
inline constexpr int LINUX_PATH_MAX = 4096;

// Shows the folder browser; null when cancelled. Free the result with CoTaskMemFree.
PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* lpbi);
// Copies the item's file-system path (at most MAX_PATH chars with the terminator).
BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, char* pszPath);
// The same with a buffer of `cchPath` chars. FALSE, and "" in the buffer, when
// the item is not a file-system folder or its path does not fit.
BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, char* pszPath, DWORD cchPath, int uOpts);
void CoTaskMemFree(void* pv);

// ---- the test seam ----

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    UINT type;
};

struct FolderAnswer {
    std::string path;
    bool is_file_system = true;  // false: an item such as "Network" that has no path
};

struct ModalScript {
    bool active = false;
    std::deque<std::optional<std::string>> file_answers;     // nullopt answers Cancel
    std::deque<std::optional<FolderAnswer>> folder_answers;  // nullopt answers Cancel
    std::vector<MessageBoxRecord> messages;                  // every box shown, in order
    std::function<void(const MessageBoxRecord&)> on_message_box;

    std::vector<std::string> message_texts() const;
};

// The one script; `active` is false until a test turns it on.
ModalScript& AfxModalScript();
