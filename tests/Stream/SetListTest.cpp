// A scripted night through the stream's outputs on the manual queue's virtual
// clock, into a real SQLite file; then the file after kill -9, and its forms.
#include "Platform/ManualMainQueue.h"
#include "Services/SetList/SetListFormat.h"
#include "Services/Stream/StreamOutputs.h"
#include "support/SqliteFile.h"
#include "support/TempDir.h"

#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tunewright::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// 2026-12-18 22:00:00 UTC.
constexpr int64_t evening = 1797631200;

// Tracks made here carry a tempo and a key in words unless a test changes them. The default key
// shows where notation changes: played through the outputs, "A minor" is read back as "8A", while
// a track recorded directly in a store keeps "A minor".
NowPlayingTrack song(std::string title, std::string artist = "Artist", std::string key = "A minor") {
  NowPlayingTrack t;
  t.title = std::move(title);
  t.artist = std::move(artist);
  t.bpm = 124;
  t.key = std::move(key);
  t.source = "Mixxx";
  t.detection = "Mixxx current-track metadata";
  return t;
}

// Keeps the order of the plays, so that an ElementsAre on the result checks the order as well as
// the titles.
std::vector<std::string> titles(const std::vector<Play>& plays) {
  std::vector<std::string> all;
  for (const Play& play : plays) all.push_back(play.track.title);
  return all;
}

// Each test gets its own folder and queue, so the virtual clock starts at `evening` and no set
// list is left over from another test.
class SetListTest : public ::testing::Test {
protected:
  // The expected dates and hours are written in UTC, so the zone is fixed before anything formats
  // a time. The tzset call makes the C library take up the new TZ.
  SetListTest() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~SetListTest() override { ::unsetenv("TZ"); }

  // Opens the store right away and hands it over ready. The outputs' wall clock is `evening` plus
  // whatever the queue was advanced, so time passes only where a test calls advance: after 5min it
  // reads 22:05:00. The lambda holds `this`, so the outputs must go before the fixture does.
  std::unique_ptr<StreamOutputs> outputs() {
    StreamOutputs::Parts parts;
    parts.clock = [this] { return WallClock::from_time_t(evening) + (queue.now() - ManualMainQueue::TimePoint{}); };
    parts.setList = std::make_shared<SetListStore>(file);
    return std::make_unique<StreamOutputs>(queue, std::move(parts));
  }
  /// As the window and `serve` open it: again until it opens, an unreadable file kept aside.
  std::unique_ptr<StreamOutputs> reopeningOutputs() {
    StreamOutputs::Parts parts;
    parts.clock = [this] { return WallClock::from_time_t(evening) + (queue.now() - ManualMainQueue::TimePoint{}); };
    // A function is passed instead of a store, so opening can be tried again later. What it writes
    // to `told` is how the reason reaches the outputs.
    parts.openSetList = [this](std::string& told) { return SetListStore::openKeepingAsideUnreadable(file, told); };
    return std::make_unique<StreamOutputs>(queue, std::move(parts));
  }
  // Reads the file through a store of its own, so it sees what was really written and not what
  // some outputs still hold in memory. The tests call it after resetting their outputs.
  std::vector<std::string> written() {
    SetListStore store(file);
    return titles(store.playedSince(0));
  }
  // Leaves the track on air when the time is over. It ends only when the next track starts, when
  // trackOffAir is called or when the caller resets the outputs, so two calls in a row give plays
  // without a gap.
  void play(StreamOutputs& out, const NowPlayingTrack& track, std::chrono::milliseconds length) {
    out.trackOnAir(track);
    queue.advance(length);
  }

  // Declared before `file`, whose initializer uses it, and destroyed after `file` and the queue.
  TempDir folder;
  // The two folders above the file do not exist at first: opening the store has to create them.
  std::filesystem::path file = folder / "data/Tunewright/setlist.sqlite";
  ManualMainQueue queue;
};

// In seconds after `evening`: Opener runs 0 to 300, the peek 300 to 310, Second 310 to 580, Encore
// 7720 to 8080, and Next night starts at 15340, which is 02:15:40 on the 19th.
TEST_F(SetListTest, ANightKeepsTracksOnAirForThirtySecondsInOrderAndTwoHoursOfSilenceEndIt) {
  auto out = outputs();
  play(*out, song("Opener"), 5min);
  play(*out, song("Cue peek"), 10s); // a quick look at a cue
  // Exactly thirty seconds before the next call, so the limit itself counts as long enough.
  play(*out, song("Second"), 30s);
  // Differs in case and outer spaces only. The play goes on with its start at 310, and the four
  // minutes that follow are added to the first thirty seconds: 270 in all.
  out->trackOnAir(song("second", " artist ")); // the same track announced again
  queue.advance(4min);
  out->trackOffAir();
  queue.advance(119min); // under two hours of silence: the same night
  play(*out, song("Encore"), 6min);
  out->trackOffAir();
  // Silence is counted from the end of Encore, not from its start, so the extra minute puts this
  // just past the limit.
  queue.advance(2h + 1min);
  play(*out, song("Next night"), 31s);
  out.reset(); // the program ends while the track is on air

  // A new store on the same file, so all the checks below are on what reached the disk.
  SetListStore store(file);
  const auto nights = store.nights();
  ASSERT_EQ(nights.size(), 2u);
  ASSERT_THAT(titles(nights[0].plays), ElementsAre("Opener", "Second", "Encore"));
  EXPECT_THAT(titles(nights[1].plays), ElementsAre("Next night"));
  const Play& opener = nights[0].plays[0];
  EXPECT_EQ(opener.started, evening);
  EXPECT_EQ(opener.ended, evening + 300);
  EXPECT_EQ(opener.track.key, "8A");
  EXPECT_EQ(opener.track.source, "Mixxx");
  EXPECT_EQ(nights[0].plays[1].started, evening + 310);
  EXPECT_EQ(nights[0].plays[1].ended, evening + 310 + 270);
  EXPECT_EQ(nights[0].started, evening);
  // The outputs went while this track was on air, and nobody said when it stopped, so its end
  // stays empty instead of being made up.
  EXPECT_EQ(nights[1].plays[0].ended, std::nullopt);

  EXPECT_EQ(store.nightsOn("2026-12-18").size(), 1u);
  EXPECT_EQ(store.nightsOn("2026-12-19").size(), 1u);
  EXPECT_TRUE(store.nightsOn("2026-12-20").empty());
  // The bound is inclusive: Second started at exactly evening + 310 and is in the result.
  EXPECT_THAT(titles(store.playedSince(evening + 310)), ElementsAre("Second", "Encore", "Next night"));
}

// The two hours run from when the last track left the air, at six minutes, and one second more is
// enough for the night to be over. With nothing played there is no night either.
TEST_F(SetListTest, TonightIsTheLastNightWhileItsLastTrackIsUnderTwoHoursOld) {
  auto out = outputs();
  EXPECT_EQ(out->setList().tonight(), std::nullopt);
  play(*out, song("One"), 3min);
  play(*out, song("Two"), 3min);
  out->trackOffAir();
  auto tonight = out->setList().tonight();
  ASSERT_TRUE(tonight);
  EXPECT_THAT(titles(tonight->plays), ElementsAre("One", "Two"));
  queue.advance(2h + 1s);
  EXPECT_EQ(out->setList().tonight(), std::nullopt);
}

// A date is a local one: only the nights near it are read, and they must be
// the nights whose first track started on that day where the DJ is.
TEST_F(SetListTest, ADateNamesTheNightsThatStartedOnItInLocalTime) {
  constexpr int64_t lateOnThe18th = 1797587940; // 2026-12-18 09:59 UTC
  {
    // Recorded directly in the store, with times given by hand, so neither the queue nor the
    // thirty-second rule plays a part here.
    SetListStore store(file);
    EXPECT_EQ(store.lastNight(), std::nullopt);
    store.record(song("First"), lateOnThe18th);
    // In Kiritimati this is 00:00 on the 19th, yet it belongs to the night that began a minute
    // earlier on the 18th. The date of a night is that of its first track.
    store.record(song("Second"), lateOnThe18th + 60);
    store.record(song("Later"), lateOnThe18th + 9000); // two and a half hours on: another night
  }
  // The titles are those of the first track of each night expected for that date, in order. An
  // empty list means that the date names no night.
  struct Case {
    const char* zone;
    const char* date;
    std::vector<std::string> firstTitles;
  };
  // The two nights start at 09:59 and 12:29 UTC. In Los Angeles, eight hours behind, that is 01:59
  // and 04:29 on the same day. The impossible February date must give nothing, not roll over into
  // March.
  const Case cases[] = {
      {"UTC", "2026-12-18", {"First", "Later"}},       {"UTC", "2026-12-19", {}},
      {"Pacific/Kiritimati", "2026-12-18", {"First"}}, // UTC+14: 23:59, then 02:29 the next day
      {"Pacific/Kiritimati", "2026-12-19", {"Later"}}, {"America/Los_Angeles", "2026-12-18", {"First", "Later"}},
      {"America/Los_Angeles", "2026-12-17", {}},       {"UTC", "2026-02-31", {}}, // no such day
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    // Opened after the zone was changed, so nothing worked out under the zone of the case before
    // can carry over.
    SetListStore store(file);
    std::vector<std::string> firsts;
    // Uses at(0), so a night without plays would throw and fail the test instead of reading past
    // the end.
    for (const Night& night : store.nightsOn(c.date)) firsts.push_back(night.plays.at(0).track.title);
    EXPECT_EQ(firsts, c.firstTitles) << c.zone << " " << c.date;
  }
  SetListStore store(file);
  // The last night is split off by the gap alone: 8940 seconds lie between the starts of Second
  // and Later, more than the 7200 of two hours.
  const auto last = store.lastNight();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->started, lateOnThe18th + 9000);
  EXPECT_THAT(titles(last->plays), ElementsAre("Later"));
}

/// Another writer's transaction on the file, as long as the object lives.
class OtherWriter {
public:
  // BEGIN EXCLUSIVE takes the write lock at once, where a plain BEGIN would wait for the first
  // statement. From here on other connections cannot write to the file.
  explicit OtherWriter(const std::filesystem::path& file) {
    sqlite3_open(file.c_str(), &db_);
    sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
  }
  ~OtherWriter() { release(); }
  // May be called early and then again by the destructor: the null handle marks that the lock is
  // already gone.
  void release() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

private:
  sqlite3* db_ = nullptr;
};

/// Files may grow no further than they are while the object lives (a disk that filled).
class FullDisk {
public:
  // Uses the process's file size limit in place of a full disk. It holds for every file this
  // process writes, so the object should live only around the writes meant to fail.
  FullDisk(const std::filesystem::path& file) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, the write
    // fails with an error that SQLite can report.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Starts from the saved limits, so that only the soft one changes. The hard limit stays as it
    // was, which is what allows release to raise the soft one again.
    rlimit full = saved_;
    std::error_code ignored;
    // One byte more than the write-ahead log has now, so no further page fits in it. Without a log
    // file_size gives the largest value, which wraps to 0 when 1 is added, and then no file can
    // grow at all.
    full.rlim_cur = std::filesystem::file_size(file.string() + "-wal", ignored) + 1;
    ::setrlimit(RLIMIT_FSIZE, &full);
  }
  ~FullDisk() { release(); }
  // Puts back the same saved values however often it runs, so an early call and the destructor do
  // not disturb each other.
  void release() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

// From `start`, Before runs 0 to 40, Kept 40 to 80, and Also kept from 80 until after the retry at
// 130. The times in the file must be those of the music, not of the late writing.
TEST_F(SetListTest, TracksThatCannotBeWrittenAreKeptInOrderAndWrittenOnceTheyCan) {
  // The expected end of the last track adds ten seconds for the retry, so a changed interval stops
  // the build here instead of failing below with odd numbers.
  static_assert(SetListRecorder::retryInterval == 10s);
  for (const std::string cause : {"locked by another writer", "disk full"}) {
    std::filesystem::remove_all(folder / "data");
    // The queue is shared by both causes and does not go back, so the second round starts 130
    // seconds later than the first. The expected times count from here.
    const int64_t start =
        evening + std::chrono::duration_cast<std::chrono::seconds>(queue.now() - ManualMainQueue::TimePoint{}).count();
    auto out = outputs();
    play(*out, song("Before"), 40s);
    {
      // Only one of the two is filled. Both go at the end of the block, which lifts the cause
      // before the queue moves on to the retry.
      std::unique_ptr<OtherWriter> writer;
      std::unique_ptr<FullDisk> full;
      if (cause == "disk full")
        full = std::make_unique<FullDisk>(file);
      else
        writer = std::make_unique<OtherWriter>(file);
      play(*out, song("Kept"), 40s); // ends Before, writes Kept: both wait
      play(*out, song("Also kept"), 40s);
      EXPECT_THAT(out->setList().problem(), HasSubstr("tracks are kept until they can be written")) << cause;
    }
    // One full interval is enough for a retry to fall due, whatever part of it had passed already.
    queue.advance(SetListRecorder::retryInterval);
    EXPECT_EQ(out->setList().problem(), "") << cause;
    out->trackOffAir();
    out.reset();
    SetListStore store(file);
    const auto plays = store.playedSince(0);
    ASSERT_THAT(titles(plays), ElementsAre("Before", "Kept", "Also kept")) << cause;
    EXPECT_EQ(plays[0].ended, start + 40) << cause;
    EXPECT_EQ(plays[1].started, start + 40) << cause;
    EXPECT_EQ(plays[1].ended, start + 80) << cause;
    // It left the air once the retry had written it.
    EXPECT_EQ(plays[2].ended, start + 120 + 10) << cause;
  }
}

// The tempo and key found for a track on air reach its one row, whether the
// row was written yet or not, and also when the file was locked meanwhile.
TEST_F(SetListTest, ATrackUpdateGivesItsRowTheFoundValuesAndNeverASecondRow) {
  // The cases differ in whether the row exists when the update comes (thirty seconds on air write
  // it) and whether it can be changed at that moment.
  struct Case {
    const char* when;
    std::chrono::seconds updatedAfter;
    bool locked;
  };
  const Case cases[] = {{"before the row is written", 10s, false},
                        {"after the row is written", 40s, false},
                        {"while the file is locked", 40s, true}};
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder / "data");
    auto out = outputs();
    // An empty key and a tempo of 0 mean that neither is known yet. Title and artist stay the same
    // below, so the update is about the same track.
    NowPlayingTrack found = song("Strobe", "deadmau5", "");
    found.bpm = 0;
    play(*out, found, c.updatedAfter);
    found.bpm = 126;
    found.key = "F minor";
    {
      std::unique_ptr<OtherWriter> writer;
      if (c.locked) writer = std::make_unique<OtherWriter>(file);
      out->trackUpdated(found);
      out->trackUpdated(found); // told twice: still one row
    }
    // Forty seconds cover both what is still open: the retry after the lock, and the rest of the
    // thirty seconds for the track updated after ten.
    queue.advance(SetListRecorder::retryInterval + 30s);
    play(*out, song("Next"), 40s);
    out->trackOffAir();
    out.reset();

    SetListStore store(file);
    const auto nights = store.nights();
    ASSERT_EQ(nights.size(), 1u) << c.when;
    ASSERT_THAT(titles(nights[0].plays), ElementsAre("Strobe", "Next")) << c.when;
    const Play& strobe = nights[0].plays[0];
    EXPECT_EQ(strobe.track.bpm, 126) << c.when;
    // The key was given as "F minor", so an update has its key turned into Camelot notation just
    // as a new track does.
    EXPECT_EQ(strobe.track.key, "4A") << c.when;
    EXPECT_NE(strobe.ended, std::nullopt) << c.when;
    EXPECT_THAT(SetListFormat::text(nights), HasSubstr("deadmau5 - Strobe  (126 BPM, 4A, Mixxx)")) << c.when;
  }
}

// Each case spoils the file in another way, then checks three things: the user is told, a new list
// works, and the old file is still there under another name.
TEST_F(SetListTest, AFileThatIsNoSetListIsKeptAsideAndANewOneStarted) {
  {
    // A true set list is written first, closed at the end of the block, so that the truncated case
    // starts from real content.
    auto out = outputs();
    play(*out, song("Earlier"), 40s);
  }
  const std::string real = readFile(file);
  // A hundred bytes is the length of SQLite's file header, so the file still begins like a
  // database but has no complete page.
  auto truncated = [&] { writeFile(file, real.substr(0, 100)); };
  auto randomBytes = [&] { writeFile(file, std::string(8192, '\x5a')); };
  // A sound database with a table that is not ours: here the content has to be recognised, as
  // SQLite itself finds nothing to complain about.
  auto foreign = [&] { executeSql(file, "CREATE TABLE library (id INTEGER PRIMARY KEY, location TEXT);"); };
  // Creating a folder below the path makes the path itself a folder, and one that is not empty.
  auto aFolder = [&] { std::filesystem::create_directories(file / "inside"); };
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {{"truncated", truncated},
                                                                            {"random bytes", randomBytes},
                                                                            {"another program's database", foreign},
                                                                            {"a folder", aFolder}};
  for (const auto& [name, make] : cases) {
    // The whole folder goes, not just the file, so neither a leftover log nor a file kept aside by
    // the case before can count in this one.
    std::filesystem::remove_all(file.parent_path());
    std::filesystem::create_directories(file.parent_path());
    make();
    auto out = reopeningOutputs();
    EXPECT_THAT(out->setList().problem(), HasSubstr("It was kept as setlist.sqlite.unreadable-")) << name;
    play(*out, song("After"), 40s);
    out.reset();
    EXPECT_THAT(written(), ElementsAre("After")) << name;
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      kept += entry.path().filename().string().starts_with("setlist.sqlite.unreadable-");
    // Counted by prefix, so more than one entry may match. What matters is that at least one is
    // there.
    EXPECT_GE(kept, 1) << name;
  }
}

TEST_F(SetListTest, ASetListThatCannotBeOpenedAtStartIsOpenedOnceTheCauseIsGone) {
  // Where its folder should be there is a file: nothing can be created.
  writeFile(file.parent_path(), "in the way");
  // Construction must succeed although the store cannot be opened. The reason is then found in
  // problem().
  auto out = reopeningOutputs();
  EXPECT_THAT(out->setList().problem(), HasSubstr("Set list: its folder"));
  play(*out, song("Waiting"), 40s);
  EXPECT_THAT(out->setList().problem(), HasSubstr("1 track is kept until it can be written"));
  std::filesystem::remove(file.parent_path());
  // This retry has to open the store first and then write the waiting track, both in one step.
  queue.advance(SetListRecorder::retryInterval);
  EXPECT_EQ(out->setList().problem(), "");
  out.reset();
  EXPECT_THAT(written(), ElementsAre("Waiting"));
}

// A child process records one track and kills itself, so no destructor runs and SQLite gets no
// chance to close the file. The parent then opens what is left.
TEST_F(SetListTest, ATrackOnAirForThirtySecondsSurvivesKillMinusNine) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetListStore store(file);
    const int64_t id = store.record(song("Survivor"), evening);
    (void)id;
    ::kill(::getpid(), SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Proves that the child died by the signal. Had it failed earlier and ended normally, the checks
  // below would say nothing about a kill.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal")); // the log was never checkpointed
  // Opening the file again makes SQLite read the committed row back from the log.
  SetListStore store(file);
  EXPECT_THAT(titles(store.playedSince(0)), ElementsAre("Survivor"));
}

TEST_F(SetListTest, OutsideTextStaysDataInEveryForm) {
  SetListStore store(file);
  // A title that would end an SQL string and an artist that a spreadsheet would take for a
  // formula.
  store.record(song("Title'); DROP TABLE plays; --", "=HYPERLINK(\"x\")"), evening);
  // Holds a line break, escape sequences and the two-byte form of a C1 control character, next to
  // a comma and quotes in the artist that matter only to CSV.
  NowPlayingTrack odd = song("Line\nbreak \x1b[31mred\x1b[0m \xc2\x9b", "Comma, \"quoted\"");
  odd.bpm = 0;
  odd.key = "";
  // 400 seconds are 6 minutes 40, shown as 22:06: the minute is cut, not rounded.
  store.record(odd, evening + 400);
  const auto nights = store.nights();
  ASSERT_EQ(nights.size(), 1u);
  ASSERT_EQ(nights[0].plays.size(), 2u);
  EXPECT_EQ(nights[0].plays[0].track.title, "Title'); DROP TABLE plays; --");

  const std::string text = SetListFormat::text(nights);
  // Each control character becomes one replacement character, so a title cannot start a new line
  // or colour a terminal. With no tempo and no key, only the source is left in the brackets.
  EXPECT_EQ(text, "Set list 2026-12-18 (from 22:00)\n"
                  "22:00  =HYPERLINK(\"x\") - Title'); DROP TABLE plays; --  (124 BPM, A minor, Mixxx)\n"
                  "22:06  Comma, \"quoted\" - Line\xEF\xBF\xBD"
                  "break \xEF\xBF\xBD[31mred\xEF\xBF\xBD[0m \xEF\xBF\xBD"
                  "  (Mixxx)\n");
  const std::string csv = SetListFormat::csv(nights);
  // The apostrophe in front keeps a spreadsheet from running the formula. The field is quoted
  // because it contains quotes, and those are doubled.
  EXPECT_THAT(csv, HasSubstr("2026-12-18,2026-12-18 22:00,\"'=HYPERLINK(\"\"x\"\")\",Title'); DROP TABLE plays; --,"));
  // Here the line break stays, inside quotes, since a CSV field may span lines.
  EXPECT_THAT(csv, HasSubstr(",\"Comma, \"\"quoted\"\"\",\"Line\nbreak"));
  const std::string m3u = SetListFormat::m3u(nights);
  EXPECT_EQ(m3u.substr(0, 8), "#EXTM3U\n");
  EXPECT_EQ(std::count(m3u.begin(), m3u.end(), '\n'), 4); // header, playlist name, one line per track
  const auto value = SetListFormat::toJson(nights);
  EXPECT_EQ(value["nights"][0]["date"], "2026-12-18");
  // The JSON value keeps the text unchanged, control characters included: escaping is left to the
  // moment it is written out.
  EXPECT_EQ(value["nights"][0]["tracks"][1]["title"], "Line\nbreak \x1b[31mred\x1b[0m \xc2\x9b");
  EXPECT_EQ(value["nights"][0]["tracks"][0]["started"], "2026-12-18T22:00:00Z");
  // Recording the second track did not end the first: the store sets no end on its own.
  EXPECT_EQ(value["nights"][0]["tracks"][0]["ended"], nullptr);
}

// Names match in lower case only, and an empty name is no format instead of a default.
TEST_F(SetListTest, FormatNamesAreExact) {
  EXPECT_EQ(SetListFormat::parseKind("csv"), SetListFormat::Kind::csv);
  EXPECT_EQ(SetListFormat::parseKind("json"), SetListFormat::Kind::json);
  EXPECT_EQ(SetListFormat::parseKind("CSV"), std::nullopt);
  EXPECT_EQ(SetListFormat::parseKind(""), std::nullopt);
}

} // namespace
} // namespace tunewright::testing
