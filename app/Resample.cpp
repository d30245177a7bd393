// Tools, Resample: the resampling job over the picture list.
#include "app/MoravelDlg.h"

#include "job/BatchRules.h"
#include "job/ProgressDlg.h"
#include "platform/window/seams.h"
#include "settings/Schema.h"

using namespace plat;

namespace {

// The list's rows (name in column 0, folder in column 2) and the output
// rules as they are now; the job works from this copy alone.
JobSnapshot TakeJobSnapshot(const CListCtrl& list)
{
    JobSnapshot job;
    const int rows = list.GetItemCount();
    job.pictures.reserve(rows);
    for (int row = 0; row < rows; ++row)
        job.pictures.push_back({list.GetItemText(row, 2), list.GetItemText(row, 0)});
    // An unreadable file leaves every key missing.
    job.output = ReadOutputRules(CIniFile(settings::kFileName, 0));
    return job;
}

} // namespace

void CMoravelDlg::OnResample()
{
    CProgressDlg progress;
    if (m_listPictures.GetItemCount() == 0) {
        MessageBox("There are no pictures in the list", MB_OK);
        return;
    }
    progress.SetJob(TakeJobSnapshot(m_listPictures));
    progress.DoModal();

    // However the job ended: the pictures done leave the list (those not
    // done stay, to be tried again), the size dialog's values belong in the
    // copy saved at close, and the new files are shown.
    m_listPictures.DeleteItems(RowsDone(m_listPictures.GetItemCount(), progress.NotDone()));
    m_pIniFile = std::make_unique<CIniFile>(settings::kFileName, 0);
    FillBrowserList();
}
