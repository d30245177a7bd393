/*
 * Keeps one stop-flag pointer per thread; each scope saves the pointer and restores it, so nested
 * loads get the outer flag back on exit.
 */
#include "imagekit/LoadStop.h"

namespace kit {

namespace {
thread_local const std::atomic<bool>* t_stop = nullptr;
} // namespace

bool StopAsked() { return t_stop && t_stop->load(std::memory_order_relaxed); }

const std::atomic<bool>* CurrentLoadStop() { return t_stop; }

LoadStopScope::LoadStopScope(const std::atomic<bool>* stop) : m_previous(t_stop) { t_stop = stop; }

LoadStopScope::~LoadStopScope() { t_stop = m_previous; }

} // namespace kit
