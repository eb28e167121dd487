// The commands that prepare a run: input file, detector model, result
// folder and the two tuning edits.
#include <cstring>
#include <string>


#include "app/file_input.h"
#include "app/fixed_path.h"
#include "app/resource.h"
#include "app/zelnor_dlg.h"
#include "base/error.h"
#include "detector/model.h"
#include "platform/modal_services.h"

namespace {

// The file chosen in an open dialog with every setting at its default, or
// "" when it was cancelled.
std::string ChooseFile() {
    CFileDialog dlg(TRUE);
    return dlg.DoModal() == IDOK ? dlg.GetPathName() : std::string();
}

}  // namespace

void CZelnorDlg::OnLoadData() { LoadDataFile(ChooseFile()); }

void CZelnorDlg::LoadDataFile(const std::string& path) {
    m_bFileInput = true;
    m_bCameraMode = false;

    if (!CopyPath(m_szInputPath, path.c_str())) {
        // Refused whole: a cut path would name another file.
        m_szInputPath[0] = '\0';
        AfxMessageBox(kPathTooLong, MB_OK);
        return;
    }

    // Preview only (no video is opened): the run loads the file again.
    DrawToPicture(OpenFileInput(m_szInputPath, zelnor::MediaWanted::image_only).image);
}

void CZelnorDlg::OnOpenDetector() {
    const std::string path = ChooseFile();

    // A fresh detector for every load: a model never survives a failed one.
    m_pDetector = CreateDetector();
    m_pModelSet.reset();

    char szModelPath[1024];
    if (!CopyPath(szModelPath, path.c_str())) {
        AfxMessageBox(kPathTooLong, MB_OK);
        return;
    }
    try {
        // A set file: its models detect together; the detector holds the
        // first, whose fields the dialog shows.
        std::string strModelFile = szModelPath;
        zelnor::ModelSetPtr pSet;
        if (zelnor::is_model_set_file(szModelPath)) {
            pSet = zelnor::ModelSet::load(szModelPath);
            strModelFile = pSet->members().front().path;
            if (pSet->single()) pSet.reset();
        }
        m_pDetector->load_model_or_throw(strModelFile.c_str());
        try {
            // Run as the model file says it is meant to be run: with its padding.
            m_pDetector->level_padding = zelnor::Model::declared_run_settings(strModelFile).padding;
        } catch (const zelnor::Error&) {
            m_pDetector = CreateDetector();  // no model whose settings are refused
            throw;
        }
        m_pModelSet = pSet;
    } catch (const zelnor::Error& e) {
        // The caption, then why the model was refused.
        AfxMessageBox((std::string("Detector Loading Fail!!\n") + e.what()).c_str(), MB_OK);
    }
}

void CZelnorDlg::OnSaveBoxes() {
    AfxMessageBox("Please select a folder to save the detection bounding boxes!!", MB_OK);

    BROWSEINFOA bi;
    bi.hwndOwner = this;
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderA(&bi);
    if (pidl == nullptr) return;

    // Linux folders may be longer than the 260 characters of Windows paths.
    char szFolder[LINUX_PATH_MAX];
    const BOOL bIsFolder = SHGetPathFromIDListEx(pidl, szFolder, sizeof szFolder, 0);
    CoTaskMemFree(pidl);
    if (!bIsFolder) return;

    char szResultPath[sizeof m_szResultPath];
    if (!JoinPath(szResultPath, szFolder, zelnor::kResultFileName)) {
        AfxMessageBox(kPathTooLong, MB_OK);
        return;
    }
    std::memcpy(m_szResultPath, szResultPath, sizeof m_szResultPath);
}

void CZelnorDlg::OnParameterChanged() { UpdateData(TRUE); }
