#include "imagekit/internal/shrinking_sink.h"

#include <algorithm>
#include <climits>
#include <new>
#include <system_error>

#include "imagekit/CodecThreads.h"
#include "imagekit/ThreadPool.h"

namespace kit {

ShrinkingSink::ThreadStarter ShrinkingSink::s_startThread = [](std::function<void()> body) {
    return std::thread(std::move(body));
};

ShrinkingSink::ShrinkingSink(const SizeRule& rule, OpenWriter openWriter)
    : m_targetFor([rule](const Picture*, std::uint32_t w, std::uint32_t h) { return ComputeNewSize(rule, w, h); }),
      m_openWriter(std::move(openWriter))
{
}

ShrinkingSink::ShrinkingSink(TargetFor target, bool reduceInReader)
    : m_targetFor(std::move(target)), m_reduceInReader(reduceInReader)
{
}

NewSize ShrinkingSink::ReducedSize(std::uint32_t width, std::uint32_t height)
{
    if (!m_reduceInReader || m_ruleAsked)
        return {};
    m_ruleAsked = true;
    m_declared = {int(std::min<std::uint32_t>(width, INT_MAX)), int(std::min<std::uint32_t>(height, INT_MAX))};
    m_target = m_targetFor(m_decoding, width, height);
    if (!IsUsableSize(m_target) || (std::uint32_t(m_target.width) >= width && std::uint32_t(m_target.height) >= height))
        return {};
    return m_target;
}

ShrinkingSink::~ShrinkingSink() { Stop(); }

bool ShrinkingSink::Begin(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, bool alpha)
{
    if (m_begun)
        return false;
    m_begun = true;
    // A reader decoding at a reduced size has declared the picture's own
    // size already; the rows come at the size it decodes at.
    if (!m_ruleAsked) {
        m_ruleAsked = true;
        m_declared = {int(std::min<std::uint32_t>(width, INT_MAX)), int(std::min<std::uint32_t>(height, INT_MAX))};
        m_target = m_targetFor(m_decoding, width, height);
    }
    if (m_openWriter && m_decoding && !alpha && RowShrinker::Shrinks(width, height, bpp, m_target.width, m_target.height))
        m_writer = m_openWriter(*m_decoding, std::uint32_t(m_target.width), std::uint32_t(m_target.height));
    m_shrinker = RowShrinker::Create(width, height, bpp, alpha, m_target.width, m_target.height, m_writer);
    if (!m_shrinker) {
        m_writer = nullptr;
        return false;   // not a shrink Resample would area-average: the whole picture then
    }
    try {
        m_rowBytes = Picture::StrideFor(width, bpp);
        m_alphaBytes = alpha ? width : 0;
        m_ring.resize((m_rowBytes + m_alphaBytes) * kSlots);
    } catch (const std::bad_alloc&) {
        m_shrinker.reset();
        return false;
    }
    // A worker of the job's pool whose share is itself alone (every other
    // worker has a picture of its own) shrinks on its own thread; else the
    // second thread is one of the picture's share.
    if (ThreadPool::Current() && CodecThreads() < 2)
        return true;
    try {
        m_worker = s_startThread([this] { Consume(); });
    } catch (const std::system_error&) {
        // No second thread: Deliver shrinks each row itself.
    }
    return true;
}

void ShrinkingSink::Reserve(unsigned count, std::uint8_t** rows, std::uint8_t** alphaRows)
{
    if (m_worker.joinable()) {
        std::unique_lock lock(m_mutex);
        while (m_delivered + count - m_shrunk > kSlots) {
            m_waiting = true;
            m_changed.wait(lock);
        }
        m_waiting = false;
    }
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t slot = std::size_t((m_delivered + i) % kSlots);
        rows[i] = m_ring.data() + slot * m_rowBytes;
        alphaRows[i] = m_alphaBytes ? m_ring.data() + kSlots * m_rowBytes + slot * m_alphaBytes : nullptr;
    }
}

void ShrinkingSink::Deliver(std::uint32_t y)
{
    if (!m_worker.joinable()) {
        m_slotRow[m_delivered % kSlots] = y;
        const std::uint64_t index = m_delivered++;
        if (!m_failed && !ShrinkSlot(index))
            m_failed = true;
        m_shrunk = m_delivered;
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_slotRow[m_delivered % kSlots] = y;
        ++m_delivered;
    }
    m_changed.notify_all();
}

bool ShrinkingSink::ShrinkSlot(std::uint64_t index)
{
    const std::size_t slot = std::size_t(index % kSlots);
    const std::uint8_t* row = m_ring.data() + slot * m_rowBytes;
    const std::uint8_t* alpha = m_alphaBytes ? m_ring.data() + kSlots * m_rowBytes + slot * m_alphaBytes : nullptr;
    try {
        return m_shrinker->AddRow(m_slotRow[slot], row, alpha);
    } catch (const std::bad_alloc&) {
        m_outOfMemory = true;
        return false;
    }
}

// The shrinking thread: takes rows in delivery order and gives each slot
// back as soon as its row is added. After a failure it keeps giving slots
// back, so the decoder never waits for good.
void ShrinkingSink::Consume()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (m_shrunk == m_delivered && !m_ended)
            m_changed.wait(lock);
        if (m_shrunk == m_delivered)
            return;
        const std::uint64_t index = m_shrunk;
        const bool failed = m_failed;
        lock.unlock();
        const bool ok = failed || ShrinkSlot(index);
        lock.lock();
        if (!ok)
            m_failed = true;
        ++m_shrunk;
        if (m_waiting)
            m_changed.notify_all();
    }
}

void ShrinkingSink::Stop()
{
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

bool ShrinkingSink::Finish(Picture& picture, bool& outOfMemory)
{
    Stop();
    outOfMemory = m_outOfMemory;
    if (m_failed || !m_shrinker)
        return false;
    return m_shrinker->Finish(picture);
}

} // namespace kit
