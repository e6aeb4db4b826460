// SPDX-License-Identifier: MIT
#include "net/HttpGet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "net/HttpAddress.h"
#include "net/HttpFailure.h"
#include "net/HttpResponseRules.h"

namespace pw {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kReceiveBufferBytes = 256L * 1024;

thread_local int nestedDownloads = 0;

struct DepthGuard {
    DepthGuard() { ++nestedDownloads; }
    ~DepthGuard() { --nestedDownloads; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks touch. They only record, and tell the waiter which sockets to watch; the
// waiter's Wait (which runs other work) is called from the wait loop alone.
struct Transfer {
    Transfer(const HttpBodySink& sink, Waiter& waiter) : rules(sink), waiter(waiter) {}
    // What the waiter was told to watch is taken back however the download ends.
    ~Transfer() {
        for (const WaitSocket& s : sockets) waiter.Unwatch(s.fd);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    HttpResponseRules rules;
    Waiter& waiter;
    bool connected = false;
    bool activity = false;
    // While data streams in, libcurl goes on reading inside one socket action for a long time;
    // the write callback pauses the transfer once a slice has lasted this long, so the waiter
    // lets pending work run.
    Clock::duration slice{};
    bool paused = false;
    bool resumed = false;  // the piece handed over again on resuming is always taken
    Clock::time_point sliceStart;
    // What libcurl asked to watch, and when it wants to be called without socket activity.
    std::vector<WaitSocket> sockets;
    std::optional<Clock::time_point> deadline;
};

int OnSocket(CURL*, curl_socket_t fd, int what, void* context, void*) {
    auto* transfer = static_cast<Transfer*>(context);
    auto& sockets = transfer->sockets;
    std::erase_if(sockets, [fd](const WaitSocket& s) { return s.fd == fd; });
    unsigned events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= kWaitReadable;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= kWaitWritable;
    if (what != CURL_POLL_REMOVE && events != 0) {
        sockets.push_back(WaitSocket{int(fd), events});
        transfer->waiter.Watch(int(fd), events);
    } else {
        transfer->waiter.Unwatch(int(fd));
    }
    return 0;
}

int OnTimer(CURLM*, long timeoutMs, void* context) {
    auto& deadline = static_cast<Transfer*>(context)->deadline;
    if (timeoutMs < 0) {
        deadline.reset();
    } else {
        deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    return 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->activity = true;
    const size_t bytes = size * count;
    return transfer->rules.HeaderLine(std::string_view(data, bytes)) ? bytes : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->activity = true;
    if (!transfer->resumed && Clock::now() - transfer->sliceStart >= transfer->slice) {
        // libcurl keeps these bytes and hands them over again on resuming.
        transfer->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    transfer->resumed = false;
    const size_t bytes = size * count;
    return transfer->rules.Body(std::string_view(data, bytes)) ? bytes : 0;
}

int OnConnected(void* context, char*, char*, int, int) {
    static_cast<Transfer*>(context)->connected = true;
    return CURL_PREREQFUNC_OK;
}

bool AppendHeader(std::unique_ptr<curl_slist, ListDeleter>& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    (void)list.release();  // `grown` is this list with the line at its end: freed once, by `list`
    list.reset(grown);
    return true;
}

bool Configure(CURL* easy, const HttpAddress& address, curl_slist* headers, Transfer& transfer,
               std::string& url) {
    // The target goes separately so that nothing normalises it; the URL carries the host only.
    url = "http://" + address.host + ":" + std::to_string(address.port) + "/";
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_REQUEST_TARGET, address.requestTarget.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http");
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // Both bounds are kept in our loop, which counts only the waiter's waiting; libcurl's
    // wall-clock bound only has to stay out of the way.
    set(CURLOPT_CONNECTTIMEOUT_MS, long(24L * 3600 * 1000));
    set(CURLOPT_HEADERFUNCTION, OnHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, OnBody);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_PREREQFUNCTION, OnConnected);
    set(CURLOPT_PREREQDATA, &transfer);
    return ok;
}

bool Get(std::string_view addressText, const HttpBodySink& sink, Waiter& waiter,
         const HttpSettings& settings, HttpFailure& why) {
    const auto fail = [&why](HttpFailureKind kind) {
        why.kind = kind;
        return false;
    };
    if (nestedDownloads >= kMaxNestedDownloads) return fail(HttpFailureKind::kTooDeep);
    const DepthGuard depth;
    InitHttp();

    const auto address = SplitHttpAddress(addressText);
    if (!address)
        return fail(IsHttpsAddress(addressText) ? HttpFailureKind::kHttps
                                                : HttpFailureKind::kBadAddress);

    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (!AppendHeader(headers, "Host: " + address->hostHeader) ||
        !AppendHeader(headers, "Accept: text/html, */*") ||
        !AppendHeader(headers, "User-Agent: Mozilla/3.0 (compatible; Indy Library)"))
        return fail(HttpFailureKind::kOther);
    std::unique_ptr<curl_slist, ListDeleter> connectTo;
    if (settings.loopbackPortOverride &&
        !AppendHeader(connectTo, "::127.0.0.1:" + std::to_string(*settings.loopbackPortOverride)))
        return fail(HttpFailureKind::kOther);

    std::uint64_t bodyBytes = 0;
    bool tooLarge = false;
    const HttpBodySink limitedSink = [&](std::string_view bytes) {
        bodyBytes += bytes.size();
        tooLarge = bodyBytes > settings.maxBodyBytes;
        return !tooLarge && sink(bytes);
    };
    Transfer transfer(limitedSink, waiter);
    transfer.slice = settings.receiveSlice;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return fail(HttpFailureKind::kOther);
    std::string url;
    if (!Configure(easy.get(), *address, headers.get(), transfer, url))
        return fail(HttpFailureKind::kOther);
    if (connectTo && curl_easy_setopt(easy.get(), CURLOPT_CONNECT_TO, connectTo.get()) != CURLE_OK)
        return fail(HttpFailureKind::kOther);
    if (settings.maxBodyBytes <= static_cast<std::uint64_t>(INT64_MAX) &&
        curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(settings.maxBodyBytes)) != CURLE_OK)
        return fail(HttpFailureKind::kOther);

    if (curl_multi_setopt(multi.get(), CURLMOPT_SOCKETFUNCTION, OnSocket) != CURLM_OK ||
        curl_multi_setopt(multi.get(), CURLMOPT_SOCKETDATA, &transfer) != CURLM_OK ||
        curl_multi_setopt(multi.get(), CURLMOPT_TIMERFUNCTION, OnTimer) != CURLM_OK ||
        curl_multi_setopt(multi.get(), CURLMOPT_TIMERDATA, &transfer) != CURLM_OK)
        return fail(HttpFailureKind::kOther);
    if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
        return fail(HttpFailureKind::kOther);
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), easy.get()};

    int running = 1;
    auto act = [&](curl_socket_t fd, int events) {
        transfer.sliceStart = Clock::now();
        return curl_multi_socket_action(multi.get(), fd, events, &running) == CURLM_OK;
    };
    Clock::duration connectWait{};
    Clock::duration idleWait{};
    while (running > 0) {
        if (transfer.paused) {
            // A turn for pending work, then the transfer goes on where it stopped.
            (void)waiter.Wait({}, std::chrono::milliseconds(0));
            transfer.paused = false;
            transfer.resumed = true;
            transfer.sliceStart = Clock::now();
            if (curl_easy_pause(easy.get(), CURLPAUSE_CONT) != CURLE_OK)
                return fail(HttpFailureKind::kOther);
            continue;
        }
        const auto now = Clock::now();
        if (transfer.deadline && *transfer.deadline <= now) {
            transfer.deadline.reset();
            if (!act(CURL_SOCKET_TIMEOUT, 0)) return fail(HttpFailureKind::kOther);
            continue;
        }

        // Wake up for libcurl's timeout or when the bound that applies now runs out.
        const Clock::duration left = transfer.connected ? settings.idleTimeout - idleWait
                                                        : settings.connectTimeout - connectWait;
        Clock::duration timeout = std::max(left, Clock::duration{});
        if (transfer.deadline) timeout = std::min(timeout, *transfer.deadline - now);
        const auto timeoutMs = std::chrono::ceil<std::chrono::milliseconds>(timeout);
        const std::vector<WaitSocket> watched = transfer.sockets;
        const WaitResult result = waiter.Wait(watched, timeoutMs);

        if (!transfer.connected) {
            connectWait += result.waited;
            if (connectWait >= settings.connectTimeout && result.ready.empty())
                return fail(HttpFailureKind::kConnectTimeout);
        } else if (transfer.activity) {
            transfer.activity = false;
            idleWait = {};
        } else {
            idleWait += result.waited;
            if (idleWait >= settings.idleTimeout && result.ready.empty())
                return fail(HttpFailureKind::kNoAnswer);
        }
        for (const WaitSocket& ready : result.ready) {
            int events = 0;
            if (ready.events & kWaitReadable) events |= CURL_CSELECT_IN;
            if (ready.events & kWaitWritable) events |= CURL_CSELECT_OUT;
            if (ready.events & kWaitError) events |= CURL_CSELECT_ERR;
            if (!act(curl_socket_t(ready.fd), events)) return fail(HttpFailureKind::kOther);
            if (running == 0) break;
        }
    }

    int queued = 0;
    CURLcode result = CURLE_RECV_ERROR;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get())
            result = message->data.result;
    }
    if (result == CURLE_OK && transfer.rules.Complete()) return true;
    why.status = transfer.rules.status();
    why.reason = transfer.rules.reasonPhrase();
    if (tooLarge || result == CURLE_FILESIZE_EXCEEDED) return fail(HttpFailureKind::kTooLarge);
    if (transfer.rules.failure() != HttpFailureKind::kNone) return fail(transfer.rules.failure());
    switch (result) {
        case CURLE_OK:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return fail(HttpFailureKind::kCutShort);
        case CURLE_COULDNT_RESOLVE_HOST:
            return fail(HttpFailureKind::kNameLookup);
        case CURLE_COULDNT_CONNECT: {
            long osError = 0;
            (void)curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osError);
            return fail(osError == ECONNREFUSED ? HttpFailureKind::kRefused
                                                : HttpFailureKind::kUnreachable);
        }
        case CURLE_OPERATION_TIMEDOUT:
            return fail(transfer.connected ? HttpFailureKind::kNoAnswer
                                           : HttpFailureKind::kConnectTimeout);
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return fail(HttpFailureKind::kBadResponse);
        default:
            why.detail = curl_easy_strerror(result);
            return fail(HttpFailureKind::kOther);
    }
}

}  // namespace

bool HttpGet(std::string_view address, const HttpBodySink& sink, Waiter& waiter,
             const HttpSettings& settings, HttpFailure* failure) {
    HttpFailure why;
    const bool fetched = Get(address, sink, waiter, settings, why);
    // Set once this download is over, after any download nested in its waits has set its own.
    if (failure) *failure = fetched ? HttpFailure{} : std::move(why);
    return fetched;
}

}  // namespace pw
