/*
 * Draws icon resources from rows of characters, each looked up in the icon's palette, and caches
 * the finished image so that repeated loads return the same handle.
 */
#include "platform/icons.h"

#include <map>
#include <memory>
#include <string>

#include "platform/resources.h"

namespace {

// The first row sets the width: longer rows are cut, and missing pixels or characters without a
// palette entry stay transparent.
QImage image_from_pixel_art(const IconResource& icon) {
    const int h = static_cast<int>(icon.rows.size());
    const int w = h > 0 ? static_cast<int>(std::string(icon.rows[0]).size()) : 0;
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < h; ++y) {
        const std::string row = icon.rows[y];
        for (int x = 0; x < w && x < static_cast<int>(row.size()); ++x) {
            for (const auto& [key, argb] : icon.palette) {
                if (key == row[x]) {
                    image.setPixel(x, y, argb);
                    break;
                }
            }
        }
    }
    return image;
}

}  // namespace

HICON AfxLoadIcon(int id) {
    static std::map<const IconResource*, std::unique_ptr<IconObject>> loaded;
    const IconResource* resource = FindIconResource(id);
    if (resource == nullptr) return nullptr;
    // The map owns each image through a pointer, so handles stay valid as entries are added.
    auto& slot = loaded[resource];
    if (!slot) slot = std::make_unique<IconObject>(IconObject{image_from_pixel_art(*resource)});
    return slot.get();
}
