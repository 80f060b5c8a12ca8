#include "net/server_status.h"

// No server has been started: no clients.
std::string ServerClientsJson() { return "[]"; }
