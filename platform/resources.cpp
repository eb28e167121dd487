/*
 * Lookups search the current module's lists from the front, so the first entry with an id wins,
 * and the template and icon pointers returned point into that module; without a module they find
 * nothing.
 */
#include "platform/resources.h"

namespace {

const ResourceModule* g_module = nullptr;

constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// units * base / divisor, rounded to nearest with halves away from zero.
int scale_rounded(int units, int base, int divisor) {
    // Widened so the product cannot overflow int. Adding half before the truncating division
    // rounds: 5 x units give 30, plus 2 is 32, over 4 is 8; -5 gives -8.
    const long long p = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    return static_cast<int>(p >= 0 ? (p + half) / divisor : -((-p + half) / divisor));
}

}  // namespace

void AfxSetResourceModule(const ResourceModule* module) { g_module = module; }
const ResourceModule* AfxGetResourceModule() { return g_module; }

const DialogTemplate* FindDialogTemplate(int id) {
    if (g_module == nullptr) return nullptr;
    for (const DialogTemplate& t : g_module->dialogs)
        if (t.id == id) return &t;
    return nullptr;
}

const IconResource* FindIconResource(int id) {
    if (g_module == nullptr) return nullptr;
    for (const IconResource& i : g_module->icons)
        if (i.id == id) return &i;
    return nullptr;
}

BOOL AfxLoadString(UINT id, std::string& out) {
    out.clear();
    if (g_module == nullptr) return FALSE;
    for (const StringResource& s : g_module->strings) {
        // An entry with null text counts as missing, and the search goes on.
        if (static_cast<UINT>(s.id) == id && s.text != nullptr) {
            out = s.text;
            return TRUE;
        }
    }
    return FALSE;
}

int DialogUnitsToPixelsX(int units) { return scale_rounded(units, kBaseUnitX, 4); }
int DialogUnitsToPixelsY(int units) { return scale_rounded(units, kBaseUnitY, 8); }
