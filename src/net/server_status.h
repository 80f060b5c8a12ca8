// What the server knows of its clients, for the station's state page and JSON.
#pragma once
#include <string>

// A JSON array, one object per connected client (address, protocol, since, sent records).
std::string ServerClientsJson();
