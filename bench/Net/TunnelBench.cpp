// A 1 MiB request and its 1 MiB reply through the SOAP tunnel (NetProxy: envelope, base64 both ways, HTTP
// over a kept-alive loopback connection, the reply swapped into the Request) to a canned-response HTTP
// responder on 127.0.0.1, against libcurl posting the same envelope to the same responder and collecting its
// response, in the same run. The shared main prints the ratios.
//
// The curl reference neither encodes nor parses: it posts a finished envelope and keeps the response's bytes.
// The tunnel's format is a SOAP 1.2 call made by gSOAP's generated binding, in keep-alive buffered mode (the
// envelope is measured for its Content-Length in a first pass, then written), with the message as base64 text
// in the body and the reply read out of the response envelope's base64 text. BM_GsoapQXRequest1MiB is that
// call alone: the generated binding, the same mode, the same prepared wire form, one copy of the result's
// bytes. The tunnel against it is what our own code adds (the Request's writing and reading, the proxy
// lookup); it against curl is what the format costs.
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Net/Client/NetProxy.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/ByteCopy.h"
#include "Net/Wire/Request.h"
#include "WSNetWSNetSoap12Proxy.h"

namespace {

constexpr size_t kTunnelPayload = 1u << 20;

std::string tunnelBase64(const unsigned char* data, size_t size) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t n = uint32_t(data[i]) << 16 | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0) |
                           (i + 2 < size ? data[i + 2] : 0);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += i + 1 < size ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < size ? alphabet[n & 63] : '=';
    }
    return out;
}

std::string tunnelWire(bool replyExpected) {
    Request r("Status", "hello");
    r << std::string(kTunnelPayload, 'x');
    r.makeHeaderFinal(replyExpected);
    ByteCopy bytes;
    r.rawData(bytes);
    return tunnelBase64(bytes.data(), bytes.size());
}

std::string tunnelEnvelope(const std::string& element, const std::string& child, const std::string& base64) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:ns1=\"http://www.orrindal.net/ws/WSNetSoap\" xmlns:Orrindal=\"http://www.orrindal.net/ws\" "
           "xmlns:ns2=\"http://www.orrindal.net/ws/WSNetSoap12\"><SOAP-ENV:Body><Orrindal:" +
           element + "><Orrindal:" + child + ">" + base64 + "</Orrindal:" + child + "></Orrindal:" + element +
           "></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

// Answers every POST on every connection with the same response, keeping connections open.
class CannedResponder {
public:
    explicit CannedResponder(std::string body) {
        m_response =
            "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listener, 16);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~CannedResponder() {
        shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        close(m_listener);
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            for (int fd : m_connections)
                shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_servers)
            t.join();
    }

    std::string uri() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/ws/"; }

private:
    void acceptLoop() {
        for (;;) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::lock_guard<std::mutex> hold(m_mutex);
            m_connections.push_back(fd);
            m_servers.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string in;
        std::vector<char> chunk(256 * 1024);
        for (;;) {
            size_t headerEnd;
            while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = read(fd, chunk.data(), chunk.size());
                if (n <= 0)
                    return finish(fd);
                in.append(chunk.data(), static_cast<size_t>(n));
            }
            size_t length = 0;
            std::string header = in.substr(0, headerEnd);
            for (char& c : header)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            if (const size_t at = header.find("content-length:"); at != std::string::npos)
                length = std::stoul(header.substr(at + 15));
            const size_t total = headerEnd + 4 + length;
            while (in.size() < total) {
                const ssize_t n = read(fd, chunk.data(), chunk.size());
                if (n <= 0)
                    return finish(fd);
                in.append(chunk.data(), static_cast<size_t>(n));
            }
            in.erase(0, total);
            for (size_t done = 0; done < m_response.size();) {
                const ssize_t n = write(fd, m_response.data() + done, m_response.size() - done);
                if (n <= 0)
                    return finish(fd);
                done += static_cast<size_t>(n);
            }
        }
    }

    void finish(int fd) { close(fd); }

    std::string m_response;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_servers;
};

CannedResponder& tunnelResponder() {
    static CannedResponder responder(
        tunnelEnvelope("QXRequestResponse", "QXRequestResult", tunnelWire(false)));
    return responder;
}

void BM_TunnelRoundTrip1MiB(benchmark::State& state) {
    NetApp::sm_ProxyConfig.useSystemSettings = false;
    NetApp::sm_ProxyConfig.manual = false;
    NetApp::sm_sendProxyURI = tunnelResponder().uri().c_str();
    NetProxy::cleanup();
    const std::string payload(kTunnelPayload, 'x');
    for (auto _ : state) {
        Request r("Status", "hello");
        r.throughTunnel(true);
        r << payload;
        r.invoke(true, true);
        std::string answer;
        r >> answer;
        if (answer.size() != kTunnelPayload)
            state.SkipWithError("wrong reply");
        benchmark::DoNotOptimize(answer.data());
    }
    NetProxy::cleanup();
}

size_t tunnelCurlCollect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_CurlPostEnvelope1MiB(benchmark::State& state) {
    const std::string envelope = tunnelEnvelope("QXRequest", "input", tunnelWire(true));
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(
        headers,
        "Content-Type: application/soap+xml; charset=utf-8; action=\"http://www.orrindal.net/ws/QXRequest\"");
    headers = curl_slist_append(headers, "Expect:");
    std::string response;
    const std::string uri = tunnelResponder().uri();
    curl_easy_setopt(curl, CURLOPT_URL, uri.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &tunnelCurlCollect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    for (auto _ : state) {
        response.clear();
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("curl failed");
        benchmark::DoNotOptimize(response.data());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

// The tunnel's SOAP call with nothing of ours around it: the message's wire form is prepared once, as the
// tunnel's Request holds it, and handed to the binding without a copy; the result's bytes are copied once, as
// the tunnel copies them into the reply.
void BM_GsoapQXRequest1MiB(benchmark::State& state) {
    const std::string wire = [] {
        Request r("Status", "hello");
        r << std::string(kTunnelPayload, 'x');
        r.makeHeaderFinal(true);
        ByteCopy bytes;
        r.rawData(bytes);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }();
    const std::string uri = tunnelResponder().uri();
    WSNetSoap12Proxy binding(SOAP_IO_KEEPALIVE | SOAP_IO_BUFFER);
    soap_set_namespaces(&binding, namespaces);
    binding.soap_endpoint = uri.c_str();
    binding.recv_maxlength = 4u << 20;
    std::string reply;
    for (auto _ : state) {
        xsd__base64Binary input;
        input.soap_default(&binding);
        input.__ptr = reinterpret_cast<unsigned char*>(const_cast<char*>(wire.data()));
        input.__size = static_cast<int>(wire.size());
        _Orrindal__QXRequest call;
        call.soap_default(&binding);
        call.input = &input;
        _Orrindal__QXRequestResponse response;
        response.soap_default(&binding);
        if (binding.QXRequest(&call, response) != SOAP_OK || !response.QXRequestResult) {
            state.SkipWithError("gSOAP call failed");
            break;
        }
        reply.assign(reinterpret_cast<const char*>(response.QXRequestResult->__ptr),
                     static_cast<size_t>(response.QXRequestResult->__size));
        binding.destroy();
        benchmark::DoNotOptimize(reply.data());
    }
    binding.destroy();
}

} // namespace

BENCHMARK(BM_TunnelRoundTrip1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlPostEnvelope1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsoapQXRequest1MiB)->Unit(benchmark::kMillisecond);
const benchratio::Pair tunnelPair("BM_TunnelRoundTrip1MiB", "BM_CurlPostEnvelope1MiB");
const benchratio::Pair tunnelOwnPair("BM_TunnelRoundTrip1MiB", "BM_GsoapQXRequest1MiB");
const benchratio::Pair tunnelFormatPair("BM_GsoapQXRequest1MiB", "BM_CurlPostEnvelope1MiB");
