// The station's data server: one thread that accepts clients on one port and serves
// SeedLink 3.1 over plain TCP, SeedLink over WebSocket (GET /seedlink, subprotocol
// "SeedLink3.1") and the other HTTP requests. It only reads the packet ring; the
// station never waits on it.
#pragma once
#include <string>
#include <vector>

struct ServerOptions {
    std::string Address = "127.0.0.1";  // loopback unless the operator names an address
    int Port = 18000;                    // 0: any free port (ServerPort() tells which)
    std::vector<std::string> Allow;      // client addresses or ADDR/BITS; empty: everyone
    int MaxClients = 256;
    int IdleSeconds = 120;  // no command during the handshake, or no write progress
};

// "[ADDR:]PORT" ("18000", "0.0.0.0:18000", "[::1]:18000"); false when malformed.
bool ParseListenAddress(const std::string& text, std::string* address, int* port);
// "ADDR[/BITS],..." for the allow-list; false with the offending entry when malformed.
bool ParseAllowList(const std::string& text, std::vector<std::string>* out, std::string* bad);

// Binds the port and starts the server thread; false with a reason (the port is taken,
// the address is not local).
bool ServerStart(const ServerOptions& options, std::string* error);
// Stops the thread and closes every connection. Call before the ring is closed.
void ServerStop();
// Waits (at most the time given) until every streaming client has been sent what the
// ring holds now: the last records reach the clients before a clean stop.
void ServerDrain(int milliseconds);
bool ServerRunning();
int ServerPort();
