#include "platform/message_map.h"

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

bool CCmdTarget::DispatchThroughMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const UINT notification = HIWORD(wParam);
    const int id = static_cast<int16_t>(LOWORD(wParam));  // control ids are signed 16-bit
    for (const MessageMap* map = GetMessageMap(); map != nullptr;
         map = map->base_map ? map->base_map() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->message != 0; ++e) {
            if (e->message != message) continue;
            if (message == WM_COMMAND && (e->notification != notification || e->control_id != id))
                continue;
            const LRESULT r = e->thunk(this, wParam, lParam);
            if (result) *result = r;
            return true;
        }
    }
    return false;
}
