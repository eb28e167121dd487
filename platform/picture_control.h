#pragma once
// The widget behind a static picture control (SS_BLACKRECT): a black
// rectangle that bitmaps are painted into through a device context. It keeps
// the last painted pixels and paints them again whenever the window is
// exposed, so a frame stays visible after the dialog was covered.
#include <QImage>
#include <QWidget>

class PictureControl : public QWidget {
public:
    explicit PictureControl(QWidget* parent);

    // The kept bitmap, exactly the control's size, black until painted.
    QImage& surface() { return m_surface; }
    const QImage& surface() const { return m_surface; }
    // How many painting calls have changed the kept bitmap.
    int paint_count() const { return m_paintCount; }
    void note_painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_surface;
    int m_paintCount = 0;
};
