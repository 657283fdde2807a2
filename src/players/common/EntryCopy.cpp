/*
 * Copies a stream to a target while taking its MD5, in two ways. CopyAndDigest reads fixed blocks,
 * writes and digests each in turn, and lets a callback stop it after any block.
 * CopyAndDigestOverlapped alternates two 1 MiB buffers and hands each chunk to a TDigestWorker
 * thread, so digesting one chunk runs alongside writing it and reading the next. Both catch read
 * and write exceptions and report them through the returned outcome and the error text.
 */
#include "players/common/EntryCopy.h"

#include <cerrno>
#include <cstring>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace revu {

namespace {

constexpr int64_t kOverlapChunk = 1 << 20;

// One background thread that digests the chunk it is handed.
class TDigestWorker {
public:
    // thread_ is declared last, so every other member is set up before Run starts.
    explicit TDigestWorker(TMD5& md5) : md5_(md5), thread_([this] { Run(); }) {}

    ~TDigestWorker()
    {
        {
            const std::lock_guard lock(mutex_);
            // Set under the lock so Run cannot miss it between checking and waiting.
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    TDigestWorker(const TDigestWorker&) = delete;
    TDigestWorker& operator=(const TDigestWorker&) = delete;

    void Submit(const uint8_t* data, size_t size)
    {
        {
            const std::lock_guard lock(mutex_);
            data_ = data;
            size_ = size;
            busy_ = true;
        }
        wake_.notify_all();
    }

    void Wait()
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return busy_ || quit_; });
            if (busy_) {
                // Hashing runs unlocked; busy_ stays true until it ends, which is what Wait waits
                // for.
                lock.unlock();
                md5_.Update(data_, size_);
                lock.lock();
                busy_ = false;
                done_.notify_all();
            } else if (quit_) {
                return;
            }
        }
    }

    TMD5& md5_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace

TCopyOutcome CopyAndDigest(TStream& source, TStream* target, TMD5& md5, int64_t blockSize,
                           const TCopyBlockEvent& afterBlock, std::string& error)
{
    std::vector<uint8_t> buffer(static_cast<size_t>(blockSize));
    int64_t soFar = 0;
    for (;;) {
        int64_t got = 0;
        try {
            got = source.Read(buffer.data(), blockSize);
        } catch (const std::exception& e) {
            error = e.what();
            return TCopyOutcome::ReadFailed;
        }
        soFar += got;
        if (got > 0) {
            if (target != nullptr) {
                // Starting at -1 makes a write that threw count as failed.
                int64_t put = -1;
                // Cleared so that any errno afterwards comes from this write.
                errno = 0;
                try {
                    put = target->Write(buffer.data(), got);
                } catch (const std::exception& e) {
                    error = e.what();
                }
                if (put != got) {
                    if (error.empty() && errno != 0)
                        error = std::strerror(errno);
                    return TCopyOutcome::WriteFailed;
                }
            }
            md5.Update(buffer.data(), static_cast<size_t>(got));
        }
        // The callback sees every read, an empty last one included, along with the running total.
        if (afterBlock && afterBlock(got, soFar))
            return TCopyOutcome::Stopped;
        // A short read ends the copy. With blocks of 4, a 10-byte source reads 4, 4, 2 and stops,
        // while an 8-byte one needs a third read of 0.
        if (got < blockSize)
            return TCopyOutcome::Done;
    }
}

TCopyOutcome CopyAndDigestOverlapped(TStream& source, TStream& target, TMD5& md5, std::string& error)
{
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(kOverlapChunk), std::vector<uint8_t>(kOverlapChunk)};
    TDigestWorker worker(md5);
    int current = 0;
    int64_t got = 0;
    try {
        got = source.ReadUpTo(buffers[current].data(), kOverlapChunk);
    } catch (const std::exception& e) {
        error = e.what();
        return TCopyOutcome::ReadFailed;
    }
    for (;;) {
        // The worker digests this chunk while it is written and the next is read.
        worker.Submit(buffers[current].data(), static_cast<size_t>(got));
        TCopyOutcome outcome = TCopyOutcome::Done;
        int64_t next = 0;
        try {
            errno = 0;
            if (got > 0 && target.Write(buffers[current].data(), got) != got) {
                outcome = TCopyOutcome::WriteFailed;
                if (errno != 0)
                    error = std::strerror(errno);
            }
        } catch (const std::exception& e) {
            error = e.what();
            outcome = TCopyOutcome::WriteFailed;
        }
        // Only a full chunk can be followed by more. The next read goes into the other buffer,
        // which the worker is not touching.
        if (outcome == TCopyOutcome::Done && got == kOverlapChunk) {
            try {
                next = source.ReadUpTo(buffers[1 - current].data(), kOverlapChunk);
            } catch (const std::exception& e) {
                error = e.what();
                outcome = TCopyOutcome::ReadFailed;
            }
        }
        // Waited on even after a failure, so the worker is idle before the buffers swap roles or
        // are destroyed along with it.
        worker.Wait();
        if (outcome != TCopyOutcome::Done || got < kOverlapChunk)
            return outcome;
        current = 1 - current;
        got = next;
    }
}

} // namespace revu
