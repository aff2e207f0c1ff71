// "测试连接" for an HTTP target: the connection and, for https://, the certificate; nothing is
// sent, since a body would be taken as a clock. The name is looked up as the target does it,
// so a name server that never answers costs the test its time-out and no more.
#include <curl/curl.h>

#include "publish/host_lookup.h"
#include "publish/push/http_push_target.h"
#include "publish/push/http_target_address.h"
#include "publish/push/push_probe.h"
#include "publish/socket_io.h"
#include "publish/wake_socket.h"
#include "text/operator_text.h"

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left_until(Clock::time_point until) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
}

// The CURLOPT_RESOLVE entry for the host, or why there is none.
struct LookedUp {
    std::string resolve_entry;
    std::optional<std::string> error;
};

LookedUp look_up(const HttpTargetHost& host, Clock::time_point until) {
    const auto wake = std::make_shared<WakeSocket>();
    const HostLookup lookup(host.host, host.port, false, wake);
    while (!lookup.finished() && left_until(until).count() > 0) {
        std::vector<socket_io::Watch> watches{{wake->descriptor()}};
        std::string error;
        socket_io::wait_ready(watches, static_cast<int>(left_until(until).count()), error);
        wake->drain();
    }
    if (!lookup.finished())
        return {{},
                korvane_text("HttpProbe", "无法解析主机名 ") + host.host +
                    korvane_text("HttpProbe", ": 名称服务器无应答")};
    if (const std::optional<std::string> error = lookup.error())
        return {{}, error};
    return {curl_resolve_entry(host, lookup.addresses()), std::nullopt};
}

}  // namespace

PushProbeResult probe_http_target(const PushTargetSettings& target,
                                  std::chrono::milliseconds timeout) {
    const Clock::time_point until = Clock::now() + timeout;
    const std::string where = url_scheme_and_host(target.url);
    std::string resolve_entry;
    if (const std::optional<HttpTargetHost> host = http_target_host(target.url);
        host && !host->literal()) {
        const LookedUp looked_up = look_up(*host, until);
        if (looked_up.error)
            return {false,
                    korvane_text("HttpProbe", "连接失败: ") + where + ": " + *looked_up.error};
        resolve_entry = looked_up.resolve_entry;
    }
    CURL* easy = curl_easy_init();
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* resolve = nullptr;
    if (!resolve_entry.empty()) {
        resolve = curl_slist_append(nullptr, resolve_entry.c_str());
        curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
    }
    curl_easy_setopt(easy, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(1, left_until(until).count())));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    tell_curl_not_to_wait_for_lookups(easy);
    if (!target.ca_file.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, target.ca_file.c_str());
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(resolve);
    if (code != CURLE_OK)
        return {false, korvane_text("HttpProbe", "连接失败: ") + where + ": " +
                           (error[0] != '\0' ? std::string(error) : curl_easy_strerror(code))};
    return {true, korvane_text("HttpProbe", "连接成功: ") + where};
}
