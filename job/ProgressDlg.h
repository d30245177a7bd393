// CProgressDlg: the progress window of a resampling job and the job itself.
// The main window hands over a snapshot of the job (the pictures and where
// their copies go) before the window opens. The window starts one worker
// thread that asks for the size, then loads, resizes and saves the pictures
// in turn, one progress step per picture. The next picture is loaded while
// the one before is saved, but everything the user sees keeps the list's
// order. The window can only be closed once the worker has enabled OK,
// which is the worker's last use of it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagekit/CxImage.h"
#include "job/BatchRules.h"
#include "job/JobRules.h"
#include "platform/window/seams.h"
#include "platform/window/threads.h"
#include "platform/window/wnd.h"

// One picture of the job, as the picture list had it when the job began.
struct JobPicture {
    std::string folder;   // program path, "C:\pics"
    std::string name;     // file name, "cat.jpg"
};

// Everything the worker works from, taken on the UI thread before it
// starts: the worker never reads a window or the settings file.
struct JobSnapshot {
    std::vector<JobPicture> pictures;
    OutputRules output;
    BatchRules batch;
};

struct LoadedPicture;

class CProgressDlg : public plat::CDialog {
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
    bool KeepGoing() const { return m_bKeepGoing; }
    // The job's pictures that were not done (by index), once it has ended.
    const std::vector<std::size_t>& NotDone() const { return m_report.NotDoneIndices(); }

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    // Escape and the close box: closes a finished window, asks a running
    // job to stop and closes the window once it has.
    void OnCancel() override;

private:
    // The size dialog's rule; none when the user cancelled it.
    std::optional<SizeRule> AskSize();
    // Every picture in turn; returns when the job ends.
    void RunPictures(const SizeRule& rule);
    // Saves one loaded picture, asking first where the rules say so.
    void SavePicture(std::size_t index, const JobPicture& picture, LoadedPicture& loaded);
    // Marks the job done and enables OK, closing the window if the user
    // asked for that meanwhile.
    void EndJob();

    JobSnapshot m_job;
    std::unique_ptr<plat::WorkerThread> m_pThread;
    // Shared with the worker without a lock.
    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bKeepGoing{true};
    // Worker only.
    JobReport m_report{[](const std::string& text) { plat::MessageBox(text, plat::MB_OK); }};
    ReplaceGuard m_replacing{
        [](const std::string& q) { return plat::MessageBox(q, plat::MB_YESNO | plat::MB_ICONWARNING) == plat::IDYES; }};
    // UI thread only.
    bool m_bCloseWhenFinished = false;
    plat::CButton m_btnCancel;
    plat::CButton m_btnOK;
    plat::CProgressCtrl m_progress;
};

// The worker thread's entry; param is the CProgressDlg.
unsigned ResampleThreadProc(void* param);
