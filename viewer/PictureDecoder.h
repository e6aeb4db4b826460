// SPDX-License-Identifier: MIT
#pragma once
// Decoding off the window's thread. A picture is read and decoded on one worker thread while the
// window's thread waits for it through the same wait as a download (the worker makes a
// descriptor readable when it is done), so every window event is handled meanwhile. The newest
// request wins: starting a decode, or cancelling, stops the one before it at its next row,
// strip or batch of records, and a decode that ends after a newer one started is dropped. Only
// the worker touches the reader and the picture while it is being made; the caller gets the
// finished picture on its own thread and sets the picture box there.

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "net/Waiter.h"
#include "pictures/kit/CancelToken.h"

namespace pw {

// Reads and decodes one picture, checking the token as it goes; throws PictureError, or
// DecodeCancelled once cancelled.
using PictureJob = std::function<QImage(const CancelToken& cancel)>;

class PictureDecoder {
  public:
    // Runs on the worker: reads the file and decodes it, checking `cancel` as it goes. Throws
    // PictureError with the user's message, or DecodeCancelled.
    using Job = PictureJob;

    PictureDecoder();
    ~PictureDecoder();  // Stop()
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // Runs `job` on the worker, cancelling any decode still running, and waits for it through
    // `waiter`. The picture, or nothing when this decode was cancelled or a newer one started
    // before it ended: such a decode shows and reports nothing, its errors included. The job's
    // error passes on otherwise, thrown anew on the caller's thread with its message (a
    // PictureError as itself, std::bad_alloc as itself, anything else as std::runtime_error);
    // an exception of the waiter passes on as it is, after the job is cancelled.
    std::optional<QImage> Decode(Job job, Waiter& waiter);

    // Cancels the decode that runs or waits to run: its Decode returns nothing.
    void CancelRunning();

    // Cancels everything and ends the worker; returns once no decode runs. Later decodes return
    // nothing at once.
    void Stop();

  private:
    struct Task;
    void Work();
    // Takes its own reference: `task` may be the very member it clears.
    void DropLocked(std::shared_ptr<Task> task);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Task> pending_;  // handed over, not started
    std::shared_ptr<Task> running_;
    std::uint64_t latest_ = 0;  // the newest decode asked for; older ones are dropped
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pw
