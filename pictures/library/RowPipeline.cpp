// SPDX-License-Identifier: MIT
#include "pictures/library/RowPipeline.h"

#include <algorithm>

namespace pw {

namespace {

constexpr std::size_t kBatchBytes = 1 << 20;

}  // namespace

RowPipeline::RowPipeline(std::size_t rowBytes, Consumer consume)
    : rowBytes_(std::max<std::size_t>(rowBytes, 1)),
      batchRows_(std::max<std::size_t>(kBatchBytes / rowBytes_, 1)),
      consume_(std::move(consume)) {
    for (Batch& b : batches_) {
        b.bytes.resize(rowBytes_ * batchRows_);
        b.tags.reserve(batchRows_);
    }
    helper_ = std::thread([this] { run(); });
}

RowPipeline::~RowPipeline() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    helper_.join();
}

std::uint8_t* RowPipeline::row() {
    Batch& b = batches_[filling_];
    return b.bytes.data() + b.tags.size() * rowBytes_;
}

void RowPipeline::commit(std::uint64_t tag) {
    Batch& b = batches_[filling_];
    b.tags.push_back(tag);
    if (b.tags.size() < batchRows_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    hand(lock);
}

void RowPipeline::hand(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !full_ || error_; });
    if (error_) std::rethrow_exception(error_);
    full_ = true;
    filling_ = 1 - filling_;
    batches_[filling_].tags.clear();
    lock.unlock();
    changed_.notify_all();
}

void RowPipeline::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!batches_[filling_].tags.empty()) {
        hand(lock);
        lock.lock();
    }
    changed_.wait(lock, [this] { return !full_ || error_; });
    if (error_) std::rethrow_exception(error_);
}

void RowPipeline::run() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return full_ || stop_; });
        if (stop_) return;
        const Batch& b = batches_[1 - filling_];
        lock.unlock();
        try {
            for (std::size_t i = 0; i < b.tags.size(); ++i)
                consume_(b.bytes.data() + i * rowBytes_, b.tags[i]);
        } catch (...) {
            lock.lock();
            error_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        lock.lock();
        full_ = false;
        lock.unlock();
        changed_.notify_all();
    }
}

}  // namespace pw
