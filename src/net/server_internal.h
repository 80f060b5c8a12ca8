// Inside the data server: the connection types the acceptor hands clients to.
// Everything here runs on the server thread.
#pragma once
#include <optional>
#include <utility>  // Boost 1.74's Asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/seedlink_session.h"

namespace orvexnet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A connection the server keeps track of: counted against the limit, listed in the
// state, closed on time-outs.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(int id, std::string address, std::string protocol);
    virtual ~Connection();
    // New packets may be in the ring, or replies are waiting.
    virtual void Pump() {}
    // Closes the socket; pending operations end with an error.
    virtual void Shut() = 0;
    // Called about once a second: closes the connection when it has idled too long.
    virtual void CheckTimeouts(Clock::time_point now, std::chrono::seconds idle) = 0;
    // Has this client been given everything up to the ring's head?
    virtual bool CaughtUp(uint64_t) const { return true; }
    void Publish();  // updates this client's line in the client list
    void Finish(const std::string& why);  // logs the disconnect once and forgets the connection

    int Id;
    std::string Address, Protocol;
    int64_t SinceNs;
    bool Finished = false;
    uint64_t SentRecords = 0, SentBytes = 0;
    bool Streaming = false;
    uint64_t LastSequence = UINT64_MAX;
};

// A SeedLink client over either transport: commands in, replies and packets out, at
// most one write in flight, so a client that does not read holds one batch and no more.
class SeedLinkClient : public Connection {
public:
    SeedLinkClient(int id, std::string address, std::string protocol, bool trusted);
    void Pump() override;
    void CheckTimeouts(Clock::time_point now, std::chrono::seconds idle) override;
    bool CaughtUp(uint64_t head) const override {
        return Sl.Phase != SL_STREAMING || (!Writing && Replies.empty() && Sl.Position >= head);
    }

protected:
    // One line from the client (no CR/LF). False when the connection is to close.
    void OnLine(const std::string& line);
    void OnWritten(bool ok);
    // Sends the messages (each one a WebSocket message; back to back on TCP).
    virtual void Write(std::vector<std::string> messages) = 0;
    void CloseAfterWrites();

    SlSession Sl;
    std::deque<std::string> Replies;
    bool Writing = false, Closing = false;
    Clock::time_point LastCommand, WriteStarted;
};

// Plain TCP: takes the bytes already read while the server looked at the first line.
std::shared_ptr<Connection> StartTcpSeedLink(int id, const std::string& address, bool trusted, tcp::socket socket,
                                             const std::string& firstBytes);
// HTTP on the same port; a WebSocket upgrade on /seedlink becomes a SeedLink client.
std::shared_ptr<Connection> StartHttp(int id, const std::string& address, bool trusted, beast::tcp_stream stream,
                                      beast::flat_buffer buffer);

// Clients connecting, leaving and refused, to standard error and the message log; a flood
// of connections is summed up rather than filling the log.
void ServerLog(const std::string& text);

// The server keeps the connections it has handed out.
void AdoptConnection(const std::shared_ptr<Connection>& c);
void ReplaceConnection(int id, const std::shared_ptr<Connection>& c);
void ForgetConnection(int id);

}  // namespace orvexnet
