#include "net/client_list.h"

#include <mutex>

namespace {
std::mutex Lock;
std::vector<ClientRecord> Clients;
}  // namespace

std::vector<ClientRecord> ClientListSnapshot() {
    std::lock_guard<std::mutex> g(Lock);
    return Clients;
}

void ClientListPut(const ClientRecord& c) {
    std::lock_guard<std::mutex> g(Lock);
    for (ClientRecord& x : Clients)
        if (x.Id == c.Id) {
            x = c;
            return;
        }
    Clients.push_back(c);
}

void ClientListRemove(int id) {
    std::lock_guard<std::mutex> g(Lock);
    for (size_t i = 0; i < Clients.size(); ++i)
        if (Clients[i].Id == id) {
            Clients.erase(Clients.begin() + static_cast<long>(i));
            return;
        }
}
