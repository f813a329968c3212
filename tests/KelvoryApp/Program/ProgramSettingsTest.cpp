// The program started headless with settings in its configuration, one row per setting (several runs at a
// time): each setting's effect seen from outside the process: files the program writes and where, the lines
// of its log and when they appear, the ports it opens, the answers of its request listener. A bad value of
// each setting start-up checks is reported on standard error with its section and key and start-up goes on
// to a normal end; a good value is taken without a report.
#include <algorithm>

#include "KelvoryApp/Program/ProgramSettingsRows.h"

namespace programsettingstest {

class ProgramSettings : public SettingsTest {};

// A row of a setting start-up checks: refused (reported, never with the value) or taken silently.
SettingsRow checkedRow(const std::string& section, const std::string& key, const std::string& value,
                       bool good) {
    SettingsRow row;
    row.name = key + " = " + value;
    row.userIni = "[" + section + "]\n" + key + " = " + value + "\n";
    row.check = [section, key, value, good](const SettingsRun& run) {
        ranNormally(run);
        EXPECT_EQ(run.has(refusal(section, key)), !good) << run.log;
        if (section == "Network")
            EXPECT_EQ(run.log.find(value), std::string::npos) << "a key never reaches the log";
    };
    return row;
}

// The public key the build's sample course was signed with, in hexadecimal.
std::string publisherKey() {
    return testsupport::courseSigningKey(testsupport::builtCourse("sample"));
}

TEST_F(ProgramSettings, EachCheckedSettingIsReadFromTheUserConfiguration) {
    const std::string groupKey(64, 'c');
    // The keys that only read files of older installations, in one start: two taken, two refused.
    SettingsRow legacyKeys;
    legacyKeys.name = "LoginCacheLegacyKey, SuperLogLegacyKey taken; ObjectCacheLegacyKey, "
                      "UserPasswordLegacyKey refused";
    const std::string goodKey(32, 'a'), shortKey(20, 'b');
    legacyKeys.userIni = "[Network]\nLoginCacheLegacyKey = " + goodKey + "\nSuperLogLegacyKey = " + goodKey +
                         "\nObjectCacheLegacyKey = " + shortKey + "\nUserPasswordLegacyKey = xyz\n";
    legacyKeys.check = [goodKey, shortKey](const SettingsRun& run) {
        ranNormally(run);
        EXPECT_FALSE(run.has(refusal("Network", "LoginCacheLegacyKey"))) << run.log;
        EXPECT_FALSE(run.has(refusal("Network", "SuperLogLegacyKey"))) << run.log;
        EXPECT_TRUE(run.has(refusal("Network", "ObjectCacheLegacyKey"))) << run.log;
        EXPECT_TRUE(run.has(refusal("Network", "UserPasswordLegacyKey"))) << run.log;
        EXPECT_EQ(run.log.find(goodKey), std::string::npos) << "a key never reaches the log";
        EXPECT_EQ(run.log.find(shortKey), std::string::npos) << "a key never reaches the log";
    };
    runRows({
        checkedRow("Network", "PeerGroupKey", groupKey, true),
        checkedRow("Network", "PeerGroupKey", groupKey.substr(2), false),
        checkedRow("Network", "NetSecurityPublicKey", "0123", false),
        // The sample course's publisher key (a P-256 public key) is taken; text that is no such key is not.
        checkedRow("Network", "ContentSigningKey", publisherKey(), true),
        checkedRow("Network", "ContentSigningKey", "0123", false),
        checkedRow("Network", "LoginCacheKey", std::string(40, 'd'), true),
        checkedRow("Network", "ObjectCacheKey", std::string(30, 'e'), false),
        checkedRow("Network", "UserPasswordBuiltInKey", "not-hexadecimal-at-all-0123456789", false),
        checkedRow("AppConfig", "AllowLegacyKeyNegotiation", "false", true),
        checkedRow("AppConfig", "AllowLegacyKeyNegotiation", "perhaps", false),
        checkedRow("AppConfig", "RequestServerCommands", "getConfig, getStatus", true),
        checkedRow("AppConfig", "RequestServerCommands", "getConfig;shutdown", false),
        checkedRow("AppConfig", "DownloadPublishHosts", "127.0.0.1", true),
        checkedRow("AppConfig", "DownloadPublishHosts", "127.0.0.1/64", false),
        checkedRow("AppConfig", "LogCollectors", "127.0.0.2", true),
        checkedRow("AppConfig", "LogCollectors", "no-such-host.invalid", false),
        legacyKeys,
    });
}

TEST_F(ProgramSettings, LoggingSettingsShowInTheLogFiles) {
    const std::time_t skew = 400 * 86400;
    const std::time_t started = std::time(nullptr);
    std::vector<SettingsRow> rows = {
        row("defaults: the main log in the log folder at debug level, nothing rotated", "",
            [](const SettingsRun& run) {
                ranNormally(run);
                const std::string log = run.mainLog();
                EXPECT_NE(log.find("DEBUG:"), std::string::npos);
                EXPECT_EQ(log.find("thread(0x"), std::string::npos);
                EXPECT_TRUE(filesStartingWith(run.state + "/logs", "").empty());
            }),
        row("DoLogging = false", "[AppConfig]\nDoLogging = false\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_FALSE(std::filesystem::exists(run.state + "/Orrindal.log"));
                // The remote log control's folder is there all the same, owner only.
                struct stat folder {};
                ASSERT_EQ(::stat((run.state + "/logs").c_str(), &folder), 0) << run.log;
                EXPECT_TRUE(S_ISDIR(folder.st_mode));
                EXPECT_EQ(folder.st_mode & 0777, 0700u);
            }),
        row("LogLevel = error", "[AppConfig]\nLogLevel = error\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                const std::string log = run.mainLog();
                EXPECT_EQ(log.find("DEBUG:"), std::string::npos);
                EXPECT_EQ(log.find("INFO:"), std::string::npos);
            }),
        row("LogThreadID = true", "[AppConfig]\nLogThreadID = true\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_NE(run.mainLog().find("thread(0x"), std::string::npos);
            }),
        row("LogRotationPeriod = 1", "[AppConfig]\nLogRotationPeriod = 1\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                // The run lasts two seconds of frames: the main log rotated into the log folder on the way.
                EXPECT_TRUE(std::filesystem::exists(run.state + "/logs/Orrindal.0.log"));
            }),
        row("serverTimeSkew = 400 days", "[AppConfig]\nserverTimeSkew = " + std::to_string(skew) + "\n",
            [&](const SettingsRun& run) {
                ranNormally(run);
                const std::string log = run.mainLog();
                const std::time_t now = std::time(nullptr);
                EXPECT_TRUE(log.find(logDate(started + skew)) != std::string::npos ||
                            log.find(logDate(now + skew)) != std::string::npos)
                    << log.substr(0, 2000);
            }),
    };
    // The main log rotates with the first line logged after a whole period: the rotation row runs for two
    // seconds of frames (a start-up may now take less than the period).
    for (SettingsRow& r : rows)
        if (r.name == "LogRotationPeriod = 1")
            r.frames = 120;
    // A tool's log file made through the request listener rotates with the period, in the log folder.
    SettingsRow toolLog;
    toolLog.name = "LogRotationPeriod = 1 rotates a tool's log file";
    toolLog.userIni = "LogRotationPeriod = 1\n";
    toolLog.online = true;
    toolLog.frames = -1;
    toolLog.whileRunning = [](SettingsRun& run) {
        Request add("AppControl", "addLogFile");
        add << std::string("extra.log") << 255;
        EXPECT_TRUE(sendOneWay(run.listenPort, add));
        const std::string folder = run.state + "/logs";
        for (int i = 0; i < 600 && filesStartingWith(folder, "extra.", "extra.log").empty(); ++i) {
            // Rotation is due after the period and happens with the next line logged: each request logs one.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Request level("AppControl", "maxLvl");
            level << 8;
            sendOneWay(run.listenPort, level);
        }
    };
    toolLog.check = [](const SettingsRun& run) {
        const std::string folder = run.state + "/logs";
        EXPECT_TRUE(std::filesystem::exists(folder + "/extra.log")) << run.log;
        EXPECT_FALSE(std::filesystem::exists(run.data + "/extra.log")) << "not in the working (data) folder";
        const std::vector<std::string> rotated = filesStartingWith(folder, "extra.", "extra.log");
        // One rotation a second while lines come: at least the one the hook waited for.
        EXPECT_FALSE(rotated.empty()) << run.log;
        for (const std::string& name : rotated) {
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(extra\.[0-9]{8}\.[0-9]+\.log)"))) << name;
            // Each rotation names the old file's new name at its end.
            EXPECT_NE(readFile(folder + "/" + name).find("Renaming"), std::string::npos) << name;
        }
        EXPECT_NE(readFile(folder + "/extra.log").find("Shutdown"), std::string::npos)
            << "the program's lines after the rotation";
    };
    rows.push_back(toolLog);
    runRows(rows);
}

TEST_F(ProgramSettings, FolderSettingsMoveTheProgramsFiles) {
    SettingsRow objects =
        row("CachedObject type = files", "[CachedObject]\ntype = files\n", [](const SettingsRun& run) {
            ranNormally(run);
            EXPECT_FALSE(std::filesystem::exists(run.data + "/cache/cachedobject.db"));
        });
    SettingsRow objectsDefault = row("CachedObject type: sqlite by default", "", [](const SettingsRun& run) {
        ranNormally(run);
        EXPECT_TRUE(std::filesystem::exists(run.data + "/cache/cachedobject.db"));
    });
    SettingsRow sub = row("AddSubDir = sub", "", [](const SettingsRun& run) {
        ranNormally(run);
        // A data folder of its own keeps the configuration and the logs too.
        EXPECT_TRUE(std::filesystem::exists(run.data + "/sub/Orrindal.log"));
        EXPECT_FALSE(std::filesystem::exists(run.state + "/Orrindal.log"));
    });
    sub.preferences = "AddSubDir = sub\n";
    SettingsRow cache = row("CacheDir = elsewhere", "", [](const SettingsRun& run) {
        ranNormally(run);
        // Only the caches move: the log stays in the log folder.
        EXPECT_TRUE(std::filesystem::is_directory(run.dir + "/elsewhere"));
        EXPECT_FALSE(std::filesystem::exists(run.dir + "/elsewhere/Orrindal.log"));
        EXPECT_TRUE(std::filesystem::exists(run.state + "/Orrindal.log"));
    });
    cache.preferences = "CacheDir = @DIR@/elsewhere\n";
    // Start-up stops on a log-in scene that cannot be found: the name shows which "QX.Ini" was read.
    SettingsRow data = row("DataDir = data: its QX.Ini is read", "", [](const SettingsRun& run) {
        EXPECT_TRUE(run.has("Download finished with error: Main.FromDataDir")) << run.log;
    });
    data.normalEnd = false;
    data.preferences = "DataDir = @DIR@/data\n";
    data.files = {{"data/QX.Ini", "[AppConfig]\nLoginScene = Main.FromDataDir\n"}};
    runRows({sub, cache, data, objects, objectsDefault});
}

TEST_F(ProgramSettings, DisplaySettingsShowInTheFramesAndScenes) {
    std::vector<SettingsRow> rows = {
        row("MaxDesktopWidth = 800, MaxDesktopHeight = 600",
            "[Graphics]\nMaxDesktopWidth = 800\nMaxDesktopHeight = 600\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                // The desktop's size at start-up, before a scene asks for its own.
                EXPECT_TRUE(run.has("Changing desktop size to 800x600")) << run.log;
                EXPECT_TRUE(run.has("render buffer w=800 h=600")) << run.log;
            }),
        row("InstallFonts: on by default", "",
            [](const SettingsRun& run) {
                ranNormally(run);
                // The built program has no fonts folder of its own: the log says so, and looks in none.
                EXPECT_TRUE(run.has("No program fonts to install: there is no folder")) << run.log;
                EXPECT_FALSE(run.has("Looking for fonts in")) << run.log;
            }),
        row("InstallFonts = false", "[AppConfig]\nInstallFonts = false\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_FALSE(run.has("Installing Local Fonts")) << run.log;
                EXPECT_FALSE(run.has("Looking for fonts in")) << run.log;
            }),
        row("RenderEngine = Nothing", "[Graphics]\nRenderEngine = Nothing\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_TRUE(run.has("Requested renderer 'Nothing' is not available")) << run.log;
            }),
        row("MaxFrameRate = 0 (refused: the frame timer's own rate)", "[Graphics]\nMaxFrameRate = 0\n",
            [](const SettingsRun& run) {
                ranNormally(run);
                EXPECT_TRUE(run.has("at most 60 a second")) << run.log;
            }),
    };
    // The log-in scene is the first one asked for: one that cannot be found stops start-up.
    SettingsRow login = row("LoginScene = Main.NoSuchScene", "[AppConfig]\nLoginScene = Main.NoSuchScene\n",
                            [](const SettingsRun& run) {
                                EXPECT_FALSE(run.endedNormally());
                                EXPECT_FALSE(run.has("First frame"));
                                EXPECT_TRUE(run.has("Download finished with error: Main.NoSuchScene"))
                                    << run.log;
                            });
    login.normalEnd = false;
    rows.push_back(login);
    // This platform has no service mode: start-up ends at once with error 1, without a window or a frame.
    SettingsRow service =
        row("RunAsService = true", "[AppConfig]\nRunAsService = true\n", [](const SettingsRun& run) {
            EXPECT_FALSE(run.endedNormally());
            EXPECT_FALSE(run.has("First frame"));
            EXPECT_TRUE(run.has("Error code 1 during startup")) << run.log;
        });
    service.normalEnd = false;
    rows.push_back(service);
    runRows(rows);
}

// The frame rate measured from the times the first frame's line and the first shutdown line appear, the
// two programs alone (nothing else loading the machine from this test).
TEST_F(ProgramSettings, MaxFrameRatePacesTheFrames) {
    constexpr int kFrames = 13; // twelve frame times after the first
    auto timed = std::make_shared<std::vector<double>>(2, -1.0);
    SettingsRow slow =
        row("MaxFrameRate = 2", "[Graphics]\nMaxFrameRate = 2\n", [timed](const SettingsRun& run) {
            ranNormally(run);
            EXPECT_TRUE(run.has("at most 2 a second")) << run.log;
            (*timed)[0] = secondsBetween(run.firstFrame, run.shutdown);
        });
    SettingsRow fast =
        row("MaxFrameRate = 60", "[Graphics]\nMaxFrameRate = 60\n", [timed](const SettingsRun& run) {
            ranNormally(run);
            EXPECT_TRUE(run.has("at most 60 a second")) << run.log;
            (*timed)[1] = secondsBetween(run.firstFrame, run.shutdown);
        });
    slow.frames = kFrames;
    fast.frames = kFrames;
    runRows({slow, fast});
    // Twelve half seconds, less the time the test may take to see the first frame's line (it reads the log as it
    // grows; on a loaded two-core machine a line was seen a third of a second late): at least 5.4 s. Sixty a
    // second is far quicker, even on a loaded machine.
    EXPECT_GE((*timed)[0], 5.4);
    EXPECT_GE((*timed)[1], 0.0);
    EXPECT_LT((*timed)[1], (*timed)[0] / 2);
}

// The request listener: open on the configured port only when the program goes online and may listen.
TEST_F(ProgramSettings, ListenerSettingsOpenOrKeepClosedTheRequestPort) {
    const struct {
        const char* name;
        const char* userIni;
        bool open;
        bool traced;
    } cases[] = {
        {"ListenPort", "", true, false},
        {"NetworkTrace = true", "NetworkTrace = true\n", true, true},
        {"AllowListeners = false", "AllowListeners = false\n", false, false},
        {"GoOnline = false", "GoOnline = false\n", false, false},
    };
    std::vector<SettingsRow> rows;
    for (const auto& c : cases) {
        SettingsRow r;
        r.name = c.name;
        r.userIni = c.userIni;
        r.online = true;
        r.frames = -1;
        auto accepted = std::make_shared<bool>(false);
        r.whileRunning = [accepted, open = c.open](SettingsRun& run) {
            *accepted = accepts(run.listenPort);
            if (open) {
                Request level("AppControl", "maxLvl");
                level << 8;
                EXPECT_TRUE(sendOneWay(run.listenPort, level));
            }
        };
        const bool needsConfiguration = std::string(c.name) == "AllowListeners = false";
        r.check = [accepted, open = c.open, traced = c.traced, needsConfiguration,
                   name = c.name](const SettingsRun& run) {
            EXPECT_TRUE(run.has("First frame")) << run.log;
            EXPECT_EQ(*accepted, open) << run.log;
            // A traced request is logged with its sender, interface and command.
            EXPECT_EQ(run.has("AppControl::maxLvl"), traced) << run.log;
            if (std::string(name) == "ListenPort") {
                EXPECT_TRUE(std::filesystem::exists(run.data + "/cache/project.db"))
                    << "the default project store";
            }
            // Online without a domain and without listeners to discover one, the installation is marked as
            // one that needs configuring.
            if (needsConfiguration) {
                EXPECT_TRUE(run.has("Could not auto discover domain")) << run.log;
                EXPECT_TRUE(std::regex_search(readFile(run.config + "/QX.Ini"),
                                              std::regex(R"(NeedsConfiguration\s*=\s*"?(true|1))")))
                    << readFile(run.config + "/QX.Ini");
            }
        };
        rows.push_back(r);
    }
    // Peer discovery's datagram port: open with peering allowed (and a domain), never in development mode.
    for (const bool development : {false, true}) {
        SettingsRow r;
        r.name = development ? "AllowPeering with DevelopmentMode" : "AllowPeering, UdpPort, DefaultDomain";
        const unsigned short udpPort = freeUdpPort();
        r.userIni = "AllowPeering = true\nUdpPort = " + std::to_string(udpPort) + "\n" +
                    (development ? "DevelopmentMode = true\n" : "") +
                    "[UserConfig]\nDefaultDomain = school\n";
        r.online = true;
        r.frames = -1;
        auto bound = std::make_shared<bool>(false);
        r.whileRunning = [bound, udpPort](SettingsRun&) { *bound = udpPortBound(udpPort); };
        r.check = [bound, development](const SettingsRun& run) {
            EXPECT_TRUE(run.has("First frame")) << run.log;
            EXPECT_EQ(*bound, !development) << run.log;
        };
        rows.push_back(r);
    }
    runRows(rows);
}

// Settings this platform reads and keeps but that change nothing a run shows (an audio back-end list the SDL
// start-up does not use, task switching with no key to ask for it, authoring tools' folder, tools after a
// log-in, the listen proxy and overlapped sockets, a content host of the production name server, the idle
// time a return ignores, the paper of printing, the shell scene that replaces "Main" where a scene asks for
// it, the form of a recording nothing writes out) and the inner limits of the stores, all in one start: each
// value is taken without a report, the program goes online (its request port opens), makes the stores the
// sections name, and ends normally. The audio back end and the render engine under "AppConfig" show in the
// log.
TEST_F(ProgramSettings, SettingsWithoutAnEffectHereAreTakenAndTheProgramRuns) {
    SettingsRow r;
    r.name = "AudioEngine, AllowTaskSwitch, ProjDir, RenderEngine, UseListenProxy, UseOverlappedIO, "
             "DefaultCDNHost, InactivityIgnoreThreshold, DefaultShell, RecordFileType, RecordPackage, "
             "AutoRunTools, PaperSize, the stores' limits and the project store's kind";
    r.userIni =
        "AudioEngine = Nothing\nAllowTaskSwitch = false\nProjDir = @DIR@/proj\nRenderEngine = Zzz\n"
        "UseListenProxy = always\nUseOverlappedIO = true\nDefaultCDNHost = cdn.example.invalid\n"
        "InactivityIgnoreThreshold = 5\nDefaultShell = Main.NoSuchShell\nAllowRecordMacro = true\n"
        "[Automation]\nRecordFileType = csv\nRecordPackage = org.example.recorded\n"
        "[UserConfig]\nAutoRunTools = NoSuchTool\n[Print]\nPaperSize = a4\n[AssetProject]\ntype = files\n"
        "[Download]\nassetSearchPath = samples localStore\nsearchPaths = extra\n"
        "extra = vol arch cont rep netx peerx packStore\n"
        "[vol]\ntype = volume\nPath = @DIR@/vol\nVolumeSizeThreshold = 1\nMaxSizeThreshold = 20\n"
        "publishingIncrement = 3\n"
        "[arch]\ntype = autoArchive\npath = @DIR@/arch\nrotateDays = 30\n"
        "[cont]\ntype = container\npath = @DIR@/cont\npruneThreshold = 50\n"
        "[rep]\ntype = replica\nfileStore = repfs\nreplicaType = soft\n[repfs]\ntype = fs\n"
        "path = @DIR@/repfs\n"
        "[netx]\ntype = net\nserverEP = 127.0.0.1:1\nmaxDataSize = 32000\nenablePush = true\n"
        "pushTimeout = 5\nruntimeVersion = 3\nallowRuntimeVersionChange = false\n"
        "[peerx]\ntype = peer\nwaitOnPeer = false\n"
        "[packStore]\npath = @DIR@/packs\ndlWorkerCount = 2\nopenPackFilesLimit = 2\n";
    r.online = true;
    r.frames = -1;
    auto accepted = std::make_shared<bool>(false);
    r.whileRunning = [accepted](SettingsRun& run) { *accepted = accepts(run.listenPort); };
    r.check = [accepted](const SettingsRun& run) {
        ranNormally(run);
        EXPECT_TRUE(run.endedNormally()) << run.status;
        EXPECT_TRUE(*accepted) << run.log;
        EXPECT_FALSE(run.has("Setting [")) << run.log;
        EXPECT_TRUE(run.has("AudioEngine       : Nothing")) << run.log;
        EXPECT_TRUE(run.has("Requested renderer 'Zzz' is not available")) << run.log;
        EXPECT_FALSE(run.has("NoSuchTool")) << run.log;
        EXPECT_FALSE(run.has("NoSuchShell")) << run.log;
        // The project store keeps its projects in files, not in the database an online start makes by
        // default.
        EXPECT_FALSE(std::filesystem::exists(run.data + "/cache/project.db"));
        EXPECT_FALSE(std::filesystem::exists(run.dir + "/proj"));
        EXPECT_TRUE(run.has("Adding search path extra = vol arch cont rep netx peerx packStore")) << run.log;
        EXPECT_FALSE(run.has("Could not create asset store")) << run.log;
        EXPECT_FALSE(run.has("No maker is registered")) << run.log;
        for (const char* made : {"vol/vindex.bin", "arch.qxc", "cont.qxc", "repfs", "packs"})
            EXPECT_TRUE(std::filesystem::exists(run.dir + "/" + made)) << made;
        // The name server of this run is kept for the next one.
        const std::string userIni = readFile(run.config + "/QX.Ini");
        EXPECT_TRUE(std::regex_search(userIni, std::regex(R"(LastNSHost\s*=\s*"?127\.0\.0\.1)"))) << userIni;
        EXPECT_TRUE(std::regex_search(userIni, std::regex(R"(LastNSPort\s*=\s*"?1\b)"))) << userIni;
    };
    runRows({r});
}

// with a network store on the server, from which the log-in scene comes.
TEST_F(ProgramSettings, ServerSettingsReachTheCourseServer) {
    testsupport::ScopedTempDir dir;
    testsupport::CourseServerProcess server(testsupport::builtCourse("sample"), dir / "state.sqlite");
    ASSERT_TRUE(server.running()) << server.log();
    const std::string port = std::to_string(server.port());
    const std::string stores = "[course]\ntype = net\nserverEP = 127.0.0.1:" + port + "\n";
    const std::string login = "^--IRuntime::SubmitScene 'OrrindalLogin'";
    const struct {
        const char* name;
        std::string userIni;
        bool fromServer;
    } cases[] = {
        {"NSHost, NSPort, DefaultDomain, assetSearchPath with the server's store",
         "LoginScene = Main.OrrindalLogin\n[UserConfig]\nDefaultDomain = sample\n[Download]\n"
         "assetSearchPath = samples localStore course\n" +
             stores,
         true},
        {"assetSearchPath without the server's store",
         "LoginScene = Main.OrrindalLogin\n[UserConfig]\nDefaultDomain = sample\n[Download]\n"
         "assetSearchPath = samples localStore\n" +
             stores,
         false},
    };
    std::vector<SettingsRow> rows;
    for (const auto& c : cases) {
        SettingsRow r;
        r.name = c.name;
        r.userIni = c.userIni;
        r.online = true;
        r.nameServerPort = server.port();
        auto shown = std::make_shared<bool>(false);
        if (c.fromServer) {
            r.frames = -1;
            r.whileRunning = [shown, login](SettingsRun& run) { *shown = waitForLine(run, login); };
        } else {
            // Start-up stops without its log-in scene.
            r.normalEnd = false;
        }
        r.check = [shown, login, fromServer = c.fromServer](const SettingsRun& run) {
            EXPECT_EQ(*shown, fromServer) << run.log;
            EXPECT_EQ(run.has(login), fromServer) << run.log;
            EXPECT_EQ(
                run.has("The login scene Main.OrrindalLogin is in none of the stores Orrindal looks in"),
                !fromServer)
                << run.log;
        };
        rows.push_back(r);
    }
    runRows(rows);
}

} // namespace programsettingstest
