/*
 * note_painted counts a change to the kept bitmap and schedules a repaint, and paintEvent then
 * copies that bitmap to the widget.
 */
#include "platform/picture_control.h"

#include <QPainter>
#include <QResizeEvent>

PictureControl::PictureControl(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, which works because the bitmap covers the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_surface = QImage(1, 1, QImage::Format_RGB32);
    m_surface.fill(Qt::black);
}

void PictureControl::note_painted() {
    ++m_paintCount;
    update();
}

void PictureControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_surface);
}

void PictureControl::resizeEvent(QResizeEvent* event) {
    // Keep what was painted; new area is black.
    QImage grown(event->size(), QImage::Format_RGB32);
    grown.fill(Qt::black);
    QPainter painter(&grown);
    painter.drawImage(QPoint(0, 0), m_surface);
    painter.end();
    m_surface = grown;
}
