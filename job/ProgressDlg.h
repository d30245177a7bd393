// CProgressDlg: the progress window of a resampling job. The main window
// hands over a snapshot of the job (the pictures and where their copies go)
// before the window opens. The window starts one worker thread that runs
// the job (job/JobEngine.h), which speaks to the user through this window:
// the size dialog, message boxes and one progress step per picture. The
// window can only be closed once the job has enabled OK, which is the
// worker's last use of it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/JobEngine.h"
#include "platform/window/threads.h"
#include "platform/window/wnd.h"

class CProgressDlg : public plat::CDialog, private JobHost {
public:
    explicit CProgressDlg(plat::CWnd* parent = nullptr);
    ~CProgressDlg() override;

    // The job; set before DoModal.
    void SetJob(JobSnapshot job) { m_job = std::move(job); }

    // The worker's whole task.
    void RunJob();

    // For tests.
    plat::CProgressCtrl& Progress() { return m_progress; }
    bool Finished() const { return m_bFinished; }
    bool KeepGoing() const { return m_pEngine ? m_pEngine->KeepGoing() : true; }
    // The job's pictures that were not done (by index), once it has ended.
    const std::vector<std::size_t>& NotDone() const;

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    // Escape and the close box: closes a finished window, asks a running
    // job to stop and closes the window once it has.
    void OnCancel() override;

private:
    // The job's host, called on the worker thread.
    std::optional<SizeRule> AskSize() override;
    bool AskOverwrite(const std::string& question) override;
    void ShowMessage(const std::string& text) override;
    void StepBar() override;
    // Marks the job done and enables OK, closing the window if the user
    // asked for that meanwhile.
    void JobFinished() override;

    JobSnapshot m_job;
    // Made on the UI thread before the worker starts, gone after it is joined.
    std::unique_ptr<JobEngine> m_pEngine;
    std::unique_ptr<plat::WorkerThread> m_pThread;
    // Shared with the worker without a lock.
    std::atomic<bool> m_bFinished{false};
    // UI thread only.
    bool m_bCloseWhenFinished = false;
    plat::CButton m_btnCancel;
    plat::CButton m_btnOK;
    plat::CProgressCtrl m_progress;
};

// The worker thread's entry; param is the CProgressDlg.
unsigned ResampleThreadProc(void* param);
