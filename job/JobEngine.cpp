#include "job/JobEngine.h"

#include <deque>
#include <future>
#include <memory>

#include "job/PictureCopy.h"

namespace {

// Loads a picture on a thread of its own, so that it overlaps the saving of
// the one before; where no thread can be had, the load runs when its result
// is asked for.
std::future<std::unique_ptr<PictureCopy>> StartLoad(const JobPicture& picture, const SizeRule& rule,
                                                    const OutputRules& output)
{
    auto load = [copy = std::make_shared<std::unique_ptr<PictureCopy>>(
                     std::make_unique<PictureCopy>(picture, rule, output))] {
        (*copy)->Load();
        return std::move(*copy);
    };
    return std::async(std::launch::async | std::launch::deferred, std::move(load));
}

} // namespace

JobEngine::JobEngine(JobSnapshot job, JobHost& host) : m_job(std::move(job)), m_host(host) {}

void JobEngine::Run()
{
    try {
        // The size first; a cancelled dialog touches no picture.
        if (const std::optional<SizeRule> rule = m_host.AskSize())
            RunPictures(*rule);
    } catch (...) {
        // Whatever stopped the job, the host must still hear that it ended.
    }
    m_host.JobFinished();
}

void JobEngine::RunPictures(const SizeRule& rule)
{
    const std::vector<JobPicture>& pictures = m_job.pictures;
    // The next pictures load while this one is saved, two at a time so that
    // both cores work even while a reader is the slow half of a load; the
    // user only hears of them (their messages included) in list order.
    constexpr std::size_t kLoadsAhead = 2;
    std::deque<std::future<std::unique_ptr<PictureCopy>>> loading;
    std::size_t started = 0;
    const auto startMore = [&] {
        while (started < pictures.size() && loading.size() < kLoadsAhead)
            loading.push_back(StartLoad(pictures[started++], rule, m_job.output));
    };
    startMore();
    for (size_t i = 0; i < pictures.size() && m_keepGoing; ++i) {
        std::unique_ptr<PictureCopy> copy = loading.front().get();
        loading.pop_front();
        if (!copy->EndsJob())
            startMore();
        copy->Finish(m_host);
        if (copy->EndsJob())
            return;
        m_host.StepBar();
    }
}
