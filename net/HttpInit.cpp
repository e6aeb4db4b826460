// SPDX-License-Identifier: MIT
#include <curl/curl.h>

#include <csignal>
#include <mutex>

#include "net/HttpGet.h"

namespace pw {

void InitHttp() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

}  // namespace pw
