// Tools, Resample: the resampling job over the picture list.
#include "app/MoravelDlg.h"

#include "platform/window/seams.h"
#include "job/ProgressDlg.h"

using namespace plat;

void CMoravelDlg::OnResample()
{
    CProgressDlg progress;
    if (m_listPictures.GetItemCount() == 0) {
        MessageBox("There are no pictures in the list", MB_OK);
        return;
    }
    progress.SetPictureList(&m_listPictures);
    progress.DoModal();

    // However the job ended: the list is done with, the size dialog's values
    // belong in the copy saved at close, and the new files are shown.
    m_listPictures.DeleteAllItems();
    m_pIniFile = std::make_unique<CIniFile>("moravel.ini", 0);
    FillBrowserList();
}
