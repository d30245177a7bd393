// Loads the preview's pictures on worker threads, so the window answers
// every event while a picture is decoded. The latest request wins: starting
// a load supersedes the one in flight, whose result is dropped and whose
// reader is told to stop where it can be.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagekit/CxImage.h"
#include "imagekit/ImageFormat.h"

namespace plat {
class WorkerThread;
}

// What to load: the program path, its format, and the frame it is shown in
// (device pixels, as shown: a picture taken on its side is fitted turned).
struct PreviewRequest {
    std::string path;
    ImageFormat format = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    // Shown already, loaded again for a frame it has outgrown.
    bool refit = false;
    // The file's own thumbnail first, where it has one.
    bool thumbnailFirst = true;
};

// A load's outcome, handed over on the UI thread. A preliminary result is
// a thumbnail the file carries, shown until the picture itself follows.
struct PreviewResult {
    std::string path;
    std::unique_ptr<CxImage> picture;   // check IsValid
    bool preliminary = false;
    NewSize ownSize;                    // the picture's own size, as stored
    PreviewRequest request;             // what was asked for
};

class PreviewLoader {
public:
    // `show` runs on the UI thread, for the wanted load alone: at most one
    // preliminary result, then exactly one final one.
    using Show = std::function<void(PreviewResult&& result)>;
    // The load itself, on a worker: replaceable so that tests can look
    // inside. The default shows the file's thumbnail, if it has one, then
    // the picture reduced to fit the frame (CxImage::LoadToFit).
    using Load = std::function<void(const PreviewRequest& request, const std::function<void(PreviewResult&&)>& hand)>;

    explicit PreviewLoader(Show show, Load load = {});
    // Stops every load and waits for the workers; nothing is shown after.
    ~PreviewLoader();
    PreviewLoader(const PreviewLoader&) = delete;
    PreviewLoader& operator=(const PreviewLoader&) = delete;

    // UI thread only. Supersedes the load in flight and starts this one.
    void Start(PreviewRequest request);
    // UI thread only. Drops the load in flight, if any; nothing is shown for it.
    void Supersede();
    // True until the wanted load's final result has been shown.
    bool Loading() const { return m_wanted != 0; }
    // True while any worker still runs, superseded ones included.
    bool Busy() const;

    // Superseded loads that cannot be stopped may still run; beyond this
    // many at once the newest request waits for one of them to end, so a
    // run of clicks on pictures whose readers cannot be stopped never
    // decodes more than this many at a time.
    static constexpr std::size_t kMaxLoadsAtOnce = 3;

private:
    struct Job;
    static unsigned RunJob(void* param);
    void Launch(PreviewRequest request);
    void Hand(Job& job, PreviewResult&& result, bool final);
    void Reap();

    Show m_show;
    Load m_load;
    std::vector<std::unique_ptr<Job>> m_jobs;   // running or ended, not yet joined
    std::optional<PreviewRequest> m_waiting;    // the newest request, while all slots are taken
    unsigned m_nextTicket = 1;
    unsigned m_wanted = 0;                      // ticket of the load still to show, 0 for none
    bool m_closing = false;
};
