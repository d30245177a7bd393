// The picture list (Add, Del) and the preview of the browser's marked
// picture: loading, placing it in its frame and drawing it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QWidget>

#include "app/MoravelDlg.h"
#include "imagekit/PixelBuffer.h"
#include "app/NameOrder.h"
#include "app/PreviewPlacement.h"
#include "app/StartupFiles.h"
#include "platform/files/files.h"
#include "platform/window/bitmap.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "job/FormatTable.h"
#include "job/JobRules.h"

using namespace plat;

namespace {

constexpr int kImagePicture = 0;

std::int64_t Trunc(double v) { return std::int64_t(std::trunc(v)); }

// EXIF orientations 5 to 8 turn the stored picture a quarter: it is shown
// with its width and height swapped.
bool TurnsAQuarter(int orientation) { return orientation >= 5 && orientation <= 8; }

// The stored pixels turned and mirrored as the EXIF orientation asks, so a
// phone picture is shown the way up it was taken.
CBitmap AsTaken(CBitmap stored, int orientation)
{
    switch (orientation) {
    case 2: stored.Mirror(true, false); break;
    case 3: stored.Mirror(true, true); break;
    case 4: stored.Mirror(false, true); break;
    case 5:
        stored.TurnClockwise(1);
        stored.Mirror(true, false);
        break;
    case 6: stored.TurnClockwise(1); break;
    case 7:
        stored.TurnClockwise(1);
        stored.Mirror(false, true);
        break;
    case 8: stored.TurnClockwise(3); break;
    default: break;
    }
    return stored;
}

} // namespace

CRect PlacePreview(const CRect& frame, std::int64_t w, std::int64_t h)
{
    const std::int64_t fw = frame.Width(), fh = frame.Height();
    if (w <= 0 || h <= 0 || fw <= 0 || fh <= 0)
        return {};
    std::int64_t left, top, right, bottom;
    if (w < fw && h < fh) {
        // Smaller both ways: its own size, centred.
        left = frame.left + (fw - w) / 2;
        top = frame.top + (fh - h) / 2;
        right = left + w;
        bottom = top + h;
    } else if (h > fh && w < fw) {
        // Too tall only: the frame's height, centred across.
        const double s = double(fh) / double(h);
        left = frame.left + Trunc((double(fw) - double(w) * s) / 2);
        top = frame.top;
        right = left + Trunc(double(w) * s);
        bottom = frame.bottom;
    } else if (w > fw && h < fh) {
        // Too wide only: the frame's width, centred down.
        const double s = double(fw) / double(w);
        left = frame.left;
        top = frame.top + Trunc((double(fh) - double(h) * s) / 2);
        right = frame.right;
        bottom = top + Trunc(double(h) * s);
    } else {
        // Everything else, equal sizes included: the smaller of the two
        // scales, which is 1 when the picture already fits.
        const double sx = double(fw) / double(w), sy = double(fh) / double(h);
        const double s = sx < sy ? sx : sy;
        left = frame.left + Trunc((double(fw) - double(w) * s) / 2);
        top = frame.top + Trunc((double(fh) - double(h) * s) / 2);
        right = left + Trunc(double(w) * s);
        bottom = top + Trunc(double(h) * s);
    }
    return CRect(int(left), int(top), int(right), int(bottom));
}

void CMoravelDlg::OnAdd()
{
    SupersedePreview();
    if (m_listBrowser.GetSelectedCount() == 0)
        return;
    std::vector<NewPicture> pictures;
    for (int i = m_listBrowser.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_listBrowser.GetNextItem(i, LVNI_SELECTED))
        pictures.push_back({m_listBrowser.GetItemText(i, 0), BrowserSizeText(i), m_szCurrentDir});
    AddPictures(pictures);
}

void CMoravelDlg::AddPictures(const std::vector<NewPicture>& pictures)
{
    // The names already listed, whatever folder they came from.
    std::set<std::string, NoCaseLess> listed;
    for (int i = 0, n = m_listPictures.GetItemCount(); i < n; ++i)
        listed.insert(m_listPictures.GetItemText(i, 0));

    std::vector<CListCtrl::Row> pending;
    const auto flush = [&] {
        m_listPictures.InsertItems(m_listPictures.GetItemCount(), pending);
        pending.clear();
    };
    for (const NewPicture& p : pictures) {
        if (!listed.insert(p.name).second) {
            flush();   // rows added so far are in the list while the message shows
            MessageBox(p.name + " is already added to list.", MB_OK);
            continue;
        }
        pending.push_back({{p.name, p.size, p.folder}, -1});
    }
    flush();
}

void CMoravelDlg::OpenStartupPaths()
{
    const StartupPlan plan = PlanStartup(m_startupPaths);
    m_startupPaths.clear();
    if (!plan.folder.empty() && std::strcmp(plan.folder.c_str(), m_szCurrentDir) != 0)
        OpenFolder(plan.folder);
    AddPlanned(plan);
}

void CMoravelDlg::AddPlanned(const StartupPlan& plan)
{
    AddPictures(plan.pictures);
    if (!plan.refused.empty())
        MessageBox(RefusedStartupMessage(plan.refused), MB_OK);
}

// Files dropped on the picture list join it as Add adds them; a folder
// dropped there is no picture, even alone.
void CMoravelDlg::AddDroppedFiles(const std::vector<std::string>& hostPaths)
{
    StartupPlan plan = PlanStartup(hostPaths);
    if (plan.pictures.empty() && plan.refused.empty())
        plan.refused = hostPaths;
    AddPlanned(plan);
}

void CMoravelDlg::OnDel()
{
    SupersedePreview();
    std::vector<int> rows;
    for (int i = m_listPictures.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_listPictures.GetNextItem(i, LVNI_SELECTED))
        rows.push_back(i);
    m_listPictures.DeleteItems(std::move(rows));
}

void CMoravelDlg::OnBrowserClick(Event&, long* result)
{
    PreviewMarkedRow();
    *result = 0;
}

// Up and Down reach the handler before the list moves its own focus: the
// mark moves here, within the list, and the row under it is previewed.
void CMoravelDlg::MovePreviewMark(int key)
{
    const int mark = m_listBrowser.GetSelectionMark();
    if (key == VK_UP && mark > 0)
        m_listBrowser.SetSelectionMark(mark - 1);
    else if (key == VK_DOWN && mark < m_listBrowser.GetItemCount() - 1)
        m_listBrowser.SetSelectionMark(mark + 1);
    PreviewMarkedRow();
    if (key == VK_UP || key == VK_DOWN)
        PrepareNextRow(key == VK_UP ? -1 : 1);
}

void CMoravelDlg::PreviewMarkedRow()
{
    // The latest click wins: whatever it is on, a load in flight is dropped.
    SupersedePreview();
    const int mark = m_listBrowser.GetSelectionMark();
    if (mark < 0 || m_listBrowser.GetItemImage(mark) != kImagePicture)
        return;
    const std::string path = JoinPath(m_szCurrentDir, m_listBrowser.GetItemText(mark, 0));
    if (path.size() >= sizeof m_szPreviewPath) {
        MessageBox("The path of this picture is too long:\n" + path, MB_OK);
        return;
    }
    // A name without a known format keeps the picture shown, and with it
    // the path that the status bar gives for it.
    char previous[kPathBytes];
    std::memcpy(previous, m_szPreviewPath, sizeof previous);
    std::memcpy(m_szPreviewPath, path.c_str(), path.size() + 1);
    if (!LoadPreview())
        std::memcpy(m_szPreviewPath, previous, sizeof previous);
}

bool CMoravelDlg::LoadPreview()
{
    ImageFormat format;
    try {
        format = GetImageFormat(m_szPreviewPath);
    } catch (const CStdEx&) {
        return false;   // the lookup has told the user
    }
    if (!m_previewLoader)
        m_previewLoader = std::make_unique<PreviewLoader>([this](PreviewResult&& r) { ShowLoadedPreview(std::move(r)); });
    if (ShowPreparedPreview())
        return true;
    if (m_previewAheadLoader)
        m_previewAheadLoader->Supersede();   // its core goes to the picture wanted now
    const NewSize frame = PreviewFrameSize();
    m_previewLoader->Start({m_szPreviewPath, format, frame.width, frame.height});
    return true;
}

namespace {

// What a file is on disk: a picture prepared from it is shown only while
// the file is still the same.
std::string FileStamp(const std::string& path)
{
    std::string host;
    struct stat st {};
    if (!ToHostPath(path, host) || ::stat(host.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":"
           + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

} // namespace

void CMoravelDlg::PrepareNextRow(int step)
{
    const int row = m_listBrowser.GetSelectionMark() + step;
    if (row < 0 || row >= m_listBrowser.GetItemCount() || m_listBrowser.GetItemImage(row) != kImagePicture)
        return;
    const std::string path = std::string(m_szCurrentDir) + "\\" + m_listBrowser.GetItemText(row, 0);
    const std::optional<ImageFormat> format = FindImageFormat(path);
    const NewSize frame = PreviewFrameSize();
    if (!format || path.size() >= sizeof m_szPreviewPath)
        return;
    if (m_previewAhead && m_previewAhead->path == path
        && NewSize{m_previewAhead->request.frameWidth, m_previewAhead->request.frameHeight} == frame)
        return;   // prepared already
    m_previewAhead.reset();
    if (!m_previewAheadLoader)
        m_previewAheadLoader = std::make_unique<PreviewLoader>([this](PreviewResult&& r) {
            if (!r.preliminary && r.picture->IsValid())
                m_previewAhead = std::make_unique<PreviewResult>(std::move(r));
        });
    // Read before the picture: a file changed while it loads counts as changed.
    m_previewAheadStamp = FileStamp(path);
    PreviewRequest request{path, *format, frame.width, frame.height};
    request.thumbnailFirst = false;
    m_previewAheadLoader->Start(std::move(request));
}

bool CMoravelDlg::ShowPreparedPreview()
{
    std::unique_ptr<PreviewResult> ahead = std::move(m_previewAhead);
    if (!ahead || ahead->path != m_szPreviewPath)
        return false;
    const NewSize frame = PreviewFrameSize();
    if (NewSize{ahead->request.frameWidth, ahead->request.frameHeight} != frame
        || m_previewAheadStamp.empty() || FileStamp(ahead->path) != m_previewAheadStamp)
        return false;
    ShowLoadedPreview(std::move(*ahead));
    return true;
}

NewSize CMoravelDlg::PreviewFrameSize() const
{
    CWnd* frameWnd = GetDlgItem(IDC_PREVIEW);
    if (!frameWnd)
        return {};
    CRect frame;
    frameWnd->GetWindowRect(frame);
    const double ratio = GetSafeHwnd() ? GetSafeHwnd()->devicePixelRatioF() : 1.0;
    const auto device = [ratio](int v) { return int(std::floor(v * ratio)); };
    return {device(frame.right) - device(frame.left), device(frame.bottom) - device(frame.top)};
}

void CMoravelDlg::SupersedePreview()
{
    if (!PreviewLoading())
        return;
    m_previewLoader->Supersede();
    if (m_previewShownPath.size() < sizeof m_szPreviewPath)
        std::memcpy(m_szPreviewPath, m_previewShownPath.c_str(), m_previewShownPath.size() + 1);
}

void CMoravelDlg::ShowLoadedPreview(PreviewResult&& result)
{
    // A picture loaded again for a bigger frame that can no longer be read
    // (gone meanwhile) stays as it was shown.
    if (result.request.refit && !result.picture->IsValid())
        return;
    m_previewShownPath = result.path;
    m_previewCache.Clear();
    if (!result.picture->IsValid()) {
        // A file that vanished or cannot be opened has no reader's message:
        // the text names the file and says why, as the job does.
        m_pPreview.reset();
        MessageBox(LoadFailureText(*result.picture, result.path), MB_OK);
        return;
    }
    m_pPreview = std::move(result.picture);
    m_previewOwnSize = result.ownSize;
    m_previewFormat = result.request.format;
    // A thumbnail left on screen by a load dropped since is loaded anew
    // whole by the next paint, as if its frame had grown.
    m_previewFrame = result.preliminary ? NewSize{} : NewSize{result.request.frameWidth, result.request.frameHeight};
    if (CWnd* frame = GetDlgItem(IDC_PREVIEW))
        frame->SetAccessibleDescription(result.path);
    Invalidate();
}

void CMoravelDlg::DrawPreview()
{
    CPaintDC dc(this);
    CWnd* frameWnd = GetDlgItem(IDC_PREVIEW);
    if (!frameWnd || !dc.Painter())
        return;
    CRect frame;
    frameWnd->GetWindowRect(frame);
    // The size as shown: a picture taken on its side is shown upright.
    const int orientation = m_pPreview->GetExifOrientation();
    const bool quarter = TurnsAQuarter(orientation);
    const std::int64_t storedW = m_previewOwnSize.width, storedH = m_previewOwnSize.height;
    const std::int64_t w = quarter ? storedH : storedW, h = quarter ? storedW : storedH;

    // The status texts, only when they change: a changed text repaints the
    // bar, and the window under it with it.
    char size[64];
    std::snprintf(size, sizeof size, "(%lldx%lld)", static_cast<long long>(w), static_cast<long long>(h));
    if (m_pStatusBar->GetText(0) != size)
        m_pStatusBar->SetText(size, 0);
    if (m_pStatusBar->GetText(1) != m_previewShownPath)
        m_pStatusBar->SetText(m_previewShownPath, 1);

    // The fitting is worked out in the screen's own pixels: on a
    // high-density screen a picture that fits is shown pixel for pixel
    // rather than enlarged, and a reduced one is as sharp as the screen.
    const double ratio = dc.DeviceRatio();
    ScreenToClient(frame);
    const auto device = [ratio](int v) { return int(std::floor(v * ratio)); };
    const CRect deviceFrame(device(frame.left), device(frame.top), device(frame.right), device(frame.bottom));
    const CRect dest = PlacePreview(deviceFrame, w, h);
    if (dest.IsRectEmpty())
        return;   // a frame squeezed to nothing shows nothing

    // A frame grown beyond the one the picture was reduced for: it is
    // shown enlarged for now and loaded again at the new size.
    const int copyW = quarter ? dest.Height() : dest.Width(), copyH = quarter ? dest.Width() : dest.Height();
    const bool outgrown = std::int64_t(m_pPreview->GetWidth()) < std::min<std::int64_t>(copyW, storedW)
                          || std::int64_t(m_pPreview->GetHeight()) < std::min<std::int64_t>(copyH, storedH);
    const NewSize deviceSize{deviceFrame.Width(), deviceFrame.Height()};
    if (outgrown && !PreviewLoading() && deviceSize != m_previewFrame && m_previewLoader) {
        m_previewFrame = deviceSize;   // asked once per size
        m_previewLoader->Start({m_previewShownPath, m_previewFormat, deviceSize.width, deviceSize.height, true, false});
    }

    // The reduced copy is made once per picture and size; a repaint of a
    // large picture then costs one blit. It is drawn as stored and then
    // turned as the picture was taken.
    if (m_previewCache.Width() != dest.Width() || m_previewCache.Height() != dest.Height() ||
        m_previewCache.DeviceRatio() != ratio) {
        // The kit draws into a buffer of its own; the window shows it.
        CPixelBuffer pixels;
        CBitmap copy;
        if (!pixels.Create(copyW, copyH) || !m_pPreview->Draw2(&pixels, 0, 0, copyW, copyH)
            || !copy.SetPixels(pixels.Pixels(), copyW, copyH)) {
            m_previewCache.Clear();   // no memory for the copy: nothing shown
            return;
        }
        m_previewCache = AsTaken(std::move(copy), orientation);
        m_previewCache.SetDeviceRatio(ratio);
    }
    m_previewCache.ShowAt(dc, dest.left / ratio, dest.top / ratio);
}
