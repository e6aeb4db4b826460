// SPDX-License-Identifier: MIT
#include "viewer/PictureDecoder.h"

#include <array>
#include <atomic>
#include <exception>

#include "platform/WakeSignal.h"

namespace pw {

struct PictureDecoder::Task {
    Job job;
    CancelToken cancel;
    WakeSignal done;
    std::uint64_t generation = 0;
    // Written by the worker before `finished` is set under the decoder's mutex, read after.
    bool finished = false;
    std::optional<QImage> picture;
    std::exception_ptr error;
};

PictureDecoder::PictureDecoder() : thread_([this] { Work(); }) {}

PictureDecoder::~PictureDecoder() { Stop(); }

void PictureDecoder::Work() {
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_; });
            if (!pending_) return;  // stopping, nothing left
            task = std::move(pending_);
            running_ = task;
        }
        std::optional<QImage> picture;
        std::exception_ptr error;
        try {
            task->cancel.Check();
            picture = task->job(task->cancel);
        } catch (...) {
            error = std::current_exception();
        }
        // What the job holds goes while still on this thread.
        task->job = nullptr;
        {
            const std::lock_guard lock(mutex_);
            task->picture = std::move(picture);
            task->error = error;
            task->finished = true;
            running_.reset();
        }
        task->done.Notify();
    }
}

void PictureDecoder::DropLocked(std::shared_ptr<Task> task) {
    if (!task) return;
    task->cancel.Cancel();
    if (task == pending_) {
        // Never started: it is finished as it is.
        pending_.reset();
        task->finished = true;
        task->done.Notify();
    }
}

std::optional<QImage> PictureDecoder::Decode(Job job, Waiter& waiter) {
    auto task = std::make_shared<Task>();
    task->job = std::move(job);
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return std::nullopt;
        task->generation = ++latest_;
        DropLocked(pending_);
        DropLocked(running_);
        pending_ = task;
    }
    wake_.notify_one();

    const std::array<WaitSocket, 1> sockets{WaitSocket{task->done.fd(), kWaitReadable}};
    const auto finished = [&] {
        const std::lock_guard lock(mutex_);
        return task->finished;
    };
    try {
        // No deadline: a picture takes as long as it takes, and the wait ends when it is done.
        while (!finished()) {
            waiter.Wait(sockets, std::chrono::hours(1));
            task->done.Clear();
        }
    } catch (...) {
        const std::lock_guard lock(mutex_);
        DropLocked(task);
        throw;
    }

    const std::lock_guard lock(mutex_);
    if (task->generation != latest_ || task->cancel.cancelled()) return std::nullopt;
    if (task->error) {
        try {
            std::rethrow_exception(task->error);
        } catch (const DecodeCancelled&) {
            return std::nullopt;
        }
    }
    return std::move(task->picture);
}

void PictureDecoder::CancelRunning() {
    const std::lock_guard lock(mutex_);
    ++latest_;
    DropLocked(pending_);
    DropLocked(running_);
}

void PictureDecoder::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        ++latest_;
        DropLocked(pending_);
        DropLocked(running_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace pw
