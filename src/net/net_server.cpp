// The data server's thread: accepting, refusing, telling HTTP from SeedLink by the
// first bytes, and the tick that hands new ring packets to the clients.
#include "net/net_server.h"

#include <cstdio>
#include <sys/resource.h>
#include <atomic>
#include <map>
#include <thread>

#include "feed/packet_ring.h"
#include "net/client_list.h"
#include "net/server_internal.h"
#include "net/stream_table.h"
#include "platform/message_log.h"

namespace orvexnet {

namespace {

constexpr auto TICK = std::chrono::milliseconds(10);  // the ring is looked at this often
constexpr auto SNIFF_TIMEOUT = std::chrono::seconds(30);

struct Network {
    asio::ip::address Address;
    int Bits;
};

struct Server {
    asio::io_context Io{1};
    tcp::acceptor Acceptor{Io};
    asio::steady_timer Tick{Io};
    asio::steady_timer AcceptPause{Io};
    std::thread Thread;
    ServerOptions Options;
    std::vector<Network> Allow;
    std::map<int, std::shared_ptr<Connection>> Connections;
    int NextId = 1;
    Clock::time_point LastTimeoutCheck;
    int Port = 0;
    std::atomic<uint64_t> CaughtUpTo{0};  // every client has been sent the ring up to here
};

Server* TheServer = nullptr;

bool ParseNetwork(const std::string& text, Network* out) {
    std::string addr = text;
    int bits = -1;
    size_t slash = text.find('/');
    if (slash != std::string::npos) {
        addr = text.substr(0, slash);
        std::string b = text.substr(slash + 1);
        if (b.empty() || b.size() > 3 || b.find_first_not_of("0123456789") != std::string::npos) return false;
        bits = std::stoi(b);
    }
    boost::system::error_code ec;
    asio::ip::address a = asio::ip::make_address(addr, ec);
    if (ec) return false;
    int max = a.is_v4() ? 32 : 128;
    if (bits < 0) bits = max;
    if (bits > max) return false;
    out->Address = a;
    out->Bits = bits;
    return true;
}

bool InNetwork(asio::ip::address a, const Network& n) {
    if (a.is_v6() && a.to_v6().is_v4_mapped() && n.Address.is_v4())
        a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    if (a.is_v4() != n.Address.is_v4()) return false;
    std::array<unsigned char, 16> x{}, y{};
    size_t len = 0;
    if (a.is_v4()) {
        auto p = a.to_v4().to_bytes(), q = n.Address.to_v4().to_bytes();
        std::copy(p.begin(), p.end(), x.begin());
        std::copy(q.begin(), q.end(), y.begin());
        len = 4;
    } else {
        x = a.to_v6().to_bytes();
        y = n.Address.to_v6().to_bytes();
        len = 16;
    }
    int bits = n.Bits;
    for (size_t i = 0; i < len && bits > 0; ++i, bits -= 8) {
        unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
        if ((x[i] & mask) != (y[i] & mask)) return false;
    }
    return true;
}

std::string AddressText(const tcp::endpoint& e) {
    asio::ip::address a = e.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    std::string host = a.to_string();
    if (a.is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(e.port());
}

bool IsLoopback(asio::ip::address a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a.is_loopback();
}

// Reads the first bytes: "GET " or "HEAD" starts HTTP, anything else is SeedLink.
class Sniffer : public std::enable_shared_from_this<Sniffer> {
public:
    Sniffer(int id, std::string address, bool trusted, tcp::socket socket)
        : Id(id), Address(std::move(address)), Trusted(trusted), Stream(std::move(socket)) {}

    void Start() {
        Stream.expires_after(SNIFF_TIMEOUT);
        auto self = shared_from_this();
        Stream.async_read_some(Buffer.prepare(512), [self](beast::error_code ec, size_t n) {
            if (ec) {
                ServerLog("data server: client " + self->Address + " connected and left without a request");
                ForgetConnection(self->Id);
                return;
            }
            self->Buffer.commit(n);
            std::string head = beast::buffers_to_string(self->Buffer.data());
            auto startsLike = [&](const std::string& word) {
                size_t k = std::min(head.size(), word.size());
                return head.compare(0, k, word, 0, k) == 0;
            };
            bool maybeHttp = startsLike("GET ") || startsLike("HEAD ") || startsLike("POST ") || startsLike("PUT ") ||
                             startsLike("OPTIONS ");
            if (maybeHttp && head.size() < 5) {  // too little to tell yet
                self->Start();
                return;
            }
            if (maybeHttp) {
                StartHttp(self->Id, self->Address, self->Trusted, std::move(self->Stream), std::move(self->Buffer));
            } else {
                self->Stream.expires_never();
                StartTcpSeedLink(self->Id, self->Address, self->Trusted, self->Stream.release_socket(), head);
            }
        });
    }

    int Id;
    std::string Address;
    bool Trusted;
    beast::tcp_stream Stream;
    beast::flat_buffer Buffer;
};

// Holds the place of a connection not yet handed to a protocol, for the limit.
class Pending : public Connection {
public:
    Pending(int id, const std::string& address) : Connection(id, address, "new") {}
    void Shut() override {}
    void CheckTimeouts(Clock::time_point, std::chrono::seconds) override {}
};

void Accept() {
    Server* s = TheServer;
    s->Acceptor.async_accept([s](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            boost::system::error_code e2;
            tcp::endpoint peer = socket.remote_endpoint(e2);
            std::string address = e2 ? "unknown" : AddressText(peer);
            bool allowed = s->Allow.empty();
            for (const Network& n : s->Allow) allowed = allowed || (!e2 && InNetwork(peer.address(), n));
            if (!allowed) {
                ServerLog("data server: client " + address + " refused (not in the allow-list)");
                socket.close(e2);
            } else if (static_cast<int>(s->Connections.size()) >= s->Options.MaxClients) {
                ServerLog("data server: client " + address + " refused (limit of " +
                            std::to_string(s->Options.MaxClients) + " clients reached)");
                socket.close(e2);
            } else {
                int id = s->NextId++;
                socket.set_option(tcp::no_delay(true), e2);
                // Logged as connected once it shows its protocol: HTTP requests are not
                // logged one by one (a monitor page polls).
                s->Connections[id] = std::make_shared<Pending>(id, address);
                std::make_shared<Sniffer>(id, address, !e2 && IsLoopback(peer.address()), std::move(socket))->Start();
            }
        } else {
            // Out of descriptors (or another failure): try again shortly rather than spin.
            if (ec == asio::error::no_descriptors) ServerLog("data server: out of file descriptors; a client waits");
            s->AcceptPause.expires_after(std::chrono::milliseconds(100));
            s->AcceptPause.async_wait([](boost::system::error_code e) {
                if (!e) Accept();
            });
            return;
        }
        Accept();
    });
}

void OnTick() {
    Server* s = TheServer;
    s->Tick.expires_after(TICK);
    s->Tick.async_wait([](boost::system::error_code ec) {
        if (ec) return;
        Server* srv = TheServer;
        StreamTableUpdate();
        // Copies: a pump may finish a connection and change the map.
        std::vector<std::shared_ptr<Connection>> all;
        all.reserve(srv->Connections.size());
        for (auto& kv : srv->Connections) all.push_back(kv.second);
        Clock::time_point now = Clock::now();
        bool checkTimeouts = now - srv->LastTimeoutCheck > std::chrono::seconds(1);
        if (checkTimeouts) srv->LastTimeoutCheck = now;
        uint64_t head = RingIsOpen() ? RingNextSequence() : 0;
        bool caughtUp = true;
        for (auto& c : all) {
            c->Pump();
            if (checkTimeouts) c->CheckTimeouts(now, std::chrono::seconds(srv->Options.IdleSeconds));
            caughtUp = caughtUp && (c->Finished || c->CaughtUp(head));
        }
        if (caughtUp) srv->CaughtUpTo.store(head);
        OnTick();
    });
}

}  // namespace

void ServerLog(const std::string& text) {
    constexpr int LINES_PER_MINUTE = 600;
    static Clock::time_point windowStart = Clock::now();
    static int lines = 0, dropped = 0;
    Clock::time_point now = Clock::now();
    if (now - windowStart >= std::chrono::minutes(1)) {
        if (dropped > 0)
            LogHostLine("data server: " + std::to_string(dropped) + " more client lines in the last minute not logged");
        windowStart = now;
        lines = dropped = 0;
    }
    if (++lines <= LINES_PER_MINUTE) LogHostLine(text);
    else ++dropped;
}

void AdoptConnection(const std::shared_ptr<Connection>& c) {
    if (TheServer) TheServer->Connections[c->Id] = c;
}

void ReplaceConnection(int id, const std::shared_ptr<Connection>& c) {
    if (TheServer) TheServer->Connections[id] = c;
}

void ForgetConnection(int id) {
    ClientListRemove(id);
    if (TheServer) TheServer->Connections.erase(id);
}

}  // namespace orvexnet

using namespace orvexnet;

bool ParseListenAddress(const std::string& text, std::string* address, int* port) {
    std::string host = "127.0.0.1", p = text;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find("]:");
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        size_t colon = text.rfind(':');
        if (colon != std::string::npos) {
            host = text.substr(0, colon);
            p = text.substr(colon + 1);
        }
    }
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    int n = std::stoi(p);
    if (n > 65535) return false;
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    if (ec) return false;
    *address = host;
    *port = n;
    return true;
}

bool ParseAllowList(const std::string& text, std::vector<std::string>* out, std::string* bad) {
    out->clear();
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        Network n;
        if (!ParseNetwork(item, &n)) {
            *bad = item;
            return false;
        }
        out->push_back(item);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

bool ServerStart(const ServerOptions& options, std::string* error) {
    if (TheServer) {
        *error = "the data server is already running";
        return false;
    }
    auto s = std::make_unique<Server>();
    s->Options = options;
    for (const std::string& a : options.Allow) {
        Network n;
        if (!ParseNetwork(a, &n)) {
            *error = "bad allow-list entry '" + a + "'";
            return false;
        }
        s->Allow.push_back(n);
    }
    boost::system::error_code ec;
    asio::ip::address addr = asio::ip::make_address(options.Address, ec);
    if (ec) {
        *error = "bad listen address '" + options.Address + "'";
        return false;
    }
    tcp::endpoint ep(addr, static_cast<unsigned short>(options.Port));
    s->Acceptor.open(ep.protocol(), ec);
    if (!ec) s->Acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) s->Acceptor.bind(ep, ec);
    if (!ec) s->Acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = "cannot listen on " + options.Address + ":" + std::to_string(options.Port) + ": " + ec.message();
        return false;
    }
    s->Port = s->Acceptor.local_endpoint().port();
    // Each client is a descriptor: make room for the limit, and the station's own files.
    rlimit files;
    rlim_t want = static_cast<rlim_t>(options.MaxClients) + 256;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < want) {
        files.rlim_cur = files.rlim_max == RLIM_INFINITY || files.rlim_max >= want ? want : files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    TheServer = s.release();
    StreamTableClear();
    Accept();
    OnTick();
    TheServer->Thread = std::thread([] { TheServer->Io.run(); });
    return true;
}

void ServerStop() {
    Server* s = TheServer;
    if (!s) return;
    asio::post(s->Io, [s] {
        boost::system::error_code ec;
        s->Acceptor.close(ec);
        s->Tick.cancel();
        s->AcceptPause.cancel();
        std::vector<std::shared_ptr<Connection>> all;
        for (auto& kv : s->Connections) all.push_back(kv.second);
        for (auto& c : all) c->Finish("station stopping");
        s->Connections.clear();
        s->Io.stop();
    });
    s->Thread.join();
    TheServer = nullptr;
    delete s;
}

void ServerDrain(int milliseconds) {
    Server* s = TheServer;
    if (!s || !RingIsOpen()) return;
    uint64_t target = RingNextSequence();
    auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (s->CaughtUpTo.load() < target && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool ServerRunning() { return TheServer != nullptr; }
int ServerPort() { return TheServer ? TheServer->Port : 0; }
