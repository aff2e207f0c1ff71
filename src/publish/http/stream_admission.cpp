#include "publish/http/stream_admission.h"

#include <algorithm>
#include <map>

StreamAdmission admit_stream(const std::vector<std::string>& open_clients,
                             const std::string& client, int max_streams, int max_per_address) {
    const auto own = std::count(open_clients.begin(), open_clients.end(), client);
    if (own >= max_per_address)
        return {StreamAdmission::Outcome::refused};
    if (static_cast<int>(open_clients.size()) < max_streams)
        return {StreamAdmission::Outcome::open};
    std::map<std::string, std::ptrdiff_t> counts;
    for (const std::string& c : open_clients)
        ++counts[c];
    std::ptrdiff_t busiest = 0;
    for (const auto& [address, count] : counts)
        busiest = std::max(busiest, count);
    // Among equally busy addresses the one whose oldest stream is oldest: the first in order.
    // The newcomer's own address, when among them, gives up its own oldest instead.
    const bool own_is_busiest = own == busiest;
    for (std::size_t i = 0; i < open_clients.size(); ++i) {
        const std::string& c = open_clients[i];
        if (own_is_busiest ? c == client : counts[c] == busiest)
            return {StreamAdmission::Outcome::open_after_dropping, i};
    }
    return {StreamAdmission::Outcome::refused};
}
