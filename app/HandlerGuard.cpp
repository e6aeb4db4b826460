// SPDX-License-Identifier: MIT
#include "app/HandlerGuard.h"

#include <QString>

#include "app/MessageDisplays.h"
#include "pictures/kit/CancelToken.h"
#include "viewer/EventLoopWaiter.h"

namespace pw::app {

void HandlerGuard::Run(const std::function<void()>& handler) {
    ++depth_;
    try {
        handler();
    } catch (const AbortError&) {
    } catch (const EventLoopEnded&) {
        // The program is quitting; the download that waited is abandoned without a word.
    } catch (const WaitAbandoned&) {
        // The program is ending and the handler's time is up; abandoned without a word too.
    } catch (const DecodeCancelled&) {
        // A newer command took over; the picture it stopped is not missed.
    } catch (const std::exception& e) {
        try {
            ShowExceptionReport(QString::fromUtf8(e.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            ShowExceptionReport("Unknown error");
        } catch (...) {
        }
    }
    --depth_;
    if (depth_ == 0 && onOutermostReturn) onOutermostReturn();
}

}  // namespace pw::app
