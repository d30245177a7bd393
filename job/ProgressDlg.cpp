#include "job/ProgressDlg.h"

#include <deque>
#include <future>
#include <string>

#include "job/FormatTable.h"
#include "job/ResampleDlg.h"
#include "platform/files/files.h"
#include "platform/window/seams.h"
#include "res/resource.h"

using namespace plat;

// One picture as the loader left it: no format when the name's extension is
// not a picture's, else the loaded (or failed) picture and the size its
// file declared.
struct LoadedPicture {
    std::optional<ImageFormat> format;
    std::string formatFailure;
    std::unique_ptr<CxImage> image;
    NewSize sourceSize;
};

namespace {

// Loads a picture on a thread of its own, so that it overlaps the saving of
// the one before; where no thread can be had, the load runs when its result
// is asked for.
std::future<LoadedPicture> StartLoad(const JobPicture& picture, const SizeRule& rule, const OutputRules& output);

} // namespace

CProgressDlg::CProgressDlg(CWnd* parent) : CDialog(IDD_PROGRESS, parent) {}

// The worker has enabled OK before the window could close, so this join
// waits at most for the worker to return.
CProgressDlg::~CProgressDlg() { m_pThread.reset(); }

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
        if (const std::optional<SizeRule> rule = AskSize()) {
            RunPictures(*rule);
            m_report.Finish();
        }
    } catch (...) {
        // Whatever stopped the job, the window must still be let go.
    }
    EndJob();
}

std::optional<SizeRule> CProgressDlg::AskSize()
{
    CResampleDlg sizeDlg;
    if (sizeDlg.DoModal() != IDOK)
        return std::nullopt;
    return sizeDlg.Rule();
}

namespace {

std::future<LoadedPicture> StartLoad(const JobPicture& picture, const SizeRule& rule, const OutputRules& output)
{
    auto load = [picture, rule, output] {
        LoadedPicture loaded;
        loaded.format = FindImageFormat(picture.name, &loaded.formatFailure);
        if (loaded.format) {
            // Where it can, the kit writes the copy while the picture loads,
            // into a temporary file that only replaces anything once the
            // user has been asked.
            const std::string source = JoinPath(picture.folder, picture.name);
            const std::string copy = OutputPath(output, picture.folder, picture.name);
            loaded.image = LoadResampledWithCopy(source.c_str(), *loaded.format, rule, copy.c_str(), &loaded.sourceSize);
        }
        return loaded;
    };
    return std::async(std::launch::async | std::launch::deferred, std::move(load));
}

} // namespace

void CProgressDlg::RunPictures(const SizeRule& rule)
{
    const std::vector<JobPicture>& pictures = m_job.pictures;
    m_report.Start(m_job.batch.skipUnreadable);
    m_replacing.Start();
    // The next pictures load while this one is saved, two at a time so that
    // both cores work even while a reader is the slow half of a load; the
    // user only hears of them (their messages included) in list order.
    constexpr std::size_t kLoadsAhead = 2;
    std::deque<std::future<LoadedPicture>> loading;
    std::size_t started = 0;
    const auto startMore = [&] {
        while (started < pictures.size() && loading.size() < kLoadsAhead)
            loading.push_back(StartLoad(pictures[started++], rule, m_job.output));
    };
    startMore();
    for (size_t i = 0; i < pictures.size() && m_bKeepGoing; ++i) {
        LoadedPicture loaded = loading.front().get();
        loading.pop_front();
        const std::string source = JoinPath(pictures[i].folder, pictures[i].name);
        const bool unreadable = loaded.format && !loaded.image->IsValid();
        const bool endsJob = unreadable && !m_job.batch.skipUnreadable;
        if (!endsJob)
            startMore();

        if (!loaded.format) {
            // A name the format table does not know is reported; the job
            // goes on with the next picture.
            m_report.NotDone(i, JobReport::Kind::Refused, source, loaded.formatFailure);
        } else if (unreadable) {
            // A picture that does not load is skipped or ends the job, saying which and why.
            m_report.NotDone(i, JobReport::Kind::Skipped, source, UnreadableReason(*loaded.image),
                             LoadFailureText(*loaded.image, source));
            if (endsJob) {
                m_report.StoppedAt(i + 1, pictures.size());
                return;
            }
        } else {
            SavePicture(i, pictures[i], loaded);
        }
        m_progress.StepIt();
    }
}

void CProgressDlg::SavePicture(std::size_t index, const JobPicture& picture, LoadedPicture& loaded)
{
    CxImage& image = *loaded.image;
    const std::string source = JoinPath(picture.folder, picture.name);
    const std::string path = OutputPath(m_job.output, picture.folder, picture.name);
    // A copy that kept the picture's size (a size the kit refused, or one
    // that came out as 0) would only re-encode the original in its place.
    const bool sameSize = int(image.GetWidth()) == loaded.sourceSize.width &&
                          int(image.GetHeight()) == loaded.sourceSize.height;
    if (sameSize && IsSameFile(path, source)) {
        m_report.NotDone(index, JobReport::Kind::Refused, source, "its copy would have its own size and replace it",
                         SameSizeOverSourceMessage(path));
        return;
    }
    // Any existing file brings the question, even one we could not read.
    if (m_job.output.askBeforeOverwrite && FileExists(path) &&
        MessageBox(OverwriteQuestion(path), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        image.DropCopy();
        return;
    }
    // Whatever is replaced goes to the Trash first.
    const bool replaces = FileExists(path);
    if (replaces && !m_replacing.MayReplace(path)) {
        image.DropCopy();
        m_report.NotDone(index, JobReport::Kind::NotSaved, source, kNotKeptReason);
        return;
    }
    const bool saved = image.HasCopy() ? image.KeepCopy() : image.Save(path.c_str(), *loaded.format);
    if (!saved) {
        if (replaces)
            m_replacing.NotReplaced();
        m_report.NotDone(index, JobReport::Kind::NotSaved, source, "it could not be written as " + path,
                         SaveFailureMessage(path));
    }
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
