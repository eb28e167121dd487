#pragma once
// Message maps: static tables that bind window messages and control
// notifications to the handler member functions of a class, searched from
// the most derived class to its bases. A class declares its map with
// DECLARE_MESSAGE_MAP() and defines it between BEGIN_MESSAGE_MAP(Class, Base)
// and END_MESSAGE_MAP(); the ON_... entries are read in table order and the
// first matching entry wins.
//
// Each entry holds a small thunk that unpacks wParam/lParam into the
// handler's own arguments, so handlers keep their natural signatures.
#include "platform/afx_types.h"

class CCmdTarget;

struct MessageMapEntry {
    UINT message;        // WM_...; 0 ends the table
    UINT notification;   // control notification for WM_COMMAND (BN_CLICKED, EN_CHANGE)
    int control_id;      // control or command identifier for WM_COMMAND
    LRESULT (*thunk)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    const MessageMap* (*base_map)();  // null for the root
    const MessageMapEntry* entries;
};

// The root of every message-map chain: anything that can receive messages
// or commands (windows and the application object).
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual const MessageMap* GetMessageMap() const { return GetThisMessageMap(); }
    static const MessageMap* GetThisMessageMap();

    // Finds the handler of (message, notification, id) in this object's map
    // chain and runs it. Returns false when no entry matches.
    bool DispatchThroughMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

#define DECLARE_MESSAGE_MAP()                              \
protected:                                                 \
    static const MessageMap* GetThisMessageMap();          \
    const MessageMap* GetMessageMap() const override;      \
                                                           \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); }   \
    const MessageMap* theClass::GetThisMessageMap() {                                   \
        using ThisClass = theClass;                                                     \
        using TheBaseClass = baseClass;                                                 \
        static_assert(sizeof(ThisClass) > 0, "the map's own class is complete");        \
        static const MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                \
    { 0, 0, 0, nullptr }                                                 \
    };                                                                   \
    static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                         \
    }

// WM_COMMAND from a button click, a menu or an accelerator: void fn().
#define ON_COMMAND(id, memberFxn)                                                     \
    {WM_COMMAND, 0, static_cast<int>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         (static_cast<ThisClass*>(t)->*(memberFxn))();                                \
         return 0;                                                                    \
     }},

#define ON_CONTROL(notification, id, memberFxn)                                                  \
    {WM_COMMAND, static_cast<UINT>(notification), static_cast<int>(id),                          \
     [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                              \
         (static_cast<ThisClass*>(t)->*(memberFxn))();                                           \
         return 0;                                                                               \
     }},

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)

// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                       \
    {WM_SYSCOMMAND, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {     \
         static_cast<ThisClass*>(t)->OnSysCommand(static_cast<UINT>(w), l);      \
         return 0;                                                               \
     }},

// void OnPaint()
#define ON_WM_PAINT()                                                        \
    {WM_PAINT, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {          \
         static_cast<ThisClass*>(t)->OnPaint();                              \
         return 0;                                                           \
     }},

// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                      \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {        \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(t)->OnQueryDragIcon()); \
     }},

// void OnTimer(UINT_PTR nIDEvent)
#define ON_WM_TIMER()                                                        \
    {WM_TIMER, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM) -> LRESULT {        \
         static_cast<ThisClass*>(t)->OnTimer(static_cast<UINT_PTR>(w));      \
         return 0;                                                           \
     }},

// void OnDestroy()
#define ON_WM_DESTROY()                                                      \
    {WM_DESTROY, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {        \
         static_cast<ThisClass*>(t)->OnDestroy();                            \
         return 0;                                                           \
     }},
