// The row sink behind CxImage::LoadResized: rows from the decoder (on the
// calling thread) go through a small ring to a second thread that shrinks
// them as they come, so decoding and resampling overlap and the picture
// is never held at its full size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imagekit/SizeRule.h"
#include "imagekit/internal/resample.h"
#include "imagekit/internal/row_sink.h"

namespace kit {

class ShrinkingSink final : public RowSink {
public:
    // Opens where the shrunk rows go instead of a picture, given the
    // picture being decoded (its metadata read so far) and the new size; null
    // keeps the rows in a picture as usual.
    using OpenWriter = std::function<RowWriter*(const Picture& decoding, std::uint32_t width, std::uint32_t height)>;

    // The new size for the size the decoder declares, given the picture
    // being decoded (its metadata read so far; null before decoding).
    using TargetFor = std::function<NewSize(const Picture* decoding, std::uint32_t width, std::uint32_t height)>;

    // `rule` gives the new size from the size the decoder declares.
    explicit ShrinkingSink(const SizeRule& rule, OpenWriter openWriter = {});
    // `target` gives it; with `reduceInReader` a reader that can decode at a
    // reduced size does so (see RowSink::ReducedSize), which is close to
    // but not exactly what loading whole and resampling gives.
    ShrinkingSink(TargetFor target, bool reduceInReader);

    // The picture the decoder fills, for the writer's metadata; set before decoding.
    void SetDecoding(const Picture* picture) { m_decoding = picture; }
    // True when the rows went to a writer: Finish then gives the size alone.
    bool Writing() const { return m_writer != nullptr && m_shrinker != nullptr; }
    ~ShrinkingSink() override;
    ShrinkingSink(const ShrinkingSink&) = delete;
    ShrinkingSink& operator=(const ShrinkingSink&) = delete;

    NewSize ReducedSize(std::uint32_t width, std::uint32_t height) override;
    bool Begin(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, bool alpha) override;
    void Reserve(unsigned count, std::uint8_t** rows, std::uint8_t** alphaRows) override;
    void Deliver(std::uint32_t y) override;

    // Whether the decoder declared its size (by Begin), which size that
    // was, and the new size the rule gave for it.
    bool RuleAsked() const { return m_ruleAsked; }
    NewSize Declared() const { return m_declared; }
    NewSize Target() const { return m_target; }

    // True while rows go to the shrinker rather than into the decoder's picture.
    bool Streaming() const { return m_shrinker != nullptr; }

    // After a successful decode: waits for the last rows and moves the
    // shrunk pixels into `picture`. False when rows were missing or the
    // shrinking thread ran out of memory (`outOfMemory` says which).
    bool Finish(Picture& picture, bool& outOfMemory);

    // Starts the shrinking thread; throws std::system_error, as std::thread
    // does, when the system has no thread to give. Tests replace it to make
    // that happen; the sink then shrinks each row as it is delivered.
    using ThreadStarter = std::thread (*)(std::function<void()> body);
    static ThreadStarter s_startThread;

private:
    // Ring slots: more than one decoder batch, so the decoder can fill one
    // batch while the shrinker works through the one before.
    static constexpr unsigned kSlots = 2 * kMaxReservedRows;

    void Consume();
    bool ShrinkSlot(std::uint64_t index);
    void Stop();

    const TargetFor m_targetFor;
    const bool m_reduceInReader = false;
    OpenWriter m_openWriter;
    const Picture* m_decoding = nullptr;
    RowWriter* m_writer = nullptr;
    bool m_ruleAsked = false;
    bool m_begun = false;
    NewSize m_declared, m_target;

    std::unique_ptr<RowShrinker> m_shrinker;
    std::size_t m_rowBytes = 0, m_alphaBytes = 0;
    std::vector<std::uint8_t> m_ring;        // kSlots colour rows, then kSlots alpha rows
    std::uint32_t m_slotRow[kSlots] = {};    // picture row held by each slot

    // Rows are numbered in delivery order; slot = number % kSlots.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_delivered = 0;   // rows handed to the shrinker
    std::uint64_t m_shrunk = 0;      // rows the shrinker is done with
    bool m_ended = false;            // no more rows will come
    bool m_failed = false;           // a row was refused or memory ran out
    bool m_outOfMemory = false;
    bool m_waiting = false;          // the decoder waits for room
    std::thread m_worker;            // not joinable when rows are shrunk inline
};

} // namespace kit
