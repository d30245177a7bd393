// The resampling job without its window: the pictures of a snapshot loaded,
// resized and saved, and the user spoken to through a small host (the
// progress window, or a test's fake). Run works on the caller's thread: it
// asks the host for the size, then hears of each picture in the list's
// order (its messages, the question before an existing copy is replaced,
// one step of the bar) while the pictures after it load on other threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imagekit/SizeRule.h"
#include "job/JobRules.h"

namespace kit {
class ThreadPool;
}

// One picture of the job, as the picture list had it when the job began.
struct JobPicture {
    std::string folder;   // program path, "C:\pics"
    std::string name;     // file name, "cat.jpg"
};

// Everything the job works from, taken on the UI thread before it starts:
// the job never reads a window or the settings file.
struct JobSnapshot {
    std::vector<JobPicture> pictures;
    OutputRules output;
};

// How the job speaks to the user. Every call comes from the thread that
// runs the job, in the list's order; each returns once the user has seen it.
class JobHost {
public:
    // The size dialog; none when the user cancelled it.
    virtual std::optional<SizeRule> AskSize() = 0;
    // A yes/no question (replace an existing file); true for yes.
    virtual bool AskOverwrite(const std::string& question) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // One picture done, whatever became of it.
    virtual void StepBar() = 0;
    // The job's last call, however it ended.
    virtual void JobFinished() = 0;

protected:
    ~JobHost() = default;
};

// How much of the machine a job may use.
struct JobLimits {
    int workers = 0;                  // threads of the job's pool; 0: kit::AffinityThreads()
    std::uint64_t memoryBudget = 0;   // bytes the pictures may hold at once; 0: JobMemoryBudget()
};

class PictureCopy;

class JobEngine {
public:
    JobEngine(JobSnapshot job, JobHost& host, JobLimits limits = {});
    ~JobEngine();

    // The whole job; returns after host.JobFinished().
    void Run();
    // Asks a running job to stop before its next picture; any thread.
    void Stop() { m_keepGoing = false; }
    bool KeepGoing() const { return m_keepGoing; }
    // Pictures of the running job whose load has ended, dealt with or not.
    std::size_t PicturesLoaded() const { return m_loaded; }

private:
    struct Slot;
    void RunPictures(const SizeRule& rule);
    // Starts the loads of the next pictures, in the list's order, while a
    // worker is free, the pictures waiting for the user are few enough and
    // the memory budget allows (the first picture waiting always fits).
    void Admit();
    void Load(std::size_t index);

    JobSnapshot m_job;
    JobHost& m_host;
    JobLimits m_limits;
    std::atomic<bool> m_keepGoing{true};
    std::atomic<std::size_t> m_loaded{0};

    // The pictures of the running job, loaded on the pool and taken in turn.
    std::optional<SizeRule> m_rule;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::mutex m_admitting;           // one admitter at a time, so admission keeps the list's order
    std::optional<std::uint64_t> m_nextCost;   // the next picture's estimate, under m_admitting
    std::mutex m_mutex;               // guards what follows and the slots' state
    std::condition_variable m_changed;
    std::size_t m_admitted = 0;       // pictures whose load was started
    std::size_t m_taken = 0;          // pictures the job has dealt with
    int m_loading = 0;                // loads running or queued on the pool
    std::uint64_t m_reserved = 0;     // estimates of the pictures admitted and not yet dealt with
    bool m_closing = false;           // no more admissions: the job is ending
    kit::ThreadPool* m_pool = nullptr;
    CopiesWritten m_copiesWritten;    // the job's thread only
};
