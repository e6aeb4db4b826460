// SPDX-License-Identifier: MIT
#include "viewer/PictureDecoder.h"

#include <array>
#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "pictures/kit/PictureReader.h"
#include "platform/WakeSignal.h"

namespace pw {

namespace {

// How a decode failed, as a plain value. The exception itself never crosses threads: its
// reference count lives in the C++ runtime, so whichever thread let go of it last would free
// it, and the window's thread may still be reading its message then. The window's thread
// throws an exception of its own from this.
struct DecodeFailure {
    enum class Kind { kPicture, kOutOfMemory, kOther };
    Kind kind = Kind::kOther;
    std::string text;
};

// Called inside a catch block on the worker; nothing when the decode was cancelled.
std::optional<DecodeFailure> CurrentFailure() noexcept {
    try {
        try {
            throw;
        } catch (const DecodeCancelled&) {
            return std::nullopt;
        } catch (const PictureError& e) {
            return DecodeFailure{DecodeFailure::Kind::kPicture, e.what()};
        } catch (const std::bad_alloc&) {
            return DecodeFailure{DecodeFailure::Kind::kOutOfMemory, {}};
        } catch (const std::exception& e) {
            return DecodeFailure{DecodeFailure::Kind::kOther, e.what()};
        } catch (...) {
            return DecodeFailure{DecodeFailure::Kind::kOther, "Unknown error"};
        }
    } catch (...) {
        // Not even the message could be copied.
        return DecodeFailure{DecodeFailure::Kind::kOutOfMemory, {}};
    }
}

[[noreturn]] void Throw(const DecodeFailure& failure) {
    switch (failure.kind) {
        case DecodeFailure::Kind::kPicture:
            throw PictureError(failure.text);
        case DecodeFailure::Kind::kOutOfMemory:
            throw std::bad_alloc();
        case DecodeFailure::Kind::kOther:
            break;
    }
    throw std::runtime_error(failure.text);
}

}  // namespace

struct PictureDecoder::Task {
    Job job;
    CancelToken cancel;
    WakeSignal done;
    std::uint64_t generation = 0;
    // Written by the worker before `finished` is set under the decoder's mutex, read after.
    bool finished = false;
    std::optional<QImage> picture;
    std::optional<DecodeFailure> failure;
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
        std::optional<DecodeFailure> failure;
        try {
            task->cancel.Check();
            picture = task->job(task->cancel);
        } catch (...) {
            failure = CurrentFailure();
        }
        // What the job holds goes while still on this thread.
        task->job = nullptr;
        {
            const std::lock_guard lock(mutex_);
            task->picture = std::move(picture);
            task->failure = std::move(failure);
            task->finished = true;
            running_.reset();
        }
        task->done.Notify();
    }
}

// By value on purpose: `task` may be pending_ or running_ itself, which this clears.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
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
    if (task->failure) Throw(*task->failure);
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
