// SPDX-License-Identifier: MIT
#include "app/HandlerGuard.h"

#include <QString>

#include "app/MessageDisplays.h"
#include "pictures/kit/CancelToken.h"
#include "platform/QuietEnd.h"

namespace pw::app {

void HandlerGuard::Run(const std::function<void()>& handler) {
    ++depth_;
    try {
        handler();
    } catch (const QuietEnd&) {
        // The program is ending: its event loop, or the handler's time, ran out during a wait.
    } catch (const DecodeCancelled&) {
        // A newer command took over; the picture it stopped is not missed. The readers' own
        // exception, which they throw far below the handlers.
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
