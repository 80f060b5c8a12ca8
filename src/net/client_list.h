// The server's live clients, for INFO CONNECTIONS and the station's state page.
// Safe to call from any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ClientRecord {
    int Id = 0;
    std::string Address;   // "IP:PORT"
    std::string Protocol;  // "seedlink", "seedlink-ws" or "http"
    int64_t SinceNs = 0;
    uint64_t SentRecords = 0, SentBytes = 0;
    bool Streaming = false;
    uint64_t LastSequence = UINT64_MAX;  // ring sequence of the last record sent
};

std::vector<ClientRecord> ClientListSnapshot();
void ClientListPut(const ClientRecord& c);  // adds or replaces by Id
void ClientListRemove(int id);
