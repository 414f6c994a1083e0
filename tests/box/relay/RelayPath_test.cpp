#include "box/relay/RelayPath.h"

#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

namespace box {
namespace {

/// What an HTTP library does to a URL before it sends the path and the query.
std::string normalized(const std::string& target) {
  GUri* uri = g_uri_parse(("http://127.0.0.1:9" + target).c_str(),
                          static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED |
                                                 G_URI_FLAGS_SCHEME_NORMALIZE),
                          nullptr);
  if (uri == nullptr) return "refused";
  std::string result = g_uri_get_path(uri);
  if (const char* query = g_uri_get_query(uri)) result.append("?").append(query);
  g_uri_unref(uri);
  return result;
}

/// What a reader does that keeps decoded segments, none of them empty, and escapes them when it
/// needs a URL.
std::string reencoded(const std::string& target) {
  const auto again = [](const std::string& part) {
    char* plain = g_uri_unescape_string(part.c_str(), nullptr);
    if (plain == nullptr) return std::string("refused");
    char* escaped = g_uri_escape_string(plain, "!$&'()*+,;=:@", FALSE);
    std::string result = escaped;
    g_free(escaped);
    g_free(plain);
    return result;
  };
  const auto question = target.find('?');
  std::string result, segment;
  for (const char c : target.substr(0, question) + "/") {
    if (c != '/') {
      segment += c;
      continue;
    }
    if (!segment.empty() || result.empty()) result += again(segment) + "/";
    segment.clear();
  }
  if (target.substr(0, question).back() != '/') result.pop_back();
  if (question == target.npos) return result;
  const std::string query = target.substr(question + 1);
  const auto equals = query.find('=');
  result += "?" + again(query.substr(0, equals));
  return equals == query.npos ? result : result + "=" + again(query.substr(equals + 1));
}

TEST(RelayPath, GivesBackEveryURLWhateverReadersDoToIt) {
  std::vector<std::string> urls = {
      "https://host.example/a/b.m3u8",
      "http://host:8080/",
      "http://host",
      "http://host?only=query",
      "HTTP://Host/UPPER",
      "https://user:p%40ss@host:443/a//b/",
      "http://[2001:db8::1]:80/x.ts",
      "http://[fe80::1%25eth0]/x.ts",
      "http://h/a%2Cb%2fc%20d%7Ee/%E2%82%AC.ts?x=%2F&y=1&x=2",
      "http://h/p?",
      "http://h/p?a=b",
      "http://h/p?~=x&b",
      "http://h/p?=v",
      "http://h/p?q=a?b/c",
      "http://h/a/../b/./c.ts",
      "http://h/%2e%2E/b.ts",
      "http://h/..a/.b./...",
      "http://h/with space/\xC3\xA9[1]^.ts",
      "http://h/100%/50%zz",
      "http://h/seg$1;p=1,2(3)'!*+&=@:.m4s",
      "x-demo://clip.m3u8",
      "x-demo://clip.m3u8/part?x",
      "x-demo:abc",
      "x-demo:/abc/../d",
      "skd://key-id/1?a=b&c=d",
      "urn:uuid:1234",
      "//nobody/nothing",
      "just text",
  };
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '#') continue;
    const std::string c(1, static_cast<char>(byte));
    urls.push_back("http://h/a" + c + "b?c" + c + "d=" + c);
    urls.push_back("x" + c + "://h" + c + ":1/");
  }
  for (const std::string& url : urls) {
    for (const auto kind : {RelayPath::Kind::Resource, RelayPath::Kind::Key}) {
      const std::string path = RelayPath{"0af9", kind, url}.make();
      for (const auto& seen : {path, normalized(path), reencoded(path)}) {
        const auto parsed = RelayPath::parse(seen);
        ASSERT_TRUE(parsed) << url << " as " << seen;
        EXPECT_EQ(parsed->url, url) << "as " << seen;
        EXPECT_EQ(parsed->kind, kind) << seen;
        EXPECT_EQ(parsed->token, "0af9") << seen;
      }
    }
  }
}

TEST(RelayPath, MirrorsTheURL) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h:443/a/b.m3u8?q=1#there", "/7f/r/https/h:443/a/b.m3u8?q=1"},
      {"https://h/a/?a=1&b=2", "/7f/r/https/h/a/?~=a%3D1%26b%3D2"},
      {"x-demo:abc", "/7f/r/-/x-demo%3Aabc"},
  };
  for (const auto& [url, path] : cases)
    EXPECT_EQ((RelayPath{"7f", RelayPath::Kind::Resource, url}.make()), path);
  const auto filledIn = RelayPath::parse("/7f/r/https/h/a%252Cb/seg%20007.m4s?v=1&w=2");
  ASSERT_TRUE(filledIn);
  EXPECT_EQ(filledIn->url, "https://h/a%2Cb/seg%20007.m4s?v=1&w=2");
}

TEST(RelayPath, RefusesWhatIsNotItsOwn) {
  for (const char* target :
       {"", "/", "/7f", "/7f/", "/7f/r", "/7f/r/", "/7f/r/https", "/7f/r/https/", "/7f/x/https/h/",
        "/7g/r/https/h/", "//r/https/h/", "7f/r/https/h/", "/7f/r/9p/h/", "/7f/r/https/h%zz/",
        "/7f/r/https/h/a/../b", "/7f/r/https/h/%2e%2e/b", "/7f/r/-/", "/7f/r/-/a%b",
        "/7f/r/https/h/?~=%4"})
    EXPECT_FALSE(RelayPath::parse(target)) << target;
}

TEST(RelayPath, ResolvesReferences) {
  struct Case {
    const char* base;
    const char* reference;
    const char* url;
  };
  constexpr const char* base = "http://a/b/c/d;p?q#f";
  for (const Case& c : {
           Case{base, "g", "http://a/b/c/g"},
           Case{base, "./g/", "http://a/b/c/g/"},
           Case{base, "/g", "http://a/g"},
           Case{base, "//g", "http://g"},
           Case{base, "?y", "http://a/b/c/d;p?y"},
           Case{base, "", "http://a/b/c/d;p?q"},
           Case{base, "#s", "http://a/b/c/d;p?q"},
           Case{base, "g;x=1/../y?z=/../", "http://a/b/c/y?z=/../"},
           Case{base, "..", "http://a/b/"},
           Case{base, "../../../../g", "http://a/g"},
           Case{base, "g:h", "g:h"},
           Case{base, "a b/\xC3\xA9", "http://a/b/c/a%20b/%C3%A9"},
           Case{base, "https://x/a/../b", "https://x/a/../b"},
           Case{"x-demo://clip.m3u8", "1.ts", "x-demo://clip.m3u8/1.ts"},
           Case{"x-demo:clips/a.m3u8", "1.ts", "x-demo:clips/1.ts"},
           Case{base, "a\nb", nullptr},
           Case{"no-base", "1.ts", nullptr},
       })
    EXPECT_EQ(resolvedURL(c.base, c.reference).value_or("none"), c.url ? c.url : "none")
        << c.reference;
}

}  // namespace
}  // namespace box
