// Drives the real application start-up (CZelnorApp::InitInstance, the modal
// main dialog) through one detection on an image and saves a picture of the
// screen, for the documentation. Run under a display (e.g. xvfb-run):
//   zelnor_screenshot MODEL IMAGE OUTPUT.png
// The file dialogs are answered by the modal script: first the model, then
// the image.
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "app/resource.h"
#include "app/zelnor_app.h"
#include "platform/modal_services.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zelnor_screenshot MODEL IMAGE OUTPUT.png\n");
        return 2;
    }
    QApplication qt(argc, argv);
    CZelnorApp app;
    ModalScript& script = AfxModalScript();
    script.active = true;
    script.file_answers = {std::string(argv[1]), std::string(argv[2])};
    const QString output = QString::fromLocal8Bit(argv[3]);
    bool saved = false;

    auto click = [](QWidget* dialog, const char* text) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == text) QTest::mouseClick(button, Qt::LeftButton);
    };
    QTimer::singleShot(500, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) return;
        click(dialog, "Open Detector");
        click(dialog, "Load Data");
        click(dialog, "Ped Detection");
        QTimer::singleShot(800, [&, dialog] {
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            const QRect frame = dialog->frameGeometry().adjusted(-8, -8, 8, 8);
            saved = screen.copy(frame).save(output);
            click(dialog, "Cancel");
        });
    });
    app.InitInstance();
    for (const std::string& text : script.message_texts()) std::fprintf(stderr, "message: %s\n", text.c_str());
    return saved ? 0 : 1;
}
