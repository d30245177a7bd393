#include "job/ProgressDlg.h"

#include <string>

#include "platform/files/files.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "job/FormatTable.h"
#include "job/ResampleDlg.h"

using namespace plat;

namespace {
const char kIniName[] = "moravel.ini";
}

CProgressDlg::CProgressDlg(CWnd* parent) : CDialog(IDD_PROGRESS, parent) {}

// The worker has enabled OK before the window could close, so this join
// waits at most for the worker to return.
CProgressDlg::~CProgressDlg()
{
    m_pThread.reset();
    m_pIniFile.reset();
}

void CProgressDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDC_PROGRESS, m_progress);
}

bool CProgressDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // One step per row.
    int rows = m_pPictureList ? m_pPictureList->GetItemCount() : 0;
    m_progress.SetRange32(0, rows);
    m_progress.SetStep(1);

    // The job's own copy; an unreadable file leaves every key missing.
    m_pIniFile = std::make_unique<CIniFile>(kIniName, 0);

    m_btnOK.EnableWindow(false);
    m_bKeepGoing = true;
    m_bFinished = false;
    m_bCloseWhenFinished = false;
    m_pThread = BeginThread(ResampleThreadProc, this);
    return true;
}

void CProgressDlg::OnOK()
{
    // Enter reaches the default button even while it is disabled.
    if (!m_bFinished)
        return;
    CDialog::OnOK();
}

void CProgressDlg::OnCancel()
{
    if (m_bFinished) {
        CDialog::OnCancel();
        return;
    }
    m_bKeepGoing = false;
    m_bCloseWhenFinished = true;
}

unsigned ResampleThreadProc(void* param)
{
    static_cast<CProgressDlg*>(param)->RunJob();
    return 0;
}

void CProgressDlg::RunJob()
{
    try {
        // The size first; a cancelled dialog touches no picture.
        SizeRule rule;
        bool chosen = false;
        {
            CResampleDlg sizeDlg;
            if (sizeDlg.DoModal() == IDOK) {
                rule = sizeDlg.Rule();
                chosen = true;
            }
        }
        // Rows as the list has them at each step.
        for (int row = 0; chosen && m_pPictureList && row < m_pPictureList->GetItemCount(); ++row) {
            if (!m_bKeepGoing || !ProcessRow(row, rule))
                break;
        }
    } catch (...) {
        // Whatever stopped the job, the window must still be let go.
        m_pImage.reset();
    }
    EndJob();
}

bool CProgressDlg::ProcessRow(int row, const SizeRule& rule)
{
    const std::string name = m_pPictureList->GetItemText(row, 0);
    const std::string folder = m_pPictureList->GetItemText(row, 2);

    // A name the format table does not know has been reported by the
    // lookup; the job goes on with the next row.
    ImageFormat format;
    try {
        format = GetImageFormat(name);
    } catch (const CStdEx&) {
        m_progress.StepIt();
        return true;
    }

    // A picture that does not load ends the job, saying which and why.
    const std::string source = SourcePath(folder, name);
    NewSize sourceSize;
    m_pImage = LoadResampled(source.c_str(), format, rule, &sourceSize);
    if (!m_pImage->IsValid()) {
        MessageBox(LoadFailureText(*m_pImage, DisplayPath(folder, name)), MB_OK);
        m_pImage.reset();
        return false;
    }

    const OutputRules out = ReadOutputRules(*m_pIniFile);
    const std::string path = OutputPath(out, folder, name);
    // A copy that kept the picture's size (a size the kit refused, or one
    // that came out as 0) would only re-encode the original in its place.
    const bool sameSize = int(m_pImage->GetWidth()) == sourceSize.width &&
                          int(m_pImage->GetHeight()) == sourceSize.height;
    if (sameSize && IsSameFile(path, source)) {
        MessageBox(SameSizeOverSourceMessage(path), MB_OK);
    } else {
        // Any existing file brings the question, even one we could not read.
        bool save = true;
        if (out.askBeforeOverwrite && FileExists(path))
            save = MessageBox(OverwriteQuestion(path), MB_YESNO | MB_ICONQUESTION) == IDYES;
        if (save && !m_pImage->Save(path.c_str(), format))
            MessageBox("An error occured when trying to save the file", MB_OK);
    }

    m_pImage.reset();
    m_progress.StepIt();
    return true;
}

void CProgressDlg::EndJob()
{
    // One call on the UI thread, so that a close asked for meanwhile can
    // follow at once and nothing of the window is used after it.
    CallOnUiThread([this] {
        m_bFinished = true;
        m_btnCancel.EnableWindow(false);
        m_btnOK.EnableWindow(true);
        if (m_bCloseWhenFinished)
            EndDialog(IDCANCEL);
    });
}
