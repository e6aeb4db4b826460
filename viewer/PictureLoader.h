// SPDX-License-Identifier: MIT
#pragma once
// Where the selection's pictures are decoded. The window hands it the wait that keeps its events
// handled meanwhile, and the decodes run on the viewer's own worker; without a wait they run
// right on the caller's thread, which is how the display routines are tried alone.

#include <QImage>
#include <memory>
#include <optional>

#include "net/Waiter.h"
#include "viewer/PictureDecoder.h"

namespace pw {

class PictureLoader {
  public:
    // Decodes on the caller's thread, with a token nobody cancels.
    PictureLoader() = default;
    // Decodes on a worker thread and waits for each picture through `waiter`, which must
    // outlive the loader.
    explicit PictureLoader(Waiter& waiter);

    // The picture, or nothing when the decode was cancelled, overtaken by a newer one, or asked
    // for while the window is closing; errors as PictureDecoder::Decode gives them. What the job
    // refers to must outlive the decode.
    std::optional<QImage> Decode(const PictureJob& job);
    // A newer command stops the decode that runs, which then shows and reports nothing.
    void CancelRunning();
    // While the window is closing nobody is left to see a picture: the running decode is
    // cancelled and new ones return nothing, until the closing is called off.
    void SetClosing(bool closing);
    // Ends the worker; returns once no decode runs, and later decodes return nothing.
    void Stop();

  private:
    Waiter* waiter_ = nullptr;
    std::unique_ptr<PictureDecoder> decoder_;
    bool closing_ = false;
};

}  // namespace pw
