// The resampling job without its window: the pictures of a snapshot loaded,
// resized and saved, and the user spoken to through a small host (the
// progress window, or a test's fake). Run works on the caller's thread: it
// asks the host for the size, then hears of each picture in the list's
// order (its messages, the question before an existing copy is replaced,
// one step of the bar) while the pictures after it load on other threads.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "imagekit/SizeRule.h"
#include "job/JobRules.h"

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

class JobEngine {
public:
    JobEngine(JobSnapshot job, JobHost& host);

    // The whole job; returns after host.JobFinished().
    void Run();
    // Asks a running job to stop before its next picture; any thread.
    void Stop() { m_keepGoing = false; }
    bool KeepGoing() const { return m_keepGoing; }

private:
    void RunPictures(const SizeRule& rule);

    JobSnapshot m_job;
    JobHost& m_host;
    std::atomic<bool> m_keepGoing{true};
};
