#pragma once
// Icons: handles to images built from the icon resources. Icons loaded by
// identifier are shared and live until the program ends, as shared icons do
// on Windows, so a handle never dangles and is never freed by its user.
#include <QImage>

struct IconObject {
    QImage image;  // ARGB32, the resource's pixel art at its own size
};
using HICON = const IconObject*;
using HCURSOR = HICON;

// The icon resource `id` of the program's resource module, or null.
HICON AfxLoadIcon(int id);
