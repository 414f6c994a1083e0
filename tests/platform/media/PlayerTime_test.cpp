// Exact times and calls into the engine. These can be tested only in virtual time with the
// simulated engine, which records its calls.

#include <gmock/gmock.h>

#include "platform/foundation/log/TVSLogger.h"
#include "platform/media/MediaLogKeys.h"
#include "platform/media/TimedMetadataItem.h"
#include "sim/Box.h"
#include "sim/MediaEngine.h"
#include "sim/MediaLibrary.h"
#include "tests/player/PlayerEvents.h"

namespace {

using testing::ElementsAre;

class PlayerTimeTest : public testing::Test {
 protected:
  PlayerTimeTest() {
    for (const char* url : {"a", "b", "c"})
      box.mediaLibrary().add(url, {.loadDelay = 0.5, .duration = 10});
  }
  void begin(const Texts& urls) {
    playlist = playlistOf(urls);
    player->setPlaylist(playlist);
  }
  void advance(double seconds) { box.advance(platform::durationFromSeconds(seconds)); }
  sim::MediaEngine& engine() { return *box.mediaLibrary().engines().back(); }

  sim::Box box{{.logLevel = 0}};
  std::shared_ptr<TVSPlayer> player = std::make_shared<TVSPlayer>("test");
  PlayerEvents events{*player};
  std::shared_ptr<TVSPlaylist> playlist;
};

TEST_F(PlayerTimeTest, ElapsedTimeObserversRunEverySecondAndMoreOftenInAScan) {
  begin({"a"});
  advance(0.5);
  std::vector<std::pair<double, bool>> calls;
  auto token =
      player->addElapsedTimeObserver([&](double elapsed, const auto&, double, bool scanning) {
        calls.emplace_back(elapsed, scanning);
      });
  advance(2.5);
  player->scanAtRate(-4);
  advance(0.5);
  EXPECT_THAT(calls, ElementsAre(std::pair(1.0, false), std::pair(2.0, false), std::pair(1.5, true),
                                 std::pair(0.5, true)));
  player->play();
  box.run();
  token.reset();
  EXPECT_EQ(*box.mainQueue().nextDeadline() - box.clock().now(), platform::durationFromSeconds(9.5))
      << "the only timer is the end of the item";
}

TEST_F(PlayerTimeTest, TheErrorLogHasEachFailedRequestAndEachFailedItemOnce) {
  const auto errorOf = [](std::int64_t code) {
    return platform::Error{std::string(platform::kURLErrorDomain), code, {}, {}, {}};
  };
  const auto log = [&] {
    Texts lines;
    const auto entries = player->errorLog();
    if (!entries) return lines;
    for (const platform::Value& each : *entries) {
      const auto& entry = *each.asDictionary();
      lines.push_back(*entry.string(platform::kErrorLogURI) + " " +
                      std::to_string(entry.number(platform::kErrorLogStatusCode)->int64Value()));
    }
    return lines;
  };
  begin({"a", "b", "c"});
  advance(1);
  EXPECT_EQ(player->errorLog(), std::nullopt);
  engine().addFailedRequest({box.clock().date(), "a/2", errorOf(404)});
  EXPECT_THAT(log(), ElementsAre("a/2 404"));
  engine().fail(errorOf(-1005));
  advance(1);
  EXPECT_THAT(log(), ElementsAre("a/2 404", "a -1005"));
  // The item fails because its own URL cannot be loaded.
  engine().addFailedRequest({box.clock().date(), "b", errorOf(403)});
  engine().fail(errorOf(403));
  advance(1);
  EXPECT_THAT(log(), ElementsAre("a/2 404", "a -1005", "b 403"));
  engine().addFailedRequest({box.clock().date(), "c/1", errorOf(500)});
  player->stop();
  EXPECT_THAT(log(), ElementsAre("a/2 404", "a -1005", "b 403", "c/1 500"));
  player->play();
  advance(1);
  engine().addFailedRequest({box.clock().date(), "c/2", errorOf(500)});
  begin({"a"});
  EXPECT_EQ(player->errorLog(), std::nullopt) << "a new playlist has a new log";
}

TEST_F(PlayerTimeTest, ReportsBufferingBeforeReadyAndTimedMetadataAtTheirTime) {
  platform::TimedMetadataItem chapter;
  chapter.value = "chapter";
  box.mediaLibrary().add("a", {.loadDelay = 1,
                               .duration = 10,
                               .timedMetadata = {{.position = 2, .items = {chapter}}},
                               .buffering = {{0.25, 20}, {0.5, 60}}});
  int calls = 0;
  const auto token = player->addFactsObserver([&] { ++calls; });
  begin({"a"});
  EXPECT_EQ(player->bufferingPercent(), std::nullopt);
  advance(0.5);
  EXPECT_EQ(player->bufferingPercent(), 60);
  EXPECT_EQ(calls, 2);
  advance(1);
  EXPECT_EQ(player->bufferingPercent(), std::nullopt);
  EXPECT_THAT(player->currentPlayerItem()->timedMetadata(), testing::IsEmpty());
  advance(2);
  ASSERT_THAT(player->currentPlayerItem()->timedMetadata(), testing::SizeIs(1));
  EXPECT_EQ(player->currentPlayerItem()->timedMetadata()[0].value, platform::Value("chapter"));
  EXPECT_EQ(calls, 3);
}

TEST_F(PlayerTimeTest, APausedLiveStreamContinuesAtTheStartOfItsWindow) {
  box.mediaLibrary().add("live", {.loadDelay = 0.5, .liveWindow = 30});
  begin({"live"});
  player->pause();
  advance(100);
  EXPECT_EQ(player->elapsedTime(), 30.5);
  player->play();
  advance(1);
  EXPECT_THAT(player->cachedSeekableTimeRanges(), ElementsAre(platform::TimeRange{101, 30}));
  EXPECT_EQ(player->elapsedTime(), 101);
}

TEST_F(PlayerTimeTest, PreparesTheNextItemBeforeTheEnd) {
  box.mediaLibrary().add("long", {.loadDelay = 0.5, .duration = 100});
  begin({"long", "missing", "b"});
  advance(0.5);
  const auto prepared = [&] {
    const auto item = engine().preparedItem();
    return item ? item->url() : "-";
  };
  // `body` runs, `seconds` pass, then `prepared` is the prepared item.
  const struct {
    const char* what;
    std::function<void()> body;
    double seconds;
    const char* prepared;
  } steps[] = {
      {"more than 10 s before the end", [] {}, 89.75, "-"},
      {"10 s before the end", [] {}, 0.25, "missing"},
      {"seek back", [&] { player->setElapsedTime(50); }, 0, "-"},
      {"rate 2, more than 10 s before the end", [&] { player->setRateUsedForPlayback(2); }, 14.75,
       "-"},
      {"rate 2, less than 10 s before the end", [] {}, 0.5, "missing"},
      {"end action Pause", [&] { player->setMediaItemEndAction(TVSMediaItemEndAction::Pause); }, 0,
       "-"},
      {"end action Advance", [&] { player->setMediaItemEndAction(TVSMediaItemEndAction::Advance); },
       0, "missing"},
      {"another next item", [&] { playlist->insertMediaItem(mediaItem("c"), 1); }, 0, "c"},
      {"next item removed", [&] { playlist->removeMediaItemAtIndex(1); }, 0, "missing"},
      {"paused", [&] { player->pause(); }, 100, "missing"},
      {"seek back at rate 1",
       [&] {
         player->setElapsedTime(10);
         player->setRateUsedForPlayback(1);
         player->play();
       },
       0, "-"},
      {"end time set",
       [&] {
         player->currentPlayerItem()->setForwardPlaybackEndTime(platform::MediaTime::seconds(20));
       },
       0, "missing"},
  };
  for (const auto& step : steps) {
    step.body();
    box.run();
    advance(step.seconds);
    EXPECT_EQ(prepared(), step.prepared) << step.what;
  }
  events.take();
  advance(10);
  EXPECT_THAT(events.take(), ElementsAre("end long", "will long", "did missing", "loading",
                                         "will missing", "did b"))
      << "a failure of a prepared item is reported when it becomes current";
  EXPECT_EQ(player->errorLog()->size(), 1U);
  advance(0.5);
  EXPECT_EQ(player->state(), TVSPlaybackState::Playing);
  engine().clearCalls();
  playlist->appendMediaItem(mediaItem("a"));
  box.run();
  EXPECT_THAT(engine().calls(), ElementsAre("prepare a"));
  player->stop();
  EXPECT_EQ(prepared(), "-");
  EXPECT_EQ(box.mainQueue().nextDeadline(), std::nullopt);
}

TEST_F(PlayerTimeTest, LogOfAFailureHasTheURLWithoutSecrets) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://host/a/film.mp4", "http://host/a/film.mp4"},
      {"https://me:pass@word@host:8000/a@b?token=1&x=://y@z#t", "https://host:8000/a@b?..."},
      {"http://me@host", "http://host"},
      {"http://host?next=http://me:secret@other/", "http://host?..."},
      {"http://host/a#@", "http://host/a?..."},
      {"data:text/plain,secret", "data:..."},
      {"film.mp4", "film.mp4"},
      {"://", "://"},
      {"?@", "?..."},
      {"", ""},
  };
  TVSLogger::setLevel(TVSSystemLog, 3);
  for (const auto& [url, printed] : cases) {
    box.mediaLibrary().add(url, {.loadFailure = platform::Error{"D", 5, "text", {}, {}}});
    begin({url});
    player->play();
    box.clearLog();
    advance(1);
    EXPECT_EQ(box.logCount(platform::formatLog("Cannot play %@: ", std::string(printed))), 1U)
        << url << testing::PrintToString(box.log());
  }
}

}  // namespace
