#include "app/HandlerGuard.h"

#include <QString>

#include "app/MessageDisplays.h"

namespace pw::app {

void HandlerGuard::Run(const std::function<void()>& handler) {
    ++depth_;
    try {
        handler();
    } catch (const AbortError&) {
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
