// How many threads the libraries behind one picture's reader or writer may
// use. The program runs its work on one pool sized from the process's CPU
// affinity; a picture in flight is given a share of that pool, and the
// codecs hand that share, never more, to libavif, libheif, libjxl and
// libwebp, so that many pictures at once never multiply into threads per
// picture times pictures.
#pragma once

namespace kit {

// The hardware threads this process may run on (sched_getaffinity, so that
// taskset, cgroups and containers are honoured); at least 1.
int AffinityThreads();

// The share of the calling thread: what a codec started on this thread may
// use, the caller included. Without a scope it is AffinityThreads().
int CodecThreads();

// Sets the calling thread's share for the scope's life (values below 1
// count as 1); scopes nest.
class CodecThreadScope {
public:
    explicit CodecThreadScope(int threads);
    ~CodecThreadScope();
    CodecThreadScope(const CodecThreadScope&) = delete;
    CodecThreadScope& operator=(const CodecThreadScope&) = delete;

private:
    int m_previous;
};

} // namespace kit
