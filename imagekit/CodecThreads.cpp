/*
 * Gives each thread a codec thread count: CodecThreadScope sets a thread-local share and restores
 * the previous one when it ends, so scopes nest; without a scope, the process's CPU-affinity count
 * is used.
 */
#include "imagekit/CodecThreads.h"

#include <sched.h>

#include <thread>

namespace kit {

namespace {
// 0: no scope on this thread.
thread_local int t_share = 0;
} // namespace

int AffinityThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

int CodecThreads()
{
    if (t_share > 0)
        return t_share;
    // Computed on the first call only; later affinity changes are not seen.
    static const int all = AffinityThreads();
    return all;
}

CodecThreadScope::CodecThreadScope(int threads) : m_previous(t_share) { t_share = threads < 1 ? 1 : threads; }

CodecThreadScope::~CodecThreadScope() { t_share = m_previous; }

} // namespace kit
