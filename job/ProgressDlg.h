// CProgressDlg: the progress window of a resampling job and the job itself.
// The window starts one worker thread that asks for the size, then loads,
// resizes and saves every picture of the main window's picture list in
// turn, one progress step per picture. The window can only be closed once
// the worker has enabled OK, which is the worker's last use of it.
#pragma once

#include <atomic>
#include <memory>

#include "imagekit/CxImage.h"
#include "platform/window/threads.h"
#include "platform/window/wnd.h"
#include "job/JobRules.h"
#include "settings/IniFile.h"

class CProgressDlg : public plat::CDialog {
public:
    explicit CProgressDlg(plat::CWnd* parent = nullptr);
    ~CProgressDlg() override;

    // The main window's picture list, lent for the job; set before DoModal.
    void SetPictureList(plat::CListCtrl* list) { m_pPictureList = list; }

    // The worker's whole task.
    void RunJob();

    // For tests.
    plat::CProgressCtrl& Progress() { return m_progress; }
    bool Finished() const { return m_bFinished; }
    bool KeepGoing() const { return m_bKeepGoing; }

protected:
    void DoDataExchange(plat::CDataExchange* dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    // Escape and the close box: closes a finished window, asks a running
    // job to stop and closes the window once it has.
    void OnCancel() override;

private:
    // One row of the list; false when the job must end here.
    bool ProcessRow(int row, const SizeRule& rule);
    // Marks the job done and enables OK, closing the window if the user
    // asked for that meanwhile.
    void EndJob();

    std::unique_ptr<CxImage> m_pImage;
    std::unique_ptr<CIniFile> m_pIniFile;
    plat::CListCtrl* m_pPictureList = nullptr;
    std::unique_ptr<plat::WorkerThread> m_pThread;
    // Shared with the worker without a lock.
    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bKeepGoing{true};
    // UI thread only.
    bool m_bCloseWhenFinished = false;
    plat::CButton m_btnCancel;
    plat::CButton m_btnOK;
    plat::CProgressCtrl m_progress;
};

// The worker thread's entry; param is the CProgressDlg.
unsigned ResampleThreadProc(void* param);
