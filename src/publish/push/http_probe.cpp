// "测试连接" for an HTTP target: the connection and, for https://, the certificate; nothing is
// sent, since a body would be taken as a clock.
#include <curl/curl.h>

#include "publish/push/http_push_target.h"
#include "publish/push/push_probe.h"

PushProbeResult probe_http_target(const PushTargetSettings& target,
                                  std::chrono::milliseconds timeout) {
    CURL* easy = curl_easy_init();
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!target.ca_file.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, target.ca_file.c_str());
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    const std::string where = url_scheme_and_host(target.url);
    if (code != CURLE_OK)
        return {false, "连接失败: " + where + ": " +
                           (error[0] != '\0' ? std::string(error) : curl_easy_strerror(code))};
    return {true, "连接成功: " + where};
}
