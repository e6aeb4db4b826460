// SPDX-License-Identifier: MIT
#include "app/HandlerGuard.h"

#include <QString>

#include "app/MessageDisplays.h"
#include "platform/QuietEnd.h"

namespace pw::app {

void HandlerGuard::Run(const std::function<void()>& handler) {
    ++depth_;
    try {
        handler();
    } catch (const QuietEnd&) {
        // The program is ending (its event loop, or the handler's time, ran out during a wait),
        // or a newer command took over and the picture it stopped is not missed.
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
