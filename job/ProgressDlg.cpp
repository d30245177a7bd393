#include "job/ProgressDlg.h"

#include "job/ResampleDlg.h"
#include "platform/window/seams.h"
#include "res/resource.h"

using namespace plat;

CProgressDlg::CProgressDlg(CWnd* parent) : CDialog(IDD_PROGRESS, parent) {}

// The worker has enabled OK before the window could close, so this join
// waits at most for the worker to return; the engine goes after it.
CProgressDlg::~CProgressDlg()
{
    m_pThread.reset();
    m_pEngine.reset();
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

    // One step per picture.
    m_progress.SetRange32(0, int(m_job.pictures.size()));
    m_progress.SetStep(1);

    m_btnOK.EnableWindow(false);
    m_bFinished = false;
    m_bCloseWhenFinished = false;
    m_pThread.reset();
    m_pEngine = std::make_unique<JobEngine>(m_job, static_cast<JobHost&>(*this));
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
    m_pEngine->Stop();
    m_bCloseWhenFinished = true;
}

unsigned ResampleThreadProc(void* param)
{
    static_cast<CProgressDlg*>(param)->RunJob();
    return 0;
}

void CProgressDlg::RunJob() { m_pEngine->Run(); }

const std::vector<std::size_t>& CProgressDlg::NotDone() const
{
    static const std::vector<std::size_t> none;
    // The engine settles the list before its last call to the window.
    return m_pEngine ? m_pEngine->NotDone() : none;
}

std::optional<SizeRule> CProgressDlg::AskSize()
{
    CResampleDlg sizeDlg;
    if (sizeDlg.DoModal() != IDOK)
        return std::nullopt;
    return sizeDlg.Rule();
}

bool CProgressDlg::AskOverwrite(const std::string& question)
{
    return MessageBox(question, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CProgressDlg::ShowMessage(const std::string& text) { MessageBox(text, MB_OK); }

void CProgressDlg::StepBar() { m_progress.StepIt(); }

void CProgressDlg::JobFinished()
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
