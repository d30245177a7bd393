#include "imagekit/codecs/png_idat.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include "imagekit/CodecThreads.h"
#include "imagekit/LoadStop.h"
#include "imagekit/ThreadPool.h"

namespace kit {
namespace {

// Compressed bytes read from the file at a time.
constexpr std::size_t kInputBytes = std::size_t(256) << 10;

// Rows inflated at a time, and how many such batches the inflating thread
// may be ahead of the rows' filters.
constexpr std::uint32_t kBatchRows = RowSink::kMaxReservedRows;
constexpr unsigned kBatches = 4;

// What inflating the picture's data beyond its last row may cost, for a
// file that hides a bomb behind a good picture.
constexpr std::size_t kMaxTrailingBytes = std::size_t(1) << 20;

std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The zlib stream that runs through the IDAT chunks, inflated on demand;
// each chunk's CRC is checked when its end is read.
class Inflater {
public:
    Inflater(const PngImageData& image, const PngRead& read) : m_read(read), m_chunkLeft(image.firstChunkLength)
    {
        static const std::uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
        m_crc = crc32(0, kIdat, 4);
        isal_inflate_init(&m_state);
        m_state.crc_flag = ISAL_ZLIB;
    }

    // Exactly `n` bytes of the inflated data; false with `error` set when
    // the data ends or is damaged first.
    bool Fill(std::uint8_t* out, std::size_t n, std::string& error)
    {
        m_state.next_out = out;
        m_state.avail_out = std::uint32_t(n);
        while (m_state.avail_out > 0) {
            if (m_state.block_state == ISAL_BLOCK_FINISH) {
                error = "PNG: Not enough image data";
                return false;
            }
            // ISA-L reads ahead: the last input's bits may still give rows.
            if (m_state.avail_in == 0 && !m_atEnd && !Refill(error) && !m_atEnd)
                return false;
            const std::uint32_t before = m_state.avail_out, given = m_state.avail_in;
            const int status = isal_inflate(&m_state);
            // A stream that asks for a preset dictionary, or stalls, is
            // none PNG allows.
            if (status == ISAL_NEED_DICT
                || (m_state.avail_out == before && given > 0 && m_state.avail_in == given)) {
                error = "PNG: IDAT: the compressed data is damaged";
                return false;
            }
            if (status < 0) {
                // The checksum of a stream that held every row is a matter
                // of the trailer alone, as libpng takes it.
                if (status == ISAL_INCORRECT_CHECKSUM && m_state.avail_out == 0)
                    break;
                error = status == ISAL_INCORRECT_CHECKSUM ? "PNG: IDAT: incorrect data check"
                                                          : "PNG: IDAT: the compressed data is damaged";
                return false;
            }
            if (m_state.avail_out > 0 && m_state.avail_in == 0 && m_atEnd && m_state.avail_out == before) {
                error = "PNG: Not enough image data";
                return false;
            }
        }
        error.clear();
        return true;
    }

    // After the last row: the rest of the stream and of the last IDAT
    // chunk, whose CRC is checked; data beyond the rows is let go, as
    // libpng does.
    bool Finish(std::string& error)
    {
        std::uint8_t scratch[4096];
        std::size_t trailing = 0;
        while (m_state.block_state != ISAL_BLOCK_FINISH && trailing < kMaxTrailingBytes && !m_atEnd) {
            if (m_state.avail_in == 0) {
                if (!Refill(error)) {
                    if (!m_atEnd)
                        return false;
                    error.clear();   // a stream left open at the chunks' end holds no more rows
                    return true;
                }
                continue;
            }
            m_state.next_out = scratch;
            m_state.avail_out = sizeof scratch;
            const std::uint32_t given = m_state.avail_in;
            const int status = isal_inflate(&m_state);
            if (status < 0 || status == ISAL_NEED_DICT
                || (m_state.avail_out == sizeof scratch && m_state.avail_in == given))
                return true;   // past the rows: libpng only warns
            trailing += sizeof scratch - m_state.avail_out;
        }
        // The CRC of the chunk the stream ended in.
        while (!m_atEnd && m_chunkLeft > 0) {
            std::uint8_t skip[4096];
            const std::size_t n = std::min<std::size_t>(m_chunkLeft, sizeof skip);
            if (!m_read(skip, n)) {
                error = "PNG: file is truncated";
                return false;
            }
            m_crc = crc32(m_crc, skip, uInt(n));
            m_chunkLeft -= std::uint32_t(n);
        }
        if (!m_atEnd && !EndChunk(error))
            return false;
        return true;
    }

private:
    // The chunk's CRC after its data.
    bool EndChunk(std::string& error)
    {
        std::uint8_t crc[4];
        if (!m_read(crc, 4)) {
            error = "PNG: file is truncated";
            return false;
        }
        // Fuzzing builds skip the check, as they tell libpng to.
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
        if (Be32(crc) != std::uint32_t(m_crc)) {
            error = "PNG: IDAT: CRC error";
            return false;
        }
#endif
        return true;
    }

    // More compressed bytes: the rest of this chunk, or the next IDAT's.
    bool Refill(std::string& error)
    {
        while (m_chunkLeft == 0) {
            if (m_atEnd) {
                error = "PNG: Not enough image data";
                return false;
            }
            if (!EndChunk(error))
                return false;
            std::uint8_t header[8];
            if (!m_read(header, 8)) {
                error = "PNG: file is truncated";
                return false;
            }
            if (std::memcmp(header + 4, "IDAT", 4) != 0) {
                m_atEnd = true;   // the next chunk is read no further
                error = "PNG: Not enough image data";
                return false;
            }
            m_chunkLeft = Be32(header);
            if (m_chunkLeft > 0x7fffffffu) {
                error = "PNG: IDAT: invalid chunk length";
                return false;
            }
            m_crc = crc32(0, header + 4, 4);
        }
        const std::size_t n = std::min<std::size_t>(m_chunkLeft, kInputBytes);
        m_input.resize(kInputBytes);
        if (!m_read(m_input.data(), n)) {
            error = "PNG: file is truncated";
            return false;
        }
        m_crc = crc32(m_crc, m_input.data(), uInt(n));
        m_chunkLeft -= std::uint32_t(n);
        m_state.next_in = m_input.data();
        m_state.avail_in = std::uint32_t(n);
        return true;
    }

    const PngRead& m_read;
    inflate_state m_state{};
    std::vector<std::uint8_t> m_input;
    std::uint32_t m_chunkLeft = 0;
    uLong m_crc = 0;
    bool m_atEnd = false;   // a chunk other than IDAT was reached
};

int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes one row's filter in place, given the row above unfiltered (zeros
// above the first). False for an unknown filter.
template <std::size_t Bpp>
bool Unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* above, std::size_t n)
{
    switch (type) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = Bpp; i < n; ++i)
            row[i] = std::uint8_t(row[i] + row[i - Bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + above[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < Bpp && i < n; ++i)
            row[i] = std::uint8_t(row[i] + (above[i] >> 1));
        for (std::size_t i = Bpp; i < n; ++i)
            row[i] = std::uint8_t(row[i] + ((unsigned(row[i - Bpp]) + above[i]) >> 1));
        return true;
    case 4:
        for (std::size_t i = 0; i < Bpp && i < n; ++i)
            row[i] = std::uint8_t(row[i] + above[i]);
        for (std::size_t i = Bpp; i < n; ++i)
            row[i] = std::uint8_t(row[i] + Paeth(row[i - Bpp], above[i], above[i - Bpp]));
        return true;
    default:
        return false;
    }
}

// Inflated rows (filter byte and data) handed from the inflating thread to
// the filters in batches, through a ring of kBatches.
class RowRing {
public:
    RowRing(std::size_t batchBytes) : m_slots(kBatches * batchBytes), m_batchBytes(batchBytes) {}

    std::uint8_t* Slot(std::uint64_t batch) { return m_slots.data() + (batch % kBatches) * m_batchBytes; }

    // Producer: waits for room for batch `index`; false once the consumer has gone.
    bool WaitRoom(std::uint64_t index)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_quit || index < m_taken + kBatches; });
        return !m_quit;
    }
    void Filled(bool failed, std::string error)
    {
        {
            std::lock_guard lock(m_mutex);
            if (failed) {
                m_failed = true;
                m_error = std::move(error);
            } else {
                ++m_filled;
            }
        }
        m_changed.notify_all();
    }
    // Consumer: waits for batch `index`; false when the producer failed first.
    bool WaitFilled(std::uint64_t index, std::string& error)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || index < m_filled; });
        if (index < m_filled)
            return true;
        error = m_error;
        return false;
    }
    void Taken()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_taken;
        }
        m_changed.notify_all();
    }
    void Quit()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
    }

private:
    std::vector<std::uint8_t> m_slots;
    const std::size_t m_batchBytes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_filled = 0, m_taken = 0;
    bool m_failed = false, m_quit = false;
    std::string m_error;
};

// The file's rows in B, G, R order, and alpha.
void StoreRow(const std::uint8_t* in, std::uint32_t w, bool alpha, std::uint8_t* px, std::uint8_t* a)
{
    if (!alpha) {
        for (std::uint32_t x = 0; x < w; ++x, in += 3, px += 3) {
            px[0] = in[2];
            px[1] = in[1];
            px[2] = in[0];
        }
        return;
    }
    for (std::uint32_t x = 0; x < w; ++x, in += 4, px += 3) {
        px[0] = in[2];
        px[1] = in[1];
        px[2] = in[0];
        a[x] = in[3];
    }
}

} // namespace

bool ReadPngImageData(const PngImageData& image, const PngRead& read, RowSink& sink, std::string& error)
{
    const std::size_t bpp = image.alpha ? 4 : 3;
    const std::size_t rowBytes = std::size_t(image.width) * bpp;
    const std::size_t filtered = rowBytes + 1;
    const std::uint32_t h = image.height;
    const std::uint64_t batches = (std::uint64_t(h) + kBatchRows - 1) / kBatchRows;
    const auto rowsIn = [&](std::uint64_t batch) { return std::uint32_t(std::min<std::uint64_t>(kBatchRows, h - batch * kBatchRows)); };

    auto inflater = std::make_unique<Inflater>(image, read);
    RowRing ring(filtered * kBatchRows);
    std::vector<std::uint8_t> above(rowBytes, 0);

    // A worker of the job's pool whose share is itself alone inflates each
    // batch itself; otherwise a thread of the share inflates ahead.
    std::thread worker;
    bool threaded = !(ThreadPool::Current() && CodecThreads() < 2);
    if (threaded) {
        try {
            worker = std::thread([&] {
                std::string failure;
                for (std::uint64_t b = 0; b < batches; ++b) {
                    if (!ring.WaitRoom(b))
                        return;
                    if (!inflater->Fill(ring.Slot(b), filtered * rowsIn(b), failure)) {
                        ring.Filled(true, failure);
                        return;
                    }
                    ring.Filled(false, {});
                }
                if (!inflater->Finish(failure))
                    ring.Filled(true, failure);
                else
                    ring.Filled(false, {});
            });
        } catch (const std::system_error&) {
            threaded = false;
        }
    }
    struct Join {
        RowRing& ring;
        std::thread& worker;
        ~Join()
        {
            ring.Quit();
            if (worker.joinable())
                worker.join();
        }
    } join{ring, worker};

    std::uint32_t y = 0;
    for (std::uint64_t b = 0; b < batches; ++b) {
        if (StopAsked()) {
            error = kStoppedText;
            return false;
        }
        const std::uint32_t n = rowsIn(b);
        std::uint8_t* batch = ring.Slot(b);
        if (threaded ? !ring.WaitFilled(b, error) : !inflater->Fill(batch, filtered * n, error))
            return false;
        std::uint8_t* rows[RowSink::kMaxReservedRows];
        std::uint8_t* alphaRows[RowSink::kMaxReservedRows];
        sink.Reserve(n, rows, alphaRows);
        for (std::uint32_t i = 0; i < n; ++i, ++y) {
            std::uint8_t* row = batch + filtered * i;
            const bool ok = image.alpha ? Unfilter<4>(row[0], row + 1, above.data(), rowBytes)
                                        : Unfilter<3>(row[0], row + 1, above.data(), rowBytes);
            if (!ok) {
                error = "PNG: bad adaptive filter value";
                return false;
            }
            StoreRow(row + 1, image.width, image.alpha, rows[i], alphaRows[i]);
            std::memcpy(above.data(), row + 1, rowBytes);
            sink.Deliver(h - 1 - y);
        }
        if (threaded)
            ring.Taken();
    }
    // The end of the data: its CRC, as libpng checks it.
    if (threaded)
        return ring.WaitFilled(batches, error);
    return inflater->Finish(error);
}

} // namespace kit
