// SPDX-License-Identifier: MIT
#pragma once
// Decoding and reducing side by side: the reader decodes rows on its own thread while a helper
// thread hands them on (to a RowReducer, say), so a large picture costs about its decoding time
// rather than decoding plus reducing. Rows go over in batches of about a megabyte, two batches
// at most, so memory stays two batches whatever the picture's size.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pw {

class RowPipeline {
  public:
    // `consume` gets every row, with the tag given for it, in the order they were committed, on
    // the helper thread.
    using Consumer = std::function<void(const std::uint8_t* row, std::uint64_t tag)>;

    RowPipeline(std::size_t rowBytes, Consumer consume);
    // Stops the helper; rows not handed on yet are dropped.
    ~RowPipeline();
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // Memory for the next row, valid until commit().
    std::uint8_t* row();
    void commit(std::uint64_t tag = 0);
    // Waits until every committed row has been consumed; rethrows what `consume` threw.
    void finish();

  private:
    struct Batch {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint64_t> tags;
    };
    void run();
    void hand(std::unique_lock<std::mutex>& lock);  // the filling batch to the helper

    std::size_t rowBytes_;
    std::size_t batchRows_;
    Consumer consume_;
    Batch batches_[2];
    int filling_ = 0;    // the batch the reader writes into
    bool full_ = false;  // the other batch waits for the helper, or is being consumed
    bool stop_ = false;
    std::exception_ptr error_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread helper_;
};

}  // namespace pw
