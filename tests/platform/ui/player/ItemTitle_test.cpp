#include "platform/ui/player/ItemTitle.h"

#include <utility>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ItemTitle, NamesFromURLs) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://a/b/film.mp4", "film.mp4"},
      {"http://a/My%20Film.mp4?x=/y.z#t", "My Film.mp4"},
      {"http://a/%C3%84pfel+B%e2%82%AC.mkv", "Äpfel+B€.mkv"},
      {"http://a/100%.mp4", "100%.mp4"},
      {"http://a/%4", "%4"},
      {"http://a/%zz%41", "%zzA"},
      // Does not decode to printable UTF-8.
      {"http://a/%FF.mp4", "%FF.mp4"},
      {"http://a/%C0%AF", "%C0%AF"},
      {"http://a/%ED%A0%80", "%ED%A0%80"},
      {"http://a/%F4%90%80%80", "%F4%90%80%80"},
      {"http://a/%E2%82", "%E2%82"},
      {"http://a/a%00b%0A", "a%00b%0A"},
      // No file name.
      {"http://films.example/", "films.example"},
      {"https://user:p%40ss@films.example:8443?q", "films.example"},
      {"http://[2001:db8::1]:80/", "[2001:db8::1]"},
      {"http://[2001:db8::1]/", "[2001:db8::1]"},
      {"x-demo://film.m3u8", "film.m3u8"},
      {"file:///media/film.mp4", "film.mp4"},
      {"film.mp4", "film.mp4"},
      {"", ""}};
  for (const auto& [url, name] : cases) EXPECT_EQ(nameFromURL(url), name) << url;
}

}  // namespace
}  // namespace platform
