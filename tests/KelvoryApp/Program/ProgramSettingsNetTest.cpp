// The network settings of the program, each shown by what a server or a proxy of the test sees of the started
// program: the HTTP store's requests (their user agent, whether the certificate was taken, whether a large
// asset was kept), the content-delivery host the downloads go to, and the tunnel's requests going through
// tinyproxy or straight to the web service.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "KelvoryApp/Program/ProgramSettingsRows.h"
#include "Net/Client/SoapTunnelTestSupport.h"
#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "TestSupport/BuildTree.h"
#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace programsettingsnettest {

using programsettingstest::ranNormally;
using programsettingstest::row;
using programsettingstest::runRows;
using programsettingstest::SettingsRow;
using programsettingstest::SettingsRun;
using soaptunneltest::ServiceProcess;

class ProgramSettingsNet : public programsettingstest::SettingsTest {};

// The test's web server (tests/data/Res/http_store_server.py) over http or https, serving the sample course's
// pack files below "/tree" in the HTTP store's request form; each request's path and user agent are kept.
class WebServer {
public:
    explicit WebServer(bool tls = false, const std::string& cert = "", const std::string& key = "")
        : m_process(arguments(tls, cert, key)) {
        const std::string port = m_process.line("PORT ");
        EXPECT_FALSE(port.empty()) << m_process.allOutput();
        m_port = port.empty() ? "0" : port;
    }
    // The address of the packs on this server.
    std::string tree() const {
        return (m_tls ? "https" : "http") + std::string("://127.0.0.1:") + m_port + "/tree";
    }
    const std::string& port() const { return m_port; }
    // The requests so far, one JSON object a line.
    std::string requests() {
        m_process.count("REQUEST ");
        return m_process.allOutput();
    }
    size_t count() { return m_process.count("REQUEST "); }

private:
    std::vector<std::string> arguments(bool tls, const std::string& cert, const std::string& key) {
        m_tls = tls;
        std::vector<std::string> args{"/usr/bin/python3", testsupport::dataPath("Res/http_store_server.py"),
                                      "--root", testsupport::builtCourse("sample") + "/packs"};
        if (tls) {
            const auto& c = soaptunneltest::TestCertificates::get();
            args.insert(args.end(),
                        {"--tls", cert.empty() ? c.serverCert : cert, key.empty() ? c.serverKey : key});
        }
        return args;
    }

    bool m_tls = false;
    ServiceProcess m_process;
    std::string m_port;
};

// A certificate for `host` signed by the test's authority (TestCertificates' "ca"), made with openssl: its
// certificate and key files.
std::pair<std::string, std::string> certificateFor(const std::string& host, const std::string& folder) {
    const auto& c = soaptunneltest::TestCertificates::get();
    const std::string key = folder + "/" + host + ".key";
    const std::string csr = folder + "/" + host + ".csr";
    const std::string cert = folder + "/" + host + ".pem";
    const std::string ext = folder + "/" + host + ".ext";
    std::ofstream(ext) << "subjectAltName=DNS:" << host << "\n";
    testsupport::runProgram({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                             "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + host});
    testsupport::runProgram({"openssl", "x509", "-req", "-in", csr, "-CA", c.caFile, "-CAkey",
                             c.dir + "/ca.key", "-CAcreateserial", "-out", cert, "-days", "2", "-extfile",
                             ext});
    return {cert, key};
}

// "QX.Ini" of a row whose scenes come from the sample course's pack files, fetched by an HTTP store at `url`;
// the course server is the name server (downloads go to the remote stores only while the program is online)
// and serves what is not in a pack.
std::string packsOverHttp(const std::string& url, const std::string& coursePort,
                          const std::string& appConfig) {
    return "LoginScene = Main.OrrindalLogin\nUsePackFiles = true\n" + appConfig +
           "[UserConfig]\nDefaultDomain = sample\n[Download]\nassetSearchPath = samples localStore packStore "
           "web "
           "course\n[web]\ntype = http\nurl = " +
           url + "\n[course]\ntype = net\nserverEP = 127.0.0.1:" + coursePort + "\n";
}

// The log-in scene came from the course and was shown.
void loginShown(const SettingsRun& run) {
    ranNormally(run);
    EXPECT_TRUE(run.has("^--IRuntime::SubmitScene 'OrrindalLogin'")) << run.log;
}

// Start-up stopped: the pack files could not be had.
void startUpStopped(const SettingsRun& run) {
    EXPECT_FALSE(run.endedNormally());
    EXPECT_FALSE(run.has("First frame"));
    EXPECT_TRUE(run.has("Could not initialize pack downloads")) << run.log;
}

// The HTTP store's settings, the pack-file settings and the content-delivery settings, each shown by the
// requests a web server of the test receives from the program (one server a row).
TEST_F(ProgramSettingsNet, HttpStoreAndPackFileSettingsShowInTheRequestsOfTheDownloads) {
    testsupport::ScopedTempDir dir;
    testsupport::CourseServerProcess server(testsupport::builtCourse("sample"), dir / "state.sqlite");
    ASSERT_TRUE(server.running()) << server.log();
    const std::string coursePort = std::to_string(server.port());
    const auto& certificates = soaptunneltest::TestCertificates::get();
    const std::string ca = "HttpCAFile = " + certificates.caFile + "\n";
    auto agent = std::make_shared<WebServer>();
    auto plain = std::make_shared<WebServer>();
    auto small = std::make_shared<WebServer>();
    auto trusted = std::make_shared<WebServer>(true);
    auto untrusted = std::make_shared<WebServer>(true);
    auto loose = std::make_shared<WebServer>();
    auto version = std::make_shared<WebServer>();
    auto stale = std::make_shared<WebServer>();
    auto cdn = std::make_shared<WebServer>(true);
    const auto [suffixCert, suffixKey] = certificateFor("cdn-127.localhost", dir.path());
    auto suffix = std::make_shared<WebServer>(true, suffixCert, suffixKey);
    const auto paths = [](WebServer& web, const std::string& start) {
        return web.requests().find("\"path\": \"" + start) != std::string::npos;
    };
    std::vector<SettingsRow> rows = {
        row("HttpUserAgent",
            packsOverHttp(agent->tree(), coursePort, "HttpUserAgent = Orrindal settings test/7\n"),
            [agent](const SettingsRun& run) {
                loginShown(run);
                const std::string seen = agent->requests();
                EXPECT_NE(seen.find("\"agent\": \"Orrindal settings test/7\""), std::string::npos) << seen;
                EXPECT_EQ(seen.find("Orrindal (Linux)"), std::string::npos) << seen;
            }),
        // The defaults: the built-in user agent, no limit a pack reaches, the packs of version 1.
        row("HttpUserAgent, HttpMaxBytes, PackFileVersion, UsePackFiles: the defaults",
            packsOverHttp(plain->tree(), coursePort, ""),
            [plain, paths](const SettingsRun& run) {
                loginShown(run);
                EXPECT_NE(plain->requests().find("\"agent\": \"Orrindal (Linux)\""), std::string::npos)
                    << plain->requests();
                EXPECT_TRUE(paths(*plain, "/tree/1/")) << plain->requests();
            }),
        // The manifest is larger than 64 bytes: asked for and refused.
        row("HttpMaxBytes = 64", packsOverHttp(small->tree(), coursePort, "HttpMaxBytes = 64\n"),
            [small](const SettingsRun& run) {
                startUpStopped(run);
                EXPECT_GE(small->count(), 1u) << run.log;
            }),
        // https with the test's own authority: taken with it named, refused against another one.
        row("HttpCAFile = the server's authority", packsOverHttp(trusted->tree(), coursePort, ca),
            [trusted](const SettingsRun& run) {
                loginShown(run);
                EXPECT_GE(trusted->count(), 1u) << run.log;
            }),
        row("HttpCAFile = another authority",
            packsOverHttp(untrusted->tree(), coursePort, "HttpCAFile = " + certificates.otherCaFile + "\n"),
            [untrusted](const SettingsRun& run) {
                startUpStopped(run);
                EXPECT_EQ(untrusted->count(), 0u) << untrusted->requests();
            }),
        // Without pack files the HTTP store is never asked: the course's loose store serves the scene.
        row("UsePackFiles = false", packsOverHttp(loose->tree(), coursePort, "UsePackFiles = false\n"),
            [loose](const SettingsRun& run) {
                loginShown(run);
                EXPECT_TRUE(run.has("Pack files are not in use")) << run.log;
                EXPECT_EQ(loose->count(), 0u) << loose->requests();
            }),
        // Another pack-file version: the server knows no manifest of it, and nothing is downloaded.
        row("PackFileVersion = 9", packsOverHttp(version->tree(), coursePort, "PackFileVersion = 9\n"),
            [version](const SettingsRun& run) {
                startUpStopped(run);
                EXPECT_EQ(version->count(), 0u) << version->requests();
            }),
        // Without asking the server for the newest manifest a first start has none: nothing is downloaded.
        row("FetchLatestManifest = false",
            packsOverHttp(stale->tree(), coursePort, "FetchLatestManifest = false\n"),
            [stale](const SettingsRun& run) {
                startUpStopped(run);
                EXPECT_EQ(stale->count(), 0u) << stale->requests();
            }),
        // On the content-delivery network every HTTP store downloads from https://<CDNDomain>/packStore/...,
        // whatever its own address; without a CDNDomain the host is "cdn-" + the name server's first label
        // ("127") + CDNDomainSuffix (curl takes every name under "localhost" for this machine).
        row("UseCDN, CDNDomain",
            packsOverHttp(plain->tree(), coursePort,
                          ca + "UseCDN = true\nCDNDomain = 127.0.0.1:" + cdn->port() + "\n"),
            [cdn, paths](const SettingsRun& run) {
                EXPECT_TRUE(run.has("CDN Domain         : 127.0.0.1:")) << run.log;
                EXPECT_TRUE(paths(*cdn, "/packStore/1/")) << cdn->requests();
            }),
        row("UseCDN, CDNDomainSuffix",
            packsOverHttp(plain->tree(), coursePort,
                          ca + "UseCDN = true\nCDNDomainSuffix = .localhost:" + suffix->port() + "\n"),
            [suffix, paths](const SettingsRun& run) {
                EXPECT_TRUE(run.has("CDN Domain         : cdn-127.localhost:")) << run.log;
                EXPECT_TRUE(paths(*suffix, "/packStore/1/")) << suffix->requests();
            }),
    };
    for (SettingsRow& r : rows) {
        r.online = true;
        r.nameServerPort = server.port();
        r.normalEnd = r.name.find("HttpMaxBytes = 64") == std::string::npos &&
                      r.name.find("another authority") == std::string::npos &&
                      r.name.find("PackFileVersion = 9") == std::string::npos &&
                      r.name.find("FetchLatestManifest") == std::string::npos &&
                      r.name.find("UseCDN") == std::string::npos;
    }
    runRows(rows);
}

// "QX.Ini" of an online row that sends through the tunnel: the domain makes start-up ask the server for its
// items, the first request that goes out.
std::string tunnelled(const std::string& appConfig, const std::string& proxy = "") {
    return appConfig + (proxy.empty() ? "" : "[Proxy]\n" + proxy) + "[UserConfig]\nDefaultDomain = sample\n";
}

// The requests the stand-in web service received on `path` (its lines, one JSON object each).
std::vector<std::string> requestsOn(soaptunneltest::SoapService& service, const std::string& path) {
    std::vector<std::string> found;
    const size_t n = service.requests();
    for (size_t i = 0; i < n; ++i) {
        const std::string facts = service.request(i);
        if (facts.find("\"path\": \"" + path + "\"") != std::string::npos)
            found.push_back(facts);
    }
    return found;
}

// An online row (the name server's port closed) whose requests to the server go through the tunnel or not.
// A row that expects its requests at the stand-in ends once the service's answer (a fault) is logged.
SettingsRow tunnelRow(std::string name, std::string userIni, std::function<void(const SettingsRun&)> check,
                      bool answered = true) {
    SettingsRow r = row(std::move(name), std::move(userIni), std::move(check));
    r.online = true;
    if (answered)
        r.stopAfter = "The service is resting";
    return r;
}

// The tunnel's settings: the web service's address, whether requests go through it, and the HTTP proxy it
// goes through (manual, the system's from the environment, none). tinyproxy asks for a user and password and
// names itself in "Via"; each row sends to a path of its own on one stand-in web service.
TEST_F(ProgramSettingsNet, ProxySettingsLeadTheTunnelThroughTinyproxyOrPastIt) {
    auto service = std::make_shared<soaptunneltest::SoapService>("fault12");
    auto proxy = std::make_shared<soaptunneltest::TinyProxy>("ada", "proxy-pass-77");
    ASSERT_GT(service->port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(service->port());
    const std::string proxyPort = std::to_string(proxy->port());
    const std::string manual =
        "UseManualSettings = true\nProxyProtocol = http\nProxyHost = 127.0.0.1\nProxyPort = " + proxyPort +
        "\nProxyUsername = ada\n";
    const auto through = [service](const std::string& path, bool viaProxy) {
        return [service, path, viaProxy](const SettingsRun& run) {
            const std::vector<std::string> seen = requestsOn(*service, path);
            ASSERT_FALSE(seen.empty()) << run.log;
            for (const std::string& facts : seen)
                EXPECT_EQ(facts.find("tinyproxy") != std::string::npos, viaProxy) << facts;
        };
    };
    const auto none = [service](const std::string& path) {
        return [service, path](const SettingsRun& run) {
            ranNormally(run);
            EXPECT_TRUE(requestsOn(*service, path).empty()) << run.log;
        };
    };
    std::vector<SettingsRow> rows = {
        // The manual proxy with the password given in the clear: used, warned about, never logged.
        tunnelRow("UseSendProxy = always, SendProxyURI, Proxy manual settings",
                  tunnelled("UseSendProxy = always\nSendProxyURI = " + base + "/ws/manual/\n",
                            manual + "ProxyPassword = proxy-pass-77\n"),
                  [through](const SettingsRun& run) {
                      through("/ws/manual/", true)(run);
                      const std::string warning =
                          "The key ProxyPassword of section Proxy is stored in the clear";
                      EXPECT_TRUE(run.has(warning)) << run.log;
                      EXPECT_EQ(run.log.find("proxy-pass-77"), std::string::npos);
                      EXPECT_EQ(run.mainLog().find("proxy-pass-77"), std::string::npos);
                      EXPECT_TRUE(run.has("Proxy              : http://127.0.0.1:")) << run.log;
                  }),
        // tinyproxy refuses a wrong password: nothing reaches the service.
        tunnelRow("ProxyPassword wrong",
                  tunnelled("UseSendProxy = always\nSendProxyURI = " + base + "/ws/wrong/\n",
                            manual + "ProxyPassword = not-the-one\n"),
                  none("/ws/wrong/"), false),
        // The system's proxy (the environment's http_proxy) unless the system's settings are off.
        [&] {
            SettingsRow r =
                tunnelRow("UseSystemSettings: the environment's proxy",
                          tunnelled("UseSendProxy = always\nSendProxyURI = " + base + "/ws/system/\n"),
                          through("/ws/system/", true));
            r.environment = {"http_proxy=http://ada:proxy-pass-77@127.0.0.1:" + proxyPort};
            return r;
        }(),
        [&] {
            SettingsRow r =
                tunnelRow("UseSystemSettings = false",
                          tunnelled("UseSendProxy = always\nSendProxyURI = " + base + "/ws/direct/\n",
                                    "UseSystemSettings = false\n"),
                          through("/ws/direct/", false));
            r.environment = {"http_proxy=http://ada:proxy-pass-77@127.0.0.1:" + proxyPort};
            return r;
        }(),
        // The tunnel's address from "Proxy" when "AppConfig" names none.
        tunnelRow("Proxy SendProxyURI",
                  tunnelled("UseSendProxy = always\n", "SendProxyURI = " + base + "/ws/proxysection/\n"),
                  through("/ws/proxysection/", false)),
        // Off by default; off for requests when HTTP is for downloads only.
        tunnelRow("UseSendProxy: never by default", tunnelled("SendProxyURI = " + base + "/ws/never/\n"),
                  none("/ws/never/"), false),
        tunnelRow("UseHTTPForDownloadOnly = true",
                  tunnelled("UseSendProxy = always\nUseHTTPForDownloadOnly = true\nSendProxyURI = " + base +
                            "/ws/downloadonly/\n"),
                  none("/ws/downloadonly/"), false),
    };
    // Without a tunnel address of its own the tunnel goes to https://<WebServiceHost>/ws/, checked against
    // the authorities of TunnelCAFile.
    const auto& certificates = soaptunneltest::TestCertificates::get();
    auto trusted = std::make_shared<soaptunneltest::SoapService>("fault12", "", certificates.serverCert,
                                                                 certificates.serverKey);
    auto untrusted = std::make_shared<soaptunneltest::SoapService>("fault12", "", certificates.serverCert,
                                                                   certificates.serverKey);
    const auto host = [](soaptunneltest::SoapService& s) { return "127.0.0.1:" + std::to_string(s.port()); };
    rows.push_back(tunnelRow("WebServiceHost, TunnelCAFile = the service's authority",
                             tunnelled("UseSendProxy = always\nWebServiceHost = " + host(*trusted) +
                                       "\nTunnelCAFile = " + certificates.caFile + "\n"),
                             [trusted](const SettingsRun& run) {
                                 EXPECT_FALSE(requestsOn(*trusted, "/ws/").empty()) << run.log;
                             }));
    SettingsRow other = tunnelRow("TunnelCAFile = another authority",
                                  tunnelled("UseSendProxy = always\nWebServiceHost = " + host(*untrusted) +
                                            "\nTunnelCAFile = " + certificates.otherCaFile + "\n"),
                                  [untrusted](const SettingsRun& run) {
                                      // The handshake fails: the service never reads a request.
                                      EXPECT_TRUE(run.has("certificate verify failed")) << run.log;
                                      EXPECT_EQ(untrusted->requests(), 0u) << run.log;
                                  });
    other.stopAfter = "certificate verify failed";
    rows.push_back(other);
    runRows(rows);
    EXPECT_NE(proxy->log().find("/ws/manual/"), std::string::npos) << proxy->log();
}

// The first IPv4 address of this machine that is not a loopback one; empty when it has none.
std::string nonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "";
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) ||
            !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text))
            found = text;
    }
    freeifaddrs(list);
    return found;
}

// "addLogNet" through the request listener sends the log's lines to a collector on this machine's own
// non-loopback address only when "LogCollectors" lists it (loopback collectors are always taken).
void addLogCollectorRows(std::vector<SettingsRow>& rows) {
    const std::string address = nonLoopbackAddress();
    if (address.empty()) {
        std::printf(
            "This machine has no IPv4 address besides loopback: the LogCollectors rows are left out\n");
        return;
    }
    const auto collector = [&address] {
        return std::make_shared<ServiceProcess>(std::vector<std::string>{
            "/usr/bin/python3", testsupport::dataPath("Net/log_collector.py"), "3", address, "120"});
    };
    for (const bool listed : {true, false}) {
        auto lines = collector();
        const std::string port = lines->line("PORT ");
        ASSERT_FALSE(port.empty()) << lines->allOutput();
        SettingsRow r;
        r.name =
            listed ? "LogCollectors = this machine's address" : "LogCollectors: loopback only by default";
        r.userIni = listed ? "LogCollectors = " + address + "\n" : "";
        r.online = true;
        r.frames = -1;
        auto received = std::make_shared<bool>(false);
        r.whileRunning = [lines, received, address, port, listed](SettingsRun& run) {
            Request add("AppControl", "addLogNet");
            add << Endpoint(address.c_str(), static_cast<uint16_t>(std::stoi(port))) << 255;
            EXPECT_TRUE(programsettingstest::sendOneWay(run.listenPort, add));
            // Each request logs a line: a few more after the collector was added.
            for (int i = 0; i < 3; ++i) {
                Request level("AppControl", "maxLvl");
                level << 8;
                programsettingstest::sendOneWay(run.listenPort, level);
            }
            *received = !lines->line("MSG ", 0, std::chrono::seconds(listed ? 30 : 3)).empty();
        };
        r.check = [lines, received, listed](const SettingsRun& run) {
            EXPECT_TRUE(run.has("First frame")) << run.log;
            EXPECT_EQ(*received, listed) << lines->allOutput() << run.log;
            if (listed) {
                EXPECT_NE(lines->allOutput().find("MSG NetLog logMsg"), std::string::npos)
                    << lines->allOutput();
            }
        };
        rows.push_back(r);
    }
}

// The store sections a configuration names: the stores of a further search path, the publishing store and the
// sandbox are made where their sections say (a partition store's parts, a tee's two stores, an archive's
// files), and the local stores are purged when they came from another name server than the current one.
TEST_F(ProgramSettingsNet, StoreSectionsMakeTheStoresTheyName) {
    const std::string stores =
        "[Download]\nassetSearchPath = samples localStore\npublishingStore = pub\nsandbox = sand\n"
        "searchPaths = extra\nextra = parts tee1 arch\n"
        "[parts]\ntype = partition\nhashCount = 3\nlocalStoreType = fs\nlocalStorePath = @DIR@/part\n"
        "[tee1]\ntype = tee\nprimary = p1\nsecondary = p2\n[p1]\ntype = fs\npath = @DIR@/p1\n"
        "[p2]\ntype = fs\npath = @DIR@/p2\n[pub]\ntype = fs\npath = @DIR@/pub\n"
        "[sand]\ntype = volume\nPath = @DIR@/sand\n[arch]\ntype = autoArchive\npath = @DIR@/arch\n";
    const auto exists = [](const SettingsRun& run, const std::string& name) {
        return std::filesystem::exists(run.dir + "/" + name);
    };
    const std::regex written(R"(LastSource\s*=\s*ns\.orrindal\.local)");
    runRows({
        row("searchPaths, publishingStore, sandbox, hashCount, primary, secondary", stores,
            [exists, written](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_TRUE(run.has("Adding search path extra = parts tee1 arch")) << run.log;
                for (const char* made : {"part_P#0", "part_P#1", "part_P#2", "p1", "p2", "pub",
                                         "sand/vindex.bin", "arch.qxc", "arch.qxi"})
                    EXPECT_TRUE(exists(run, made)) << made;
                EXPECT_FALSE(exists(run, "part_P#3")) << "three parts, not the default four";
                // Where the local stores came from is written for the next start.
                EXPECT_TRUE(run.has("AssetStore:: Local stores are preserved.")) << run.log;
                EXPECT_TRUE(std::regex_search(testsupport::readFile(run.home.userIni()), written));
            }),
        row("localStore LastSource: another name server's stores are purged",
            "[AppConfig]\nLastNSHost = ns.orrindal.local\n[localStore]\nLastSource = old.example\n"
            "[Download]\nassetSearchPath = samples localStore\n",
            [written](const SettingsRun& run) {
                ranNormally(run);
                // The cache is purged, the program's own samples (a file-system store) are not.
                EXPECT_TRUE(std::filesystem::exists(testsupport::buildTree() + "/bin/samples/QX"));
                EXPECT_TRUE(run.has("AssetStore:: Local stores were purged.")) << run.log;
                EXPECT_TRUE(std::regex_search(testsupport::readFile(run.home.userIni()), written));
            }),
    });
}

// The number after "Usable      :" in the interface scan the log shows; -1 when it is not there.
int usableInterfaces(const std::string& log) {
    std::smatch found;
    return std::regex_search(log, found, std::regex(R"(Usable\s*:\s*([0-9]+))")) ? std::stoi(found[1]) : -1;
}

// The threads of a running process (its /proc status); -1 when it cannot be read.
int threadsOf(pid_t pid) {
    std::smatch found;
    const std::string status = testsupport::readFile("/proc/" + std::to_string(pid) + "/status");
    return std::regex_search(status, found, std::regex(R"(Threads:\s*([0-9]+))")) ? std::stoi(found[1]) : -1;
}

// The connection settings, online with a name server that does not answer: "AllowNSShutdown" takes loopback
// out of the usable interfaces and lets the failed name server ask for the network's shutdown (a warning);
// "MaxThreads" makes the connections' thread policy a pool of that many threads, started at once; and the log
// collectors (rows above), online as well.
TEST_F(ProgramSettingsNet, ConnectionSettingsShowInTheInterfacesThreadsAndLogCollectors) {
    auto usable = std::make_shared<std::vector<int>>(2, -1);
    auto threads = std::make_shared<std::vector<int>>(2, -1);
    std::vector<SettingsRow> rows;
    const char* names[] = {"AllowNSShutdown, MaxThreads: the defaults", "AllowNSShutdown = true",
                           "MaxThreads = 64"};
    const char* settings[] = {"", "AllowNSShutdown = true\n", "MaxThreads = 64\n"};
    for (int i = 0; i < 3; ++i) {
        SettingsRow r = row(names[i], settings[i],
                            [](const SettingsRun& run) { EXPECT_TRUE(run.has("First frame")) << run.log; });
        r.online = true;
        r.frames = -1;
        r.whileRunning = [threads, i](SettingsRun& run) {
            if (i != 1)
                (*threads)[i == 0 ? 0 : 1] = threadsOf(run.pid);
        };
        if (i < 2)
            r.check = [usable, i](const SettingsRun& run) {
                EXPECT_TRUE(run.has("First frame")) << run.log;
                (*usable)[i] = usableInterfaces(run.log);
                EXPECT_EQ(run.has("Unable to connect to the Name Server"), i == 1) << run.log;
            };
        rows.push_back(r);
    }
    // A peer group's network mask that is no prefix length is reported by its key and the default kept.
    SettingsRow mask =
        row("LocalPeerGroupMask = 40",
            "AllowPeering = true\nUdpPort = " + std::to_string(programsettingstest::freeUdpPort()) +
                "\n[UserConfig]\nDefaultDomain = school\n[Network]\nLocalPeerGroupMask = 40\n",
            [](const SettingsRun& run) {
                EXPECT_TRUE(run.has("First frame")) << run.log;
                EXPECT_TRUE(run.has("Ignoring LocalPeerGroupMask 40: a prefix length is 0 to 32")) << run.log;
            });
    mask.online = true;
    mask.frames = -1;
    rows.push_back(mask);
    ASSERT_NO_FATAL_FAILURE(addLogCollectorRows(rows));
    runRows(rows);
    EXPECT_GE((*usable)[0], 1);
    EXPECT_EQ((*usable)[1], (*usable)[0] - 1) << "loopback no longer counts as usable";
    EXPECT_LT((*threads)[0], 64);
    EXPECT_GE((*threads)[1], 64);
}

// A value of a network setting that is out of range is reported by its section and key, and start-up goes on
// with the default.
TEST_F(ProgramSettingsNet, BadNetworkValuesAreReportedAndTheDefaultsKept) {
    const auto reported = [](const std::string& text) {
        return [text](const SettingsRun& run) {
            ranNormally(run);
            EXPECT_TRUE(run.has(text)) << run.log;
        };
    };
    runRows({
        row("NSPort = 70000", "[AppConfig]\nNSPort = 70000\n",
            reported("Setting [AppConfig] NSPort refused (not a port number); the default is kept")),
        row("ProxyPort = 70000",
            "[Proxy]\nUseManualSettings = true\nProxyHost = 127.0.0.1\nProxyPort = 70000\n",
            reported("Setting [Proxy] ProxyPort refused (not a port number); the default is kept")),
        row("HttpMaxBytes = -5",
            "[AppConfig]\nHttpMaxBytes = -5\n[Download]\nassetSearchPath = samples web\n[web]\ntype = http\n"
            "url = http://127.0.0.1:1/none\n",
            reported(
                "Setting [AppConfig] HttpMaxBytes refused (not a positive number of bytes); the default is "
                "kept")),
    });
}

} // namespace programsettingsnettest
