// Reaching a server that direct access cannot reach: through the proxy of the
// connection settings, a proxy script, a remembered setting, and the 407
// credential loop. The server's host name does not resolve here; the proxy
// fixture maps it to the local account server. Internet settings live in the
// test prefix's registry only, restored after each test.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/tag_field.h"
#include "net/cache_file_text.h"
#include "net/file_download_win.h"
#include "net/hlib_win.h"
#include "net/my_configure_win.h"
#include "net/net_fixture_win.h"
#include "net/proxy_script_callbacks_win.h"
#include "fixtures/log_capture.h"

namespace {

using nettest::kUnresolvableHost;
using nettest::ServeProcess;

const char kSizePath[] = "/as/wapi/get_client_size?client_type=0&xml_format=Y&client=pc";

class ProxyTest : public ::testing::Test {
 protected:
  ProxyTest()
      : origin_({"--client-size", "4242", "--file", "/proxy.pac=" + dir_.File("proxy.pac")}),
        proxy_({"--proxy", "--map", std::string(kUnresolvableHost) + "=" + origin_.Address()}) {}
  void SetUp() override {
    ASSERT_TRUE(origin_.ok());
    ASSERT_TRUE(proxy_.ok());
    HR::ResetSharedState();
    MyConfigure::Initialize(0);
    cache_ = dir_.File("Cache.xml");
    MyConfigure::GetInstance()->UseCacheFile(cache_.c_str());
  }
  void TearDown() override { HR::ResetSharedState(); }

  void WriteScript(const std::string& answer_js) {
    kstest::WriteFile(dir_.File("proxy.pac"), "function FindProxyForURL(url, host) {\n" + answer_js + "\n}\n");
  }
  std::string ScriptURL() const { return "http://" + origin_.Address() + "/proxy.pac"; }
  std::string Stored() {
    std::string value, lines;
    Utility::GetTagValue(kstest::ReadFileOrEmpty(cache_).c_str(), ksnet::kServerAccessOpeningTag,
                         ksnet::kServerAccessClosingTag, value);
    for (char c : value)
      if (c != '\r') lines += c;
    return lines;
  }
  void Remember(const std::string& records) {
    MyConfigure::GetInstance()->WriteConfigure(ksnet::kServerAccessOpeningTag, ksnet::kServerAccessClosingTag,
                                               records.c_str());
  }
  bool FetchSize(std::string* reply = nullptr) {
    HLib lib;
    char buffer[2048];
    int used = 0;
    bool ok = lib.GetPage(kUnresolvableHost, origin_.port(), kSizePath, sizeof buffer, "<__ClientSize__>", buffer,
                          &used);
    if (reply != nullptr) *reply = buffer;
    return ok;
  }
  std::string Record(char type, const std::string& proxy) const {
    return std::string(kUnresolvableHost) + "\t" + std::to_string(origin_.port()) + "\tN\t" + type + "\t\t" + proxy;
  }
  // Access types of the engine's attempts, in order.
  static std::string Attempts(const LogCapture& log) {
    std::string letters;
    for (const CapturedRecord& record : log.Records()) {
      size_t at = record.message.find("cPType=");
      if (record.operation == "HR::DoRequest" && at != std::string::npos) letters += record.message[at + 7];
    }
    return letters;
  }

  kstest::TempDir dir_;
  nettest::InternetSettings settings_;
  ServeProcess origin_;
  ServeProcess proxy_;
  std::string cache_;
};

TEST_F(ProxyTest, DirectAccessFailsWithoutAProxy) {
  LogCapture log;
  EXPECT_FALSE(FetchSize());
  EXPECT_EQ(Attempts(log), "DL");
  EXPECT_TRUE(HR::bHTTPFailed);
  EXPECT_EQ(Stored(), "");
}

TEST_F(ProxyTest, ConnectionProxyIsTriedAfterDirectAndSystemAndRemembered) {
  settings_.SetText(L"ProxyServer", proxy_.Address());  // named, not enabled: only the query sees it
  LogCapture log;
  std::string reply;
  EXPECT_TRUE(FetchSize(&reply));
  EXPECT_EQ(reply, "<__ClientSize__>4242</__ClientSize__>");
  EXPECT_EQ(Attempts(log), "DLP");
  EXPECT_TRUE(log.Has("Option[4].Value.pszValue " + proxy_.Address())) << log.Dump();
  EXPECT_EQ(Stored(), Record('P', proxy_.Address()));
  EXPECT_FALSE(HR::bHTTPFailed);
  // The proxy saw the absolute form with the cache buster.
  std::vector<std::string> lines = proxy_.RequestLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find(std::string("GET http://") + kUnresolvableHost + ":" + std::to_string(origin_.port()) +
                          kSizePath + "&rdm="),
            0u)
      << lines[0];
}

TEST_F(ProxyTest, RememberedSettingIsTriedFirstAndForgottenWhenItFails) {
  settings_.SetText(L"ProxyServer", proxy_.Address());
  std::string other = "elsewhere.example\t80\tN\tL\t\t";
  Remember(other + "\n" + Record('D', "NULL"));
  LogCapture log;
  EXPECT_TRUE(FetchSize());
  EXPECT_EQ(Attempts(log), "DDLP");  // the remembered one, then the usual order
  EXPECT_TRUE(log.Has("Failed with aServerAccessSetting[i] = " + Record('D', "NULL") + ", URL = /as/wapi/get_client_size"))
      << log.Dump();
  EXPECT_EQ(Stored(), other + "\n" + Record('P', proxy_.Address()));

  // The next run starts with the proxy that worked.
  HR::ResetSharedState();
  log.Clear();
  EXPECT_TRUE(FetchSize());
  EXPECT_EQ(Attempts(log), "P");
  EXPECT_TRUE(log.Has("OK with aServerAccessSetting[i] = " + Record('P', proxy_.Address()) +
                      ", URL = /as/wapi/get_client_size"));
}

TEST_F(ProxyTest, RememberedSettingOfAnotherPortIsNotTried) {
  Remember(std::string(kUnresolvableHost) + "\t1\tN\tP\t\t" + proxy_.Address());
  LogCapture log;
  EXPECT_FALSE(FetchSize());
  EXPECT_EQ(Attempts(log), "DL");
}

TEST_F(ProxyTest, RememberedSettingFoundUnderTheAddress) {
  Remember("127.0.0.1\t" + std::to_string(origin_.port()) + "\tN\tD\t\t");
  LogCapture log;
  HLib lib;
  char buffer[256];
  int used = 0;
  EXPECT_TRUE(lib.GetPage("localhost", origin_.port(), kSizePath, sizeof buffer, "", buffer, &used));
  EXPECT_EQ(Attempts(log), "D");
  EXPECT_TRUE(log.HasFragment("OK with aServerAccessSetting[i] = 127.0.0.1\t")) << log.Dump();
}

// Wine's WinInet does not report a configured script location
// (AutoConfigURL) in the connection settings, so these start where the engine
// goes on once it has one: the script is fetched and run by the system's
// auto-proxy library, and its answer is tried entry by entry.
std::string ScriptAnswer(HLib& lib, const std::string& script_url) {
  char location[HR::kTextSize];
  char list[HR::kTextSize];
  strcpy(location, script_url.c_str());
  lib.Detect(kSizePath, kUnresolvableHost, 0, location, list);
  return list;
}

bool TryAnswer(HLib& lib, const std::string& list, int port) {
  char buffer[256];
  lib.SetReplyTarget(buffer, sizeof buffer, "<__ClientSize__>");
  bool ok = lib.SetOptionA(kSizePath, kUnresolvableHost, port, false, "GET", list.c_str(), "");
  lib.ClearReplyTarget();
  lib.CloseHandles();
  return ok;
}

TEST_F(ProxyTest, ScriptAnswerIsTriedInOrderUntilOneWorks) {
  int refused = nettest::RefusedPort();
  std::string answer = "PROXY 127.0.0.1:" + std::to_string(refused) + "; PROXY " + proxy_.Address() + "; DIRECT";
  WriteScript("return \"" + answer + "\";");
  LogCapture log;
  HLib lib;
  std::string list = ScriptAnswer(lib, ScriptURL());
  EXPECT_EQ(list, answer);
  EXPECT_TRUE(log.HasFragment("The script: function FindProxyForURL")) << log.Dump();
  EXPECT_TRUE(log.Has("666 " + answer));
  EXPECT_TRUE(TryAnswer(lib, list, origin_.port()));
  EXPECT_EQ(Attempts(log), "PP");  // DIRECT, after the working proxy, is not tried
  EXPECT_EQ(Stored(), Record('P', proxy_.Address()));
}

// A script server that sends part of the script and then stays silent: the
// wait for it ends at the limit, and once the stalled download returns it
// removes its file; a server that answers gives the whole file.
TEST_F(ProxyTest, ScriptDownloadIsWaitedForOnlyWithinTheLimit) {
  WriteScript("return \"DIRECT\";");
  std::string file = dir_.File("fetched.pac");
  EXPECT_TRUE(ksnet::DownloadToFileWithin(ScriptURL().c_str(), file.c_str(), 60000));
  EXPECT_EQ(kstest::ReadFileOrEmpty(file), kstest::ReadFileOrEmpty(dir_.File("proxy.pac")));

  std::unique_ptr<ServeProcess> silent(
      new ServeProcess({"--file", "/proxy.pac=" + dir_.File("proxy.pac"), "--stall-after", "20"}));
  std::string url = "http://" + silent->Address() + "/proxy.pac";
  std::string stalled_file = dir_.File("stalled.pac");
  ASSERT_TRUE(kstest::WriteFile(stalled_file, ""));  // made beforehand, as the caller's temporary file is
  EXPECT_FALSE(ksnet::DownloadToFileWithin(url.c_str(), stalled_file.c_str(), 2000));
  silent.reset();  // the stalled download returns, and takes its file with it
  for (int waited = 0; waited < 10000 && kstest::FileExists(stalled_file); waited += 100) Sleep(100);
  EXPECT_FALSE(kstest::FileExists(stalled_file));
}

TEST_F(ProxyTest, SocksEntryIsTriedAsSocksSetting) {
  WriteScript("return \"SOCKS 127.0.0.1:1080\";");
  LogCapture log;
  HLib lib;
  TryAnswer(lib, ScriptAnswer(lib, ScriptURL()), origin_.port());
  EXPECT_EQ(Attempts(log), "S");
  EXPECT_TRUE(log.HasFragment("cPType=S, sByPass=, sPAddress=socks=127.0.0.1:1080")) << log.Dump();
}

TEST_F(ProxyTest, ScriptThatAnswersNothingGivesNoAttempt) {
  WriteScript("return \"\";");
  LogCapture log;
  HLib lib;
  EXPECT_EQ(ScriptAnswer(lib, ScriptURL()), "");
  EXPECT_FALSE(TryAnswer(lib, "", origin_.port()));
  EXPECT_EQ(Attempts(log), "");
}

TEST_F(ProxyTest, MakerDomainsAskTheScriptAboutTheProbeSite) {
  WriteScript("if (host == \"https://www.kestrelon-probe.example\") return \"PROXY probe:1\"; return \"DIRECT\";");
  LogCapture log;
  HLib lib;
  char location[HR::kTextSize];
  char list[HR::kTextSize];
  strcpy(location, ScriptURL().c_str());
  lib.Detect("/p?q=1", "eu.kestrelon-meet.example", 8889, location, list);
  EXPECT_STREQ(list, "PROXY probe:1");
  EXPECT_TRUE(log.Has("host=https://www.kestrelon-probe.example; url=https://www.kestrelon-probe.example/p, "
                      "WPADLocation = " + ScriptURL()))
      << log.Dump();
  strcpy(location, ScriptURL().c_str());
  lib.Detect("/p", "as.test", 8889, location, list);
  EXPECT_STREQ(list, "DIRECT");
}

TEST_F(ProxyTest, NoScriptAndNoDiscoveryGiveAnEmptyList) {
  LogCapture log;
  HLib lib;
  char location[HR::kTextSize] = "";
  char list[HR::kTextSize] = "stale";
  lib.Detect("/p", "as.test", 8889, location, list);
  EXPECT_STREQ(list, "");
  EXPECT_TRUE(log.HasFragment("Failed to Detect 333 ")) << log.Dump();
}

TEST_F(ProxyTest, PerProtocolListTriesOnlyHttpsThenSocks) {
  LogCapture log;
  HLib lib;
  std::string list = "http=" + proxy_.Address() + ";https=127.0.0.1:1;socks=127.0.0.1:2";
  char buffer[256];
  lib.SetReplyTarget(buffer, sizeof buffer, "");
  EXPECT_FALSE(lib.SetOptionR(kSizePath, kUnresolvableHost, origin_.port(), false, "GET", "", list.c_str(), ""));
  lib.ClearReplyTarget();
  lib.CloseHandles();
  EXPECT_EQ(Attempts(log), "DLHS");
  EXPECT_TRUE(log.HasFragment("cPType=H, sByPass=, sPAddress=https=127.0.0.1:1, URL="));
  EXPECT_TRUE(log.HasFragment("cPType=S, sByPass=, sPAddress=socks=127.0.0.1:2, URL="));
}

TEST_F(ProxyTest, OverlongScriptEntriesAreSkipped) {
  LogCapture log;
  HLib lib;
  std::string list = "PROXY " + std::string(70, 'h') + ":1; PROXY " + proxy_.Address();
  char buffer[256];
  lib.SetReplyTarget(buffer, sizeof buffer, "");
  EXPECT_TRUE(lib.SetOptionA(kSizePath, kUnresolvableHost, origin_.port(), false, "GET", list.c_str(), ""));
  lib.ClearReplyTarget();
  lib.CloseHandles();
  EXPECT_EQ(Attempts(log), "P");
  EXPECT_TRUE(log.HasFragment("Skip proxy entry longer than 63 characters: PROXY hhh"));
}

// The credentials dialog needs a user; these stand in for one.
DWORD SupplyCredentials(HINTERNET request) {
  ks::sys::InternetSetOptionA(request, INTERNET_OPTION_PROXY_USERNAME, const_cast<char*>("meeting"), 7);
  ks::sys::InternetSetOptionA(request, INTERNET_OPTION_PROXY_PASSWORD, const_cast<char*>("s3cret"), 6);
  return ERROR_INTERNET_FORCE_RETRY;
}
DWORD CancelDialog(HINTERNET) { return ERROR_CANCELLED; }
std::atomic<int> g_prompts(0);
DWORD CountedCredentials(HINTERNET request) {
  ++g_prompts;
  return SupplyCredentials(request);
}
// A participant takes a while to type.
DWORD SlowlyTypedCredentials(HINTERNET request) {
  Sleep(400);
  return CountedCredentials(request);
}

class ProxyAuthTest : public ProxyTest {
 protected:
  ProxyAuthTest() : auth_proxy_(AuthProxyArguments()) {}
  std::vector<std::string> AuthProxyArguments() const {
    return {"--proxy", "--proxy-auth", "meeting:s3cret", "--map", std::string(kUnresolvableHost) + "=" + origin_.Address()};
  }
  void TearDown() override {
    HR::SetCredentialPrompt(nullptr);
    ProxyTest::TearDown();
  }
  bool Request(HLib& lib, char* buffer, int size, const char* keyword, const ServeProcess* proxy = nullptr) {
    lib.SetReplyTarget(buffer, size, keyword);
    bool ok = lib.DoRequest(kSizePath, kUnresolvableHost, origin_.port(), false, "GET", 'P', "",
                            (proxy ? proxy : &auth_proxy_)->Address().c_str(), "");
    lib.ClearReplyTarget();
    lib.CloseHandles();
    return ok;
  }
  ServeProcess auth_proxy_;
};

TEST_F(ProxyAuthTest, CredentialsFromTheDialogResendTheRequest) {
  HR::SetCredentialPrompt(&SupplyCredentials);
  LogCapture log;
  HLib lib;
  char buffer[256];
  EXPECT_TRUE(Request(lib, buffer, sizeof buffer, "<__ClientSize__>"));
  EXPECT_STREQ(buffer, "<__ClientSize__>4242</__ClientSize__>");
  EXPECT_TRUE(log.Has("after HQI troubled dwCode = 407")) << log.Dump();
  EXPECT_TRUE(log.HasFragment("HSR resend -- ERROR_INTERNET_FORCE_RETRY failed error code: "));
  std::string requests = auth_proxy_.Requests();
  EXPECT_NE(requests.find("Proxy-Authorization: Basic bWVldGluZzpzM2NyZXQ="), std::string::npos) << requests;
}

// Typed once, the credentials go with each later request through that proxy
// (new handles every time), and to no other proxy.
TEST_F(ProxyAuthTest, TypedCredentialsGoOnlyThroughTheirProxy) {
  HR::SetCredentialPrompt(&CountedCredentials);
  g_prompts = 0;
  HLib lib;
  char buffer[256];
  EXPECT_TRUE(Request(lib, buffer, sizeof buffer, "<__ClientSize__>"));
  EXPECT_TRUE(Request(lib, buffer, sizeof buffer, "<__ClientSize__>"));
  EXPECT_EQ(g_prompts, 1);
  ServeProcess other_proxy(AuthProxyArguments());
  EXPECT_TRUE(Request(lib, buffer, sizeof buffer, "<__ClientSize__>", &other_proxy));
  EXPECT_EQ(g_prompts, 2);
}

// Two requests at once (the installation report beside the size request and
// the download), each asking a proxy script, whose answer is the
// authenticating proxy: every script answer reaches its request (the
// system's library holds one script for the process), and the participant
// is asked once, the other request waiting for what was typed. The script
// takes its time, as real ones looking up names do.
TEST_F(ProxyAuthTest, TwoRequestsAtOnceRunTheScriptAndAskOnce) {
  WriteScript("for (var i = 0; i < 1000000; i++) {}\nreturn \"PROXY " + auth_proxy_.Address() + "\";");
  HR::SetCredentialPrompt(&SlowlyTypedCredentials);
  g_prompts = 0;
  LogCapture log;
  std::atomic<int> answered(0);
  std::atomic<int> reached(0);
  // The report starts a little later each time, while the script runs for
  // the other request.
  auto requests = [&](DWORD delay_ms) {
    for (int round = 0; round < 4; ++round) {
      Sleep(delay_ms);
      HLib lib;
      std::string list = ScriptAnswer(lib, ScriptURL());
      if (list == "PROXY " + auth_proxy_.Address()) ++answered;
      if (TryAnswer(lib, list, origin_.port())) ++reached;
    }
  };
  std::thread report(requests, 60);
  requests(0);
  report.join();
  EXPECT_EQ(answered, 8) << log.Dump();
  EXPECT_EQ(reached, 8);
  EXPECT_EQ(g_prompts, 1);
}

TEST_F(ProxyAuthTest, CancelledDialogReadsThe407Reply) {
  HR::SetCredentialPrompt(&CancelDialog);
  LogCapture log;
  HLib lib;
  char buffer[256];
  EXPECT_TRUE(Request(lib, buffer, sizeof buffer, ""));  // no keyword: any reply will do
  EXPECT_TRUE(log.Has("after HQI troubled dwCode = 407"));
  EXPECT_FALSE(log.HasFragment("HSR resend"));
  EXPECT_FALSE(Request(lib, buffer, sizeof buffer, "<__ClientSize__>"));
  EXPECT_EQ(auth_proxy_.RequestLines().size(), 2u);  // one per request, no resend
}

// A refusal whose page never ends (as a hostile proxy may send): the page
// is read away only so far, and the request returns. Should it not, the
// server is stopped, which ends the read, so the failure is reported.
TEST_F(ProxyAuthTest, RefusalPageWithoutEndIsNotReadForEver) {
  HR::SetCredentialPrompt(&CancelDialog);
  std::unique_ptr<ServeProcess> server(new ServeProcess({"--status", "401", "--endless"}));
  LogCapture log;
  HLib lib;
  char buffer[256];
  std::atomic<bool> done(false);
  std::thread request([&] {
    lib.SetReplyTarget(buffer, sizeof buffer, "<__ClientSize__>");
    lib.DoRequest(kSizePath, "localhost", server->port(), false, "GET", 'D', "", "", "");
    lib.ClearReplyTarget();
    done = true;
  });
  for (int waited = 0; waited < 60000 && !done; waited += 100) Sleep(100);
  EXPECT_TRUE(done) << "the request was still reading the refusal page after 60 s";
  server.reset();
  request.join();
  lib.CloseHandles();
  EXPECT_TRUE(log.Has("after HQI troubled dwCode = 401")) << log.Dump();
  EXPECT_TRUE(log.Has("after IRF"));
}

TEST(ProxyScriptCallbacks, AnswerWithinTheirBuffers) {
  using namespace ProxyScriptCallbacks;
  EXPECT_TRUE(IsInNet(const_cast<char*>("10.1.2.3"), const_cast<char*>("10.1.0.0"), const_cast<char*>("255.255.0.0")));
  EXPECT_FALSE(IsInNet(const_cast<char*>("10.2.2.3"), const_cast<char*>("10.1.0.0"), const_cast<char*>("255.255.0.0")));
  EXPECT_FALSE(IsInNet(const_cast<char*>("bad"), const_cast<char*>("10.1.0.0"), const_cast<char*>("255.255.0.0")));
  char address[64];
  DWORD size = sizeof address;
  EXPECT_EQ(ResolveHostByName(const_cast<char*>("localhost"), address, &size), 0u);
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(size, 9u);
  char tiny[4] = "abc";
  size = sizeof tiny;
  EXPECT_EQ(ResolveHostByName(const_cast<char*>("localhost"), tiny, &size), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_STREQ(tiny, "abc");
  size = sizeof address;
  EXPECT_EQ(GetIPAddress(address, &size), 0u);
  EXPECT_EQ(strlen(address), size);
  EXPECT_TRUE(IsResolvable(const_cast<char*>(nettest::kUnresolvableHost)));
}

// The system library may look at any entry of the platform's table (nine:
// the four helpers, their "Ex" forms and a sort function): the four come
// first and every later one is there and null, never memory past the table.
TEST(ProxyScriptCallbacks, TableHasThePlatformsLength) {
  const void* const* entries = reinterpret_cast<const void* const*>(ProxyScriptCallbacks::Table()->lpVtbl);
  EXPECT_EQ(entries[0], reinterpret_cast<const void*>(&ProxyScriptCallbacks::IsResolvable));
  EXPECT_EQ(entries[1], reinterpret_cast<const void*>(&ProxyScriptCallbacks::GetIPAddress));
  EXPECT_EQ(entries[2], reinterpret_cast<const void*>(&ProxyScriptCallbacks::ResolveHostByName));
  EXPECT_EQ(entries[3], reinterpret_cast<const void*>(&ProxyScriptCallbacks::IsInNet));
  for (int i = 4; i < 9; ++i) EXPECT_EQ(entries[i], nullptr) << "entry " << i;
}

}  // namespace
