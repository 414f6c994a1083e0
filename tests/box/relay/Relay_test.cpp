#include "box/relay/Relay.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "box/relay/LoopbackRelay.h"
#include "box/relay/NetworkErrors.h"
#include "tests/box/relay/Client.h"
#include "tests/box/relay/ScriptedServer.h"
#include "tests/support/TemporaryFolder.h"

namespace box {
namespace {

using Answer = ScriptedServer::Answer;

std::shared_ptr<const platform::Bytes> bytesOf(const std::string& text) {
  const auto* begin = reinterpret_cast<const std::byte*>(text.data());
  return std::make_shared<const platform::Bytes>(begin, begin + text.size());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != text.npos; }

/// Read until it ends, or until `mark` has come.
std::string output(FILE* pipe, const char* mark = nullptr) {
  std::string text;
  std::array<char, 256> line{};
  while (!(mark && has(text, mark)) && std::fgets(line.data(), line.size(), pipe))
    text += line.data();
  return text;
}

class RelayTest : public testing::Test {
 protected:
  std::shared_ptr<RelayItem> open(RelayItemSetup setup) {
    auto item = relay->open(std::move(setup), nullptr);
    EXPECT_TRUE(item);
    return item;
  }
  std::shared_ptr<RelayItem> open(const std::string& path) {
    RelayItemSetup setup;
    setup.url = server.url(path);
    return open(std::move(setup));
  }

  ScriptedServer server;
  std::shared_ptr<Relay> relay = Relay::make();
  Client client;
};

TEST_F(RelayTest, PassesBodiesAndRangesOnOverOneConnection) {
  server.script("/a.mp4?q=1", {{sized("0123456789", "Content-Type: video/mp4\r\nETag: \"e\"\r\n")},
                               {"HTTP/1.1 206 Part\r\nContent-Range: bytes 2-4/10\r\n"
                                "Content-Length: 3\r\n\r\n234"},
                               {sized("", "")}});
  const auto item = open("/a.mp4?q=1");
  const Reply whole = client.get(item->url());
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_EQ(whole.field("Content-Type"), "video/mp4");
  EXPECT_EQ(whole.field("Content-Length"), "10");
  EXPECT_EQ(whole.field("ETag"), "\"e\"");
  const Reply part = client.get(item->url(), "2-4");
  EXPECT_EQ(client.connections(), 0);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "234");
  EXPECT_EQ(part.field("Content-Range"), "bytes 2-4/10");
  EXPECT_TRUE(has(server.requests()[1], "\r\nRange: bytes=2-4"));
  EXPECT_EQ(client.get(item->url(), nullptr, true).status, 200);
  EXPECT_TRUE(server.requests()[2].starts_with("HEAD "));

  const auto ranges = item->ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].url, server.url("/a.mp4?q=1"));
  EXPECT_TRUE(ranges[0].complete);
  EXPECT_EQ(ranges[1].begin, 2u);
  EXPECT_EQ(ranges[1].end, 5u);
  EXPECT_EQ(ranges[1].totalBytes, 10u);
  EXPECT_EQ(item->statistics().bytesTransferred, 13u);
  EXPECT_EQ(item->statistics().requestCount, 3u);
  EXPECT_EQ(item->statistics().serverAddress, "127.0.0.1");
}

TEST_F(RelayTest, CutsRangesOutOfWhatAServerSendsWhole) {
  std::string body(300'000, '.');
  body.replace(200'000, 6, "needle");
  server.script("/a.mp4", {{sized(body)}});
  const auto item = open("/a.mp4");
  const struct {
    const char* range;
    long status;
    std::string part;
    const char* field;
  } parts[] = {{"200000-200005", 206, "needle", "bytes 200000-200005/300000"},
               {"200000-", 206, body.substr(200'000), "bytes 200000-299999/300000"},
               {"-2", 206, "..", "bytes 299998-299999/300000"},
               {"0-", 200, body, ""},
               {"300000-", 416, "", ""}};
  for (const auto& part : parts) {
    SCOPED_TRACE(part.range);
    const Reply reply = client.get(item->url(), part.range);
    EXPECT_EQ(reply.status, part.status);
    EXPECT_EQ(reply.status < 400 ? reply.body : "", part.part);
    EXPECT_EQ(reply.field("Content-Range"), part.field);
  }
  EXPECT_FALSE(item->failure());
}

TEST_F(RelayTest, SendsFieldsAndCookiesToWhomTheyAreMeantFor) {
  server.script("/a",
                {{"HTTP/1.1 302 Found\r\nSet-Cookie: given=2\r\nContent-Length: 0\r\nLocation: " +
                  server.url("/b", "localhost") + "\r\n\r\n"},
                 {sized("again")}});
  server.script("/b", {{sized("body")}});
  RelayItemSetup setup;
  setup.url = server.url("/a");
  setup.userAgent = "Agent/1";
  setup.headers = {{"X-Token", "secret"}, {"Host", "other"}, {"X-Bad", "a\r\nX-Split: b"}};
  setup.cookies = {{"own", "1", "", "/", false}, {"bad", "a\tb", "", "/", false}};
  const auto item = open(setup);
  EXPECT_EQ(client.get(item->url()).body, "body");
  EXPECT_EQ(client.get(item->url()).body, "again");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(has(requests[0], "\r\nX-Token: secret\r\n"));
  EXPECT_TRUE(has(requests[0], "\r\nUser-Agent: Agent/1\r\n"));
  EXPECT_TRUE(has(requests[0], "\r\nCookie: own=1\r\n"));
  EXPECT_FALSE(has(requests[0], "X-Split"));
  EXPECT_FALSE(has(requests[0], "Host: other"));
  EXPECT_FALSE(has(requests[1], "X-Token"));
  EXPECT_FALSE(has(requests[1], "Cookie"));
  EXPECT_TRUE(has(requests[2], "given=2"));
}

TEST_F(RelayTest, KeepsBodiesOnDiskWhereTheItemAllows) {
  const testing_support::TemporaryFolder temporary;
  const std::string& folder = temporary.path();
  relay = Relay::make({.cacheFolder = folder});
  const std::string lasting = "Cache-Control: max-age=600\r\nContent-Type: video/mp4\r\n";
  server.script("/lasting", {{sized("0123456789", lasting)}, {sized("another", lasting)}});
  server.script("/passing", {{sized("first")}, {sized("second")}});
  RelayItemSetup setup;
  setup.url = server.url("/lasting");
  setup.usesDiskCache = true;
  const auto item = open(setup);
  EXPECT_EQ(client.get(item->url()).body, "0123456789");
  const Reply again = client.get(item->url());
  EXPECT_EQ(again.body, "0123456789");
  EXPECT_EQ(again.field("Content-Type"), "video/mp4");
  EXPECT_EQ(client.get(item->url(), "2-4").body, "234");
  EXPECT_EQ(client.get(item->urlFor(server.url("/passing"))).body, "first");
  EXPECT_EQ(client.get(item->urlFor(server.url("/passing"))).body, "second");
  EXPECT_EQ(server.requests().size(), 3U);

  setup.usesDiskCache = false;
  EXPECT_EQ(client.get(open(setup)->url()).body, "another");
}

TEST_F(RelayTest, RewritesPlaylistsWhole) {
  const std::string playlist =
      "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-KEY:METHOD=AES-128,URI=\"key\"\n"
      "#EXTINF:4,\nsegment.ts\n#EXT-X-ENDLIST\n";
  // By its name, and found out from its bytes alone.
  for (const char* path : {"/list/a.m3u8", "/list/a"}) {
    SCOPED_TRACE(path);
    server.script(
        path, {{"HTTP/1.1 206 Part\r\nContent-Range: bytes 0-9/" + std::to_string(playlist.size()) +
                "\r\nContent-Length: 10\r\n\r\n#EXTM3U\n#E"},
               {sized(playlist)}});
    if (std::string(path).ends_with("m3u8")) server.script(path, {{sized(playlist)}});
    server.script("/list/segment.ts", {{sized("segment")}});
    server.script("/list/key", {{sized("0123456789abcdef")}, {sized("0123456789abcde")}});
    const auto item = open(path);
    const Reply reply = client.get(item->url(), "0-9");
    EXPECT_EQ(reply.status, 200);
    const std::string segment = item->urlFor(server.url("/list/segment.ts"));
    ASSERT_TRUE(has(reply.body, "\n" + segment + "\n")) << reply.body;
    EXPECT_EQ(client.get(segment).body, "segment");
    ASSERT_TRUE(item->timeline());
    EXPECT_EQ(item->timeline()->segments.at(0).url, server.url("/list/segment.ts"));

    const auto begin = reply.body.find("URI=\"") + 5;
    const std::string key = reply.body.substr(begin, reply.body.find('"', begin) - begin);
    EXPECT_EQ(client.get(key).body, "0123456789abcdef");
    EXPECT_FALSE(item->failure());
    EXPECT_EQ(client.get(key).status, 502);
    ASSERT_TRUE(item->failure());
    EXPECT_EQ(item->failure()->domain, platform::kMediaErrorDomain);
    EXPECT_EQ(item->failure()->code,
              static_cast<std::int64_t>(platform::MediaErrorCode::ContentNotAuthorized));
  }
}

TEST_F(RelayTest, AsksForWhatNoServerHas) {
  server.script("/there", {{sized("fetched")}});
  const auto answer = [](const std::string& text) {
    RelayAnswer result;
    result.data = bytesOf(text);
    return result;
  };
  RelayAnswer elsewhere;
  elsewhere.redirectURL = server.url("/there");
  RelayAnswer again;
  again.redirectURL = "x-demo:loop";
  RelayAnswer refused;
  refused.statusCode = 403;
  RelayAnswer odd = answer("served");
  odd.statusCode = 404;
  RelayAnswer failed;
  failed.error = platform::Error{"demo", 7, {}, {}, {}};
  const struct {
    const char* url;
    const char* range;
    RelayAnswer answer;
    long status;
    std::string body;
    std::optional<std::int64_t> error;
  } cases[] = {
      {"x-demo:data", nullptr, answer("0123456789"), 200, "0123456789", {}},
      {"x-demo:data", "3-5", answer("0123456789"), 206, "345", {}},
      {"x-demo:data", "-2", answer("0123456789"), 206, "89", {}},
      {"x-demo:data", "10-", answer("0123456789"), 416, "", {}},
      {"x-demo://host/list.m3u8", nullptr, answer("#EXTM3U\n#EXTINF:1,\nchild\n"), 200, "", {}},
      {"x-demo:far", nullptr, elsewhere, 200, "fetched", {}},
      {"x-demo:loop", nullptr, again, 502, "", -1011},
      {"x-demo:refused", nullptr, refused, 403, "", 403},
      {"x-demo:odd", nullptr, odd, 200, "served", {}},
      {"x-demo:failed", nullptr, failed, 502, "", 7},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.url);
    RelayItemSetup setup;
    setup.url = one.url;
    int questions = 0;
    setup.ask = [&](RelayQuestion question, const std::function<void(RelayAnswer)>& reply) {
      ++questions;
      EXPECT_EQ(question.url, one.url);
      if (one.range) {
        EXPECT_EQ(question.headers.back().second, "bytes=" + std::string(one.range));
      }
      reply(one.answer);
      reply({});
    };
    const auto item = open(setup);
    const Reply reply = client.get(item->url(), one.range);
    EXPECT_EQ(reply.status, one.status);
    if (has(one.url, "list"))
      EXPECT_TRUE(has(reply.body, item->urlFor("x-demo://host/child"))) << reply.body;
    else
      EXPECT_EQ(reply.body, one.body);
    EXPECT_EQ(questions, again.redirectURL == one.url ? 11 : 1);
    ASSERT_EQ(item->failure().has_value(), one.error.has_value());
    if (one.error) {
      EXPECT_EQ(item->failure()->code, *one.error);
    }
  }
}

TEST_F(RelayTest, LetsInThisProcessAloneAndNobodyWhenTheItemIsGone) {
  server.script("/a", {{sized("body")}});
  auto item = open("/a");
  const std::string url = item->url();
  const std::string command = "curl -s --noproxy '*' -o /dev/null -w '%{http_code}' " + url;
  FILE* stranger = popen(command.c_str(), "r");
  ASSERT_TRUE(stranger);
  EXPECT_EQ(output(stranger), "403");
  pclose(stranger);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(client.get(url).status, 200);
  EXPECT_NE(open("/a")->url(), url);
  item.reset();
  EXPECT_EQ(client.get(url).status, kClasslessStatus);
}

TEST_F(RelayTest, TakesNoMoreThanTheEngineReads) {
  const std::string piece(1 << 20, 'x');
  server.script("/a.mp4", {{"HTTP/1.1 200 OK\r\n\r\n" + piece, Answer::Then::Close, 64}});
  const auto item = open("/a.mp4");
  struct Reader {
    ScriptedServer& server;
    std::uint64_t taken = 0;
  } reader{server};
  // It takes nothing until the server has lost its patience, and goes then.
  const auto wait = +[](char*, std::size_t, std::size_t, void* data) -> std::size_t {
    auto& self = *static_cast<Reader*>(data);
    self.taken = self.server.sentWhenStuck();
    return 0;
  };
  CURL* const slow = curl_easy_init();
  curl_easy_setopt(slow, CURLOPT_URL, item->url().c_str());
  curl_easy_setopt(slow, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(slow, CURLOPT_WRITEFUNCTION, wait);
  curl_easy_setopt(slow, CURLOPT_WRITEDATA, &reader);
  EXPECT_EQ(curl_easy_perform(slow), CURLE_WRITE_ERROR);
  curl_easy_cleanup(slow);
  while (item->isBusy()) std::this_thread::yield();
  EXPECT_GT(reader.taken, 0u);
  EXPECT_LT(reader.taken, 16u << 20);
}

TEST_F(RelayTest, GoesWhenTheEngineGoes) {
  server.script("/a.mp4", {{"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nThe beginning of it, ",
                            Answer::Then::Hang}});
  const auto item = open("/a.mp4");
  CURL* const hasty = curl_easy_init();
  const auto leave = +[](char*, std::size_t, std::size_t, void*) -> std::size_t { return 0; };
  curl_easy_setopt(hasty, CURLOPT_URL, item->url().c_str());
  curl_easy_setopt(hasty, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(hasty, CURLOPT_WRITEFUNCTION, leave);
  EXPECT_EQ(curl_easy_perform(hasty), CURLE_WRITE_ERROR);
  curl_easy_cleanup(hasty);
  server.sentWhenStuck();
  EXPECT_EQ(item->statistics().stallCount, 0u);
  EXPECT_FALSE(item->failure());
}

TEST_F(RelayTest, AsksForKeysInTheItemsName) {
  server.script("/key", {{sized("fetched")}});
  RelayItemSetup setup;
  setup.url = server.url("/a.mp4");
  setup.ask = [](const RelayQuestion& question, const std::function<void(RelayAnswer)>& reply) {
    EXPECT_EQ(question.kind, RelayQuestion::Kind::Key);
    RelayAnswer answer;
    answer.data = bytesOf("asked " + question.url);
    reply(answer);
  };
  const auto item = open(setup);
  const std::pair<std::string, std::string> keys[] = {{server.url("/key"), "fetched"},
                                                      {"x-key:1", "asked x-key:1"}};
  for (const auto& [url, expected] : keys) {
    std::promise<RelayAnswer> answer;
    item->askForKey(url, [&](RelayAnswer given) { answer.set_value(std::move(given)); });
    const RelayAnswer given = answer.get_future().get();
    ASSERT_TRUE(given.data);
    EXPECT_EQ(*given.data, *bytesOf(expected));
  }
}

// The sound's playlist is loaded last, and the picture's is what the player wants to know of.
TEST_F(RelayTest, KeepsTheTimeLineOfThePicture) {
  const auto media = [](const std::string& segment) {
    return sized("#EXTM3U\n#EXTINF:4,\n" + segment + "\n#EXT-X-ENDLIST\n");
  };
  server.script("/all.m3u8", {{sized("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"a\","
                                     "URI=\"sound.m3u8\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\n"
                                     "picture.m3u8\n")}});
  server.script("/picture.m3u8", {{media("picture.ts")}});
  server.script("/sound.m3u8", {{media("sound.ts")}});
  const auto item = open("/all.m3u8");
  client.get(item->url());
  EXPECT_FALSE(item->timeline());
  const std::pair<const char*, const char*> loads[] = {{"/sound.m3u8", "/sound.ts"},
                                                       {"/picture.m3u8", "/picture.ts"},
                                                       {"/sound.m3u8", "/picture.ts"}};
  for (const auto& [loaded, segment] : loads) {
    client.get(item->urlFor(server.url(loaded)));
    ASSERT_TRUE(item->timeline());
    EXPECT_EQ(item->timeline()->segments.at(0).url, server.url(segment));
  }
}

TEST_F(RelayTest, SpeaksTLSWithWhomItCanTrust) {
  const testing_support::TemporaryFolder temporary;
  const std::string certificate = temporary / "relay-test.pem";
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -keyout " +
      certificate + " -out " + certificate + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string own = "-cert " + certificate + " -key " + certificate;
  const std::string shared =
      "-nocert -tls1_2 -psk 0a0b0c0d -psk_identity box -cipher PSK-AES128-CBC-SHA256";
  const auto key = [](const std::string& secret) {
    return PreSharedKey{*bytesOf("box"), *bytesOf(secret)};
  };
  const struct {
    std::string server;
    std::optional<PreSharedKey> key;
    bool trusted;
  } cases[] = {{own, {}, false},  // signed by nobody
               {own, key("\x0a\x0b\x0c\x0d"), false},
               {shared, key("\x0a\x0b\x0c\x0e"), false},
               {shared, {}, false},
               {shared, key("\x0a\x0b\x0c\x0d"), true}};
  for (const auto& one : cases) {
    SCOPED_TRACE(one.server + (one.trusted ? " trusted" : ""));
    const std::string command = "exec openssl s_server -accept 127.0.0.1:0 -naccept 1 -www " +
                                one.server + " </dev/null 2>&1";
    FILE* const peer = popen(command.c_str(), "r");
    ASSERT_TRUE(peer);
    const std::string ready = output(peer, "ACCEPT ");
    const auto port = ready.rfind(':') + 1;
    RelayItemSetup setup;
    setup.url = "https://127.0.0.1:" + ready.substr(port, ready.find('\n', port) - port) + "/a.mp4";
    setup.preSharedKey = one.key;
    const auto item = open(setup);
    const Reply reply = client.get(item->url());
    EXPECT_EQ(reply.status, one.trusted ? 200 : 502);
    EXPECT_EQ(has(reply.body, "PSK-AES128-CBC-SHA256"), one.trusted);
    ASSERT_EQ(item->failure().has_value(), !one.trusted);
    if (!one.trusted) {
      EXPECT_EQ(item->failure()->code,
                static_cast<std::int64_t>(platform::URLErrorCode::SecureConnectionFailed));
    }
    pclose(peer);
  }
}

TEST(RelayedURLs, AreLoggedWithoutSecrets) {
  EXPECT_EQ(loggableURL("https://me:pass@host:1/a/b?token=1#c"), "https://host:1/a/b");
  EXPECT_EQ(loggableURL("x-demo:abc?secret"), "x-demo:abc");
  EXPECT_EQ(loggableURL("secret"), "(no URL)");
}

TEST(RelayedURLs, AreThoseThatNoFileHolds) {
  for (const char* url : {"http://a/b", "HTTPS://a/b", "x-demo:abc"}) EXPECT_TRUE(isRelayed(url));
  for (const char* url : {"file:///a", "data:,a", "", "a/b"}) EXPECT_FALSE(isRelayed(url));
}

}  // namespace
}  // namespace box
