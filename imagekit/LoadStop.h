// A load that its caller no longer wants can be told to stop: a preview
// superseded by the next click should give its core back rather than
// decode a picture nobody will see. The caller sets a flag; the readers that
// can end early look at it between rows or records and fail as if the file
// had ended, so the load ends invalid with the text "Stopped".
#pragma once

#include <atomic>

namespace kit {

// The text of a load that was stopped.
inline constexpr const char* kStoppedText = "Stopped";

// True when the calling thread's load has been asked to stop.
bool StopAsked();

// The flag the calling thread's loads look at, or null: a load that hands
// part of its work to other threads gives them the same flag.
const std::atomic<bool>* CurrentLoadStop();

// Loads on the calling thread look at `stop` for the scope's life; scopes nest.
class LoadStopScope {
public:
    explicit LoadStopScope(const std::atomic<bool>* stop);
    ~LoadStopScope();
    LoadStopScope(const LoadStopScope&) = delete;
    LoadStopScope& operator=(const LoadStopScope&) = delete;

private:
    const std::atomic<bool>* m_previous;
};

} // namespace kit
