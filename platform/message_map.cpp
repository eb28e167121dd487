/*
 * Finds and runs the handler for a message by walking the linked message maps; the root map, with
 * no entries and no base, ends the search.
 */
#include "platform/message_map.h"

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

bool CCmdTarget::DispatchThroughMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const UINT notification = HIWORD(wParam);
    const WORD id = LOWORD(wParam);  // compared as 16-bit words: -1 and 0xFFFF are one identifier
    for (const MessageMap* map = GetMessageMap(); map != nullptr;
         map = map->base_map ? map->base_map() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->message != 0; ++e) {
            if (e->message != message) continue;
            // Only WM_COMMAND entries are told apart by notification and identifier; for other
            // messages the first entry with the message number wins, and the handler itself
            // examines wParam.
            if (message == WM_COMMAND && (e->notification != notification || static_cast<WORD>(e->control_id) != id))
                continue;
            const LRESULT r = e->thunk(this, wParam, lParam);
            if (result) *result = r;
            return true;
        }
    }
    return false;
}
