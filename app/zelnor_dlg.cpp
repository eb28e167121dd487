// The main dialog's set-up: construction, data exchange, message map,
// system menu, painting and picture display.
#include "app/zelnor_dlg.h"

#include <algorithm>
#include <string>
#include <thread>

#include "app/about_dlg.h"
#include "app/cvv_image.h"
#include "app/fixed_path.h"
#include "app/resource.h"
#include "app/shown_picture.h"
#include "base/parallel_for.h"
#include "platform/resources.h"
#include "platform/win_app.h"
#include "cli/option_parser.h"

CZelnorDlg::CZelnorDlg(CWnd* pParent) : CDialogEx(IDD_MAIN_DIALOG, pParent) {
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : AfxLoadIcon(IDR_MAINFRAME);
    m_szResultPath[0] = '\0';
    m_szInputPath[0] = '\0';
}

// The detector and the frame go with the dialog (their handles release them).
CZelnorDlg::~CZelnorDlg() = default;

void CZelnorDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    // The edits take exactly the numbers zelnor-detect takes for
    // --threshold and --offset.
    DDX_Text(pDX, IDC_THRESHOLD, m_fThreshold, zelnor::parse_finite_float);
    DDX_Text(pDX, IDC_OFFSET, m_fOffset, zelnor::parse_finite_float);
}

BEGIN_MESSAGE_MAP(CZelnorDlg, CDialogEx)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_LOAD_DATA, &CZelnorDlg::OnLoadData)
    ON_BN_CLICKED(IDC_OPEN_DETECTOR, &CZelnorDlg::OnOpenDetector)
    ON_BN_CLICKED(IDC_SAVE_BBS, &CZelnorDlg::OnSaveBoxes)
    ON_EN_CHANGE(IDC_THRESHOLD, &CZelnorDlg::OnParameterChanged)
    ON_BN_CLICKED(IDC_PED_DETECTION, &CZelnorDlg::OnPedDetection)
    ON_BN_CLICKED(IDC_STOP, &CZelnorDlg::OnStop)
    ON_BN_CLICKED(IDC_OPEN_CAMERA, &CZelnorDlg::OnOpenCamera)
    ON_EN_CHANGE(IDC_OFFSET, &CZelnorDlg::OnParameterChanged)
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CZelnorDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    // The About item ends the system menu.
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        std::string strAboutMenu;
        AfxLoadString(IDS_ABOUTBOX, strAboutMenu);
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu.c_str());
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_pDetector = CreateDetector();
    CopyPath(m_szResultPath, zelnor::kResultFileName);
    m_fThreshold = 0;
    m_fOffset = 0;
    UpdateData(FALSE);
    m_bFileInput = false;
    m_bCameraMode = false;
    if (!m_strStartFile.empty()) LoadDataFile(m_strStartFile);
    return TRUE;
}

void CZelnorDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialogEx::OnSysCommand(nID, lParam);
    }
}

void CZelnorDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        // The icon centred in the client area.
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialogEx::OnPaint();
    }
}

HCURSOR CZelnorDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CZelnorDlg::DrawToPicture(const cv::Mat& frame, const std::vector<zelnor::DetectionBox>& boxes) {
    CWnd* pPicture = GetDlgItem(IDC_STATIC);
    if (pPicture == nullptr) return;
    CDC* pDC = pPicture->GetDC();
    CRect rect;
    pPicture->GetClientRect(&rect);
    CvvImage image;
    try {
        image.CopyFromImage(ShownPicture(frame, boxes, rect.Width(), rect.Height()), -1);
    } catch (const std::exception&) {
        // No memory for the shrunk copy: nothing is painted, as for a frame
        // the display image refuses.
    }
    image.StretchToDevice(pDC->GetSafeHdc(), &rect);
    pPicture->ReleaseDC(pDC);
}

// The window is going: its timers stop and the capture closes with it.
void CZelnorDlg::OnDestroy() {
    KillTimer(TIMER_PREVIEW);
    KillTimer(TIMER_DETECTION);
    CloseCapture();
    m_pFrame.release();
}

std::unique_ptr<zelnor::PedestrianDetector> CZelnorDlg::CreateDetector() {
    auto detector = std::make_unique<zelnor::PedestrianDetector>();
    // The boxes are the same for every thread count; more threads only
    // shorten each detection.
    detector->thread_count = zelnor::default_thread_count();
    return detector;
}
