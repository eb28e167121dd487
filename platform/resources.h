#pragma once
// Resources kept as data, the way a resource file keeps them: dialog
// templates (controls with positions in dialog units, texts, styles, tab
// order), string tables and icons. A program hands its resource module to
// the platform once (AfxSetResourceModule); dialogs, LoadString and LoadIcon
// look their identifiers up there.
//
// Dialog units are converted to pixels with a fixed base unit of 6 x 13
// pixels, the average character cell of the 8-point dialog font at 96 dots
// per inch: x pixels = x units * 6 / 4, y pixels = y units * 13 / 8, both
// rounded to nearest (halves away from zero). A 320 x 200 unit dialog is
// therefore 480 x 325 pixels, whatever font the Linux desktop substitutes.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/afx_types.h"

enum class ControlKind {
    PushButton,
    DefPushButton,
    Edit,
    StaticText,
    StaticIcon,     // shows the icon resource named by icon_id
    StaticPicture,  // a frame that bitmaps are painted into (SS_BLACKRECT)
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;  // null for none
    int x, y, cx, cy;  // dialog units
    DWORD style;       // WS_..., BS_..., ES_..., SS_... bits beyond WS_CHILD | WS_VISIBLE
    int icon_id = 0;   // for StaticIcon
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy;  // dialog units
    const char* font_name;
    int font_points;
    DWORD style;
    DWORD ex_style;
    std::vector<ControlTemplate> controls;  // template order, which is also the tab order
};

struct StringResource {
    int id;
    const char* text;
};

// An icon as pixel art: one string per row, each character a palette key.
struct IconResource {
    int id;
    std::vector<const char*> rows;                       // all of equal length
    std::vector<std::pair<char, unsigned>> palette;      // key -> 0xAARRGGBB
};

struct ResourceModule {
    std::vector<DialogTemplate> dialogs;
    std::vector<StringResource> strings;
    std::vector<IconResource> icons;
};

// Makes `module` the program's resources (null removes them). The module
// must outlive its use.
void AfxSetResourceModule(const ResourceModule* module);
const ResourceModule* AfxGetResourceModule();

const DialogTemplate* FindDialogTemplate(int id);
const IconResource* FindIconResource(int id);

// Loads string `id` into `out`; false (and `out` emptied) when it is missing.
BOOL AfxLoadString(UINT id, std::string& out);

// Dialog units to pixels with the base unit documented above.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);
