#pragma once
// A running main dialog for tests: Zelnor's application object, the dialog
// created for real on the offscreen platform, scripted modal answers, a
// fresh working directory (where "QORV_PD.txt" lands by default), and small
// images, videos and models to feed it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

#include "app/zelnor_app.h"
#include "app/zelnor_dlg.h"
#include "platform/modal_services.h"
#include "platform/picture_control.h"

class ZelnorDialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Click(int id);
    QLineEdit* Edit(int id);
    void Type(int id, const char* text);  // keystrokes at the end of the edit's text
    void Clear(int id);                   // select all, then Backspace
    PictureControl* Picture();
    QImage PictureImage() { return Picture()->surface().copy(); }

    // Scripted choices followed by the button press.
    void LoadInput(const std::string& path);
    void LoadModel(const std::string& path);
    void ChooseFolder(const std::string& folder);

    std::string Model(const char* name) const;
    std::string Temp(const std::string& name) const { return (dir / name).string(); }
    std::string WriteNoiseImage(const std::string& name, int width = 96, int height = 160, int seed = 1);
    std::string WriteVideo(const std::string& name, int frames, int width = 96, int height = 160);
    std::string ResultFile() const { return Temp("QORV_PD.txt"); }
    // Camera 0 is a video file of `frames` noise frames, or there is none.
    void StandInCamera(int frames);
    void NoCamera();

    std::vector<std::string> Messages() const { return script.message_texts(); }

    CZelnorApp app;
    ModalScript& script = AfxModalScript();
    std::filesystem::path dir;
    std::filesystem::path old_cwd;
    CZelnorDlg dlg;
};

std::vector<std::string> ReadLines(const std::string& path);
bool FileExists(const std::string& path);

// The lines the result file must hold for a still image (five fields) or a
// video (six fields), computed with a detector of their own.
std::vector<std::string> ExpectedImageLines(const std::string& model, const std::string& image, float threshold = 0,
                                            float offset = 0);
std::vector<std::string> ExpectedVideoLines(const std::string& model, const std::string& video, float threshold = 0,
                                            float offset = 0);
