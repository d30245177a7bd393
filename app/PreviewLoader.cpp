#include "app/PreviewLoader.h"

#include <algorithm>
#include <system_error>

#include "imagekit/LoadStop.h"
#include "platform/window/threads.h"

using plat::RunOnUiThread;

// One load on its own worker. The UI thread sets `stop` to supersede it;
// the worker sets `ended` as its last act, after which joining is quick.
struct PreviewLoader::Job {
    PreviewLoader* owner = nullptr;
    PreviewRequest request;
    unsigned ticket = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::unique_ptr<plat::WorkerThread> worker;
};

namespace {

void LoadForFrame(const PreviewRequest& request, const std::function<void(PreviewResult&&)>& hand)
{
    if (request.thumbnailFirst) {
        PreviewResult thumbnail{request.path, std::make_unique<CxImage>(), true, {}, request};
        if (thumbnail.picture->LoadThumbnail(request.path.c_str(), request.format, &thumbnail.ownSize))
            hand(std::move(thumbnail));
    }
    PreviewResult result{request.path, std::make_unique<CxImage>(), false, {}, request};
    result.picture->LoadToFit(request.path.c_str(), request.format, request.frameWidth, request.frameHeight,
                              &result.ownSize);
    hand(std::move(result));
}

} // namespace

PreviewLoader::PreviewLoader(Show show, Load load) : m_show(std::move(show)), m_load(std::move(load))
{
    if (!m_load)
        m_load = LoadForFrame;
}

PreviewLoader::~PreviewLoader()
{
    m_closing = true;
    m_waiting.reset();
    for (auto& job : m_jobs)
        job->stop = true;
    // Joining serves the workers' pending hand-overs, which now do nothing.
    m_jobs.clear();
}

void PreviewLoader::Start(PreviewRequest request)
{
    Supersede();
    Reap();
    const auto running = std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return !j->ended; });
    m_wanted = m_nextTicket;
    if (std::size_t(running) >= kMaxLoadsAtOnce) {
        m_waiting = std::move(request);   // launched when a slot frees
        return;
    }
    Launch(std::move(request));
}

void PreviewLoader::Supersede()
{
    m_waiting.reset();
    m_wanted = 0;
    for (auto& job : m_jobs)
        job->stop = true;
}

bool PreviewLoader::Busy() const
{
    return m_waiting.has_value()
           || std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return !j->ended; });
}

void PreviewLoader::Launch(PreviewRequest request)
{
    auto job = std::make_unique<Job>();
    job->owner = this;
    job->request = std::move(request);
    job->ticket = m_nextTicket++;
    m_wanted = job->ticket;
    Job* raw = job.get();
    m_jobs.push_back(std::move(job));
    try {
        raw->worker = plat::BeginThread(&PreviewLoader::RunJob, raw);
    } catch (const std::system_error&) {
        // No thread to be had: loaded here, as the window did before.
        RunJob(raw);
    }
}

unsigned PreviewLoader::RunJob(void* param)
{
    Job& job = *static_cast<Job*>(param);
    PreviewLoader& owner = *job.owner;
    {
        kit::LoadStopScope stopScope(&job.stop);
        bool handedFinal = false;
        const auto hand = [&](PreviewResult&& result) {
            if (handedFinal)
                return;
            const bool final = !result.preliminary;
            handedFinal = final;
            RunOnUiThread([&] { owner.Hand(job, std::move(result), final); });
        };
        try {
            owner.m_load(job.request, hand);
        } catch (...) {
            // Out of memory or threads: the picture is not shown, and says so below.
        }
        if (!handedFinal)
            hand(PreviewResult{job.request.path, std::make_unique<CxImage>(), false, {}, job.request});
    }
    job.ended = true;
    return 0;
}

// On the UI thread, while the worker waits.
void PreviewLoader::Hand(Job& job, PreviewResult&& result, bool final)
{
    if (m_closing)
        return;
    const bool wanted = !job.stop && job.ticket == m_wanted;
    if (wanted && final)
        m_wanted = 0;
    if (final && m_waiting) {
        // A slot frees as this worker ends: the request that waited takes it.
        PreviewRequest next = std::move(*m_waiting);
        m_waiting.reset();
        Launch(std::move(next));
    }
    if (wanted && result.picture)
        m_show(std::move(result));
}

void PreviewLoader::Reap()
{
    std::erase_if(m_jobs, [](const auto& job) { return job->ended.load(); });
}
