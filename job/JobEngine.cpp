#include "job/JobEngine.h"

#include <algorithm>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "imagekit/CodecThreads.h"
#include "imagekit/ThreadPool.h"
#include "job/DecodeCost.h"
#include "job/FormatTable.h"
#include "job/PictureCopy.h"
#include "platform/files/files.h"

namespace {

// Pictures loaded ahead of the one the user is asked about, per worker: the
// copies waiting for their turn hold their results and an open temporary
// file each, so their number is bounded beside the memory budget.
constexpr std::size_t kWaitingPerWorker = 4;

// Heap blocks of this size and more get pages of their own, given back to
// the system when freed; see KeepFreedMemoryShort.
constexpr int kOwnPagesFromBytes = 1 << 20;

// glibc serves big blocks from fresh pages but raises that threshold, up to
// 32 MiB, each time such a block is freed; from then on the buffers of the
// pictures in flight (the readers' and writers' rows, a megabyte or a few
// each) come from each worker's own heap and stay there when freed, so that
// every worker keeps the largest it ever had. A fixed threshold gives them
// back as each picture ends: on a job of many photos on every core the
// peak is a tenth lower, at no cost in time.
void KeepFreedMemoryShort()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, kOwnPagesFromBytes); });
#endif
}

} // namespace

struct JobEngine::Slot {
    std::unique_ptr<PictureCopy> copy;
    std::uint64_t cost = 0;
    int share = 1;         // threads the picture's codecs, resampler and shrinking may use
    bool loaded = false;   // under m_mutex
};

JobEngine::JobEngine(JobSnapshot job, JobHost& host, JobLimits limits)
    : m_job(std::move(job)), m_host(host), m_limits(limits)
{
}

JobEngine::~JobEngine() = default;

void JobEngine::Run()
{
    try {
        // The size first; a cancelled dialog touches no picture.
        if (const std::optional<SizeRule> rule = m_host.AskSize()) {
            RunPictures(*rule);
            m_report.Finish();
        }
    } catch (...) {
        // Whatever stopped the job, the host must still hear that it ended.
    }
    m_host.JobFinished();
}

void JobEngine::RunPictures(const SizeRule& rule)
{
    const std::size_t count = m_job.pictures.size();
    const int workers = m_limits.workers > 0 ? m_limits.workers : kit::AffinityThreads();
    if (m_limits.memoryBudget == 0)
        m_limits.memoryBudget = JobMemoryBudget();
    KeepFreedMemoryShort();
    m_rule = rule;
    m_slots.clear();
    m_slots.resize(count);
    m_admitted = m_taken = 0;
    m_loading = 0;
    m_reserved = 0;
    m_closing = false;
    m_nextCost.reset();
    m_loaded = 0;
    m_report.Start(m_job.output.copies.skipUnreadable);
    m_replacing.Start();

    // One thread per picture in flight; what a picture's codecs and bands
    // may use beside it is its share, set as its load starts. A save left
    // to this thread (one that could not be written ahead) runs beside the
    // pool's work, on this thread alone.
    kit::ThreadPool pool(workers, 1);
    kit::CodecThreadScope alone(1);
    m_pool = &pool;
    // However the job ends, the loads still running finish before the pool
    // and the slots go; copies loaded ahead and not kept go with their slots.
    struct Close {
        JobEngine& engine;
        ~Close()
        {
            std::unique_lock<std::mutex> lock(engine.m_mutex);
            engine.m_closing = true;
            engine.m_changed.wait(lock, [this] { return engine.m_loading == 0; });
            engine.m_slots.clear();
        }
    } close{*this};

    Admit();
    for (std::size_t i = 0; i < count && m_keepGoing; ++i) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return (m_slots[i] && m_slots[i]->loaded) || (m_closing && i >= m_admitted); });
            if (!m_slots[i]) {
                // The pool could not take it (no memory); the job ends here.
                m_report.StoppedAt(i, count);
                return;
            }
        }
        PictureCopy& copy = *m_slots[i]->copy;
        copy.Finish(i, m_host, {m_copiesWritten, m_report, m_replacing});
        const bool endsJob = copy.EndsJob();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reserved -= m_slots[i]->cost;
            m_taken = i + 1;
        }
        m_slots[i].reset();
        if (endsJob) {
            m_report.StoppedAt(i + 1, count);
            return;
        }
        Admit();
        m_host.StepBar();
    }
}

void JobEngine::Admit()
{
    std::lock_guard<std::mutex> admitting(m_admitting);
    const std::size_t count = m_job.pictures.size();
    const std::size_t maxWaiting = std::size_t(m_pool->Size()) * kWaitingPerWorker;
    for (;;) {
        std::size_t index;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closing || m_admitted >= count || m_loading >= m_pool->Size() || m_admitted - m_taken >= maxWaiting)
                return;
            index = m_admitted;
        }
        // The header is read outside the lock: the others go on meanwhile.
        if (!m_nextCost) {
            const JobPicture& picture = m_job.pictures[index];
            const std::optional<ImageFormat> format = FindImageFormat(picture.name);
            std::string host;
            m_nextCost = format && plat::ToHostPath(JoinPath(picture.folder, picture.name), host)
                             ? EstimateDecodeCost(host, *format, *m_rule, m_pool->Size())
                             : 0;
        }
        auto slot = std::make_unique<Slot>();
        slot->copy = std::make_unique<PictureCopy>(m_job.pictures[index], *m_rule, m_job.output);
        slot->cost = *m_nextCost;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closing)
                return;
            if (m_reserved > 0 && m_reserved + slot->cost > m_limits.memoryBudget)
                return;   // the picture dealt with next gives room back and admits again
            m_reserved += slot->cost;
            ++m_loading;
            // The picture's share of the pool: the workers over the pictures
            // that may be in flight beside it, so that a job's last
            // pictures, or its only one, get the workers the others leave.
            const std::size_t together = std::min<std::size_t>(std::size_t(m_pool->Size()),
                                                               std::size_t(m_loading) + (count - index - 1));
            slot->share = std::max(1, m_pool->Size() / int(std::max<std::size_t>(1, together)));
            m_slots[index] = std::move(slot);
            m_admitted = index + 1;
        }
        m_nextCost.reset();
        m_pool->Submit([this, index] { Load(index); });
    }
}

void JobEngine::Load(std::size_t index)
{
    PictureCopy& copy = *m_slots[index]->copy;
    {
        kit::CodecThreadScope share(m_slots[index]->share);
        copy.Load();
    }
    bool more;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots[index]->loaded = true;
        ++m_loaded;
        // A picture that does not load, unless the job skips such
        // pictures, ends the job when its turn comes: nothing after it is
        // started any more.
        if (copy.EndsJob())
            m_closing = true;
        --m_loading;
        more = !m_closing;
    }
    m_changed.notify_all();
    if (!more)
        return;
    try {
        Admit();
    } catch (...) {
        // Out of memory for the next picture's slot: nothing more starts,
        // and the job ends at the first picture that never did.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
    }
}
