/*
 * Keeps one label per window name in a static map and swaps its pixmap on each call; images that
 * are empty, not 8-bit or of another channel count are ignored.
 */
#include "platform/named_window.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <map>
#include <string>

#include "platform/win_app.h"

void ShowImage(const char* window_name, const cv::Mat& image) {
    if (window_name == nullptr || image.empty() || image.depth() != CV_8U) return;
    QImage::Format format;
    switch (image.channels()) {
        case 1: format = QImage::Format_Grayscale8; break;
        case 3: format = QImage::Format_BGR888; break;
        case 4: format = QImage::Format_ARGB32; break;
        default: return;
    }
    AfxEnsureQtApplication();
    // Never destroyed among the static destructors, which run after Qt's end.
    static std::map<std::string, QLabel*> windows;
    // A new name yields a null entry, which this reference lets the code below fill.
    QLabel*& window = windows[window_name];
    if (window == nullptr) {
        window = new QLabel;
        window->setWindowTitle(QString::fromLocal8Bit(window_name));
    }
    // Rows may be padded, so the matrix's own row step is passed.
    const QImage picture(image.data, image.cols, image.rows, static_cast<qsizetype>(image.step[0]), format);
    window->setPixmap(QPixmap::fromImage(picture.copy()));
    window->adjustSize();
    window->show();
}
