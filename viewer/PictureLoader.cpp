// SPDX-License-Identifier: MIT
#include "viewer/PictureLoader.h"

namespace pw {

PictureLoader::PictureLoader(Waiter& waiter)
    : waiter_(&waiter), decoder_(std::make_unique<PictureDecoder>()) {}

std::optional<QImage> PictureLoader::Decode(const PictureJob& job) {
    if (closing_) return std::nullopt;
    if (!decoder_) {
        const CancelToken never;
        return job(never);
    }
    return decoder_->Decode(job, *waiter_);
}

void PictureLoader::CancelRunning() {
    if (decoder_) decoder_->CancelRunning();
}

void PictureLoader::SetClosing(bool closing) {
    closing_ = closing;
    if (closing) CancelRunning();
}

void PictureLoader::Stop() {
    if (decoder_) decoder_->Stop();
}

}  // namespace pw
