// SeedLink clients: the shared command/packet flow, and the plain TCP transport.
#include <cstdio>

#include "net/client_list.h"
#include "net/server_internal.h"
#include "platform/message_log.h"

namespace orvexnet {

namespace {
constexpr int BATCH_PACKETS = 16;    // packets per write: 8 KB, the most a client can hold
constexpr int SCAN_PER_PUMP = 2048;  // ring packets looked at per pump, so no client starves others
constexpr size_t MAX_PENDING_REPLIES = 64;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

Connection::Connection(int id, std::string address, std::string protocol)
    : Id(id), Address(std::move(address)), Protocol(std::move(protocol)), SinceNs(NowNs()) {}

Connection::~Connection() = default;

void Connection::Publish() {
    ClientRecord r;
    r.Id = Id;
    r.Address = Address;
    r.Protocol = Protocol;
    r.SinceNs = SinceNs;
    r.SentRecords = SentRecords;
    r.SentBytes = SentBytes;
    r.Streaming = Streaming;
    r.LastSequence = LastSequence;
    ClientListPut(r);
}

void Connection::Finish(const std::string& why) {
    if (Finished) return;
    Finished = true;
    if (Protocol == "http") {
        Shut();
        ForgetConnection(Id);
        return;
    }
    char counts[80];
    snprintf(counts, sizeof counts, ", %llu records sent", static_cast<unsigned long long>(SentRecords));
    ServerLog("data server: " + Protocol + " client " + Address + " disconnected (" + why + ")" + counts);
    Shut();
    ForgetConnection(Id);
}

SeedLinkClient::SeedLinkClient(int id, std::string address, std::string protocol, bool trusted)
    : Connection(id, std::move(address), std::move(protocol)) {
    Sl.Trusted = trusted;
    Sl.ClientAddress = Address;
    Sl.ConnectedNs = SinceNs;
    LastCommand = Clock::now();
}

void SeedLinkClient::OnLine(const std::string& line) {
    if (Finished || Closing) return;
    LastCommand = Clock::now();
    std::vector<std::string> out;
    SlAction a = SlHandleCommand(&Sl, line, &out);
    for (std::string& r : out) Replies.push_back(std::move(r));
    if (Replies.size() > MAX_PENDING_REPLIES) {
        // Commands pour in and the replies are not read: not a client we can serve.
        Finish("too many unread replies");
        return;
    }
    Streaming = Sl.Phase == SL_STREAMING;
    if (a == SL_CLOSE) CloseAfterWrites();
    Pump();
}

void SeedLinkClient::CloseAfterWrites() {
    Closing = true;
    if (!Writing && Replies.empty()) Finish(Sl.Phase == SL_FINISHED ? "request complete" : "closed by request");
}

void SeedLinkClient::Pump() {
    if (Finished || Writing) return;
    std::vector<std::string> batch;
    while (!Replies.empty()) {
        batch.push_back(std::move(Replies.front()));
        Replies.pop_front();
    }
    if (batch.empty() && !Closing && Sl.Phase == SL_STREAMING) {
        bool done = false;
        SlCollectPackets(&Sl, BATCH_PACKETS, SCAN_PER_PUMP, &batch, &done);
        if (done) {
            batch.push_back("END");
            Closing = true;
        }
        SentRecords = Sl.SentRecords;
        SentBytes = Sl.SentBytes;
        LastSequence = Sl.LastSentSequence;
    }
    if (batch.empty()) {
        if (Closing) CloseAfterWrites();
        return;
    }
    Writing = true;
    WriteStarted = Clock::now();
    Write(std::move(batch));
}

void SeedLinkClient::OnWritten(bool ok) {
    Writing = false;
    if (Finished) return;
    if (!ok) {
        Finish("connection lost");
        return;
    }
    Publish();
    Pump();
}

void SeedLinkClient::CheckTimeouts(Clock::time_point now, std::chrono::seconds idle) {
    if (Finished) return;
    if (Writing && now - WriteStarted > idle) Finish("not reading: time-out");
    else if (Sl.Phase == SL_HANDSHAKE && now - LastCommand > idle) Finish("idle during handshake: time-out");
}

namespace {

class TcpSeedLink : public SeedLinkClient {
public:
    TcpSeedLink(int id, const std::string& address, bool trusted, tcp::socket socket)
        : SeedLinkClient(id, address, "seedlink", trusted), Socket(std::move(socket)) {}

    void Begin(const std::string& firstBytes) {
        Consume(firstBytes.data(), firstBytes.size());
        Read();
    }

    void Shut() override {
        boost::system::error_code ec;
        Socket.shutdown(tcp::socket::shutdown_both, ec);
        Socket.close(ec);
    }

private:
    void Read() {
        if (Finished) return;
        auto self = std::static_pointer_cast<TcpSeedLink>(shared_from_this());
        Socket.async_read_some(asio::buffer(In), [self](boost::system::error_code ec, size_t n) {
            if (self->Finished) return;
            if (ec) {
                self->Finish(ec == asio::error::eof ? "closed by client" : "connection lost");
                return;
            }
            self->Consume(self->In, n);
            self->Read();
        });
    }

    // Lines end with CR, LF or both; an over-long line is refused before it grows.
    void Consume(const char* data, size_t n) {
        for (size_t i = 0; i < n && !Finished && !Closing; ++i) {
            char c = data[i];
            if (c == '\r' || c == '\n') {
                if (!Line.empty()) OnLine(Line);
                Line.clear();
            } else if (Line.size() >= SL_MAX_COMMAND_BYTES) {
                Replies.push_back("ERROR\r\n");
                ServerLog("data server: seedlink client " + Address + " sent an over-long command");
                CloseAfterWrites();
                Pump();
            } else {
                Line += c;
            }
        }
    }

    void Write(std::vector<std::string> messages) override {
        Out.clear();
        for (const std::string& m : messages) Out += m;
        auto self = std::static_pointer_cast<TcpSeedLink>(shared_from_this());
        asio::async_write(Socket, asio::buffer(Out),
                          [self](boost::system::error_code ec, size_t) { self->OnWritten(!ec); });
    }

    tcp::socket Socket;
    char In[1024];
    std::string Line, Out;
};

}  // namespace

std::shared_ptr<Connection> StartTcpSeedLink(int id, const std::string& address, bool trusted, tcp::socket socket,
                                             const std::string& firstBytes) {
    auto c = std::make_shared<TcpSeedLink>(id, address, trusted, std::move(socket));
    ServerLog("data server: seedlink client " + address + " connected");
    c->Publish();
    AdoptConnection(c);
    c->Begin(firstBytes);
    return c;
}

}  // namespace orvexnet
