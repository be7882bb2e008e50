/*
 * Replays several recordings as one stream ordered by time. Open learns the time span of each file
 * and closes it again; Advance then asks NextDue for the earliest record that is due, opening
 * files as the time line reaches them, and passes it to the receiver. Replay time is computed from
 * an anchor pair, a replay time and the clock reading that belongs to it, so whatever changes the
 * pace or the position must set a new anchor. The receiver may call Seek or Pause from inside a
 * delivery, which the generation counter makes visible to Advance.
 */
#include "Common/recording/RecordingPlayer.h"

#include "Common/recording/RecordingFiles.h"
#include "VexLibs/VexErrorLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

// One file of the replay. Pending means closed and still to be played from its start, Active means
// open with a reader, Done means nothing more to hand on until a seek goes back.
struct RecordingPlayer::Source {
    enum class State { Pending, Active, Done };
    std::string path;
    int64_t firstUs = 0;
    int64_t lastUs = 0;  // no record of the file lies after this
    std::unique_ptr<RecordingReader> reader;
    // The next status record, read ahead so that the files can be compared by time; valid while
    // hasHead is set.
    RecordedDatagram head;
    bool hasHead = false;
    State state = State::Pending;
    bool problemLogged = false;
    std::string problem;  // why the reading stopped short of the file's end
};

// Rounds down before 1970 too: -1 us becomes second -1, shown as 1969-12-31 23:59:59.
std::string ReplayTimeText(int64_t utcUs) {
    const int64_t seconds = utcUs >= 0 ? utcUs / 1'000'000 : -((-utcUs + 999'999) / 1'000'000);
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string ReplayCaptionText(int64_t utcUs) { return "REPLAY " + ReplayTimeText(utcUs); }

RecordingPlayer::RecordingPlayer(std::function<int64_t()> steadyUs, uint16_t statusPort, Deliver deliver)
    : steadyUs_(std::move(steadyUs)), statusPort_(statusPort), deliver_(std::move(deliver)) {}

// Defined here because Source is incomplete in the header, and destroying the unique_ptrs needs
// the full type.
RecordingPlayer::~RecordingPlayer() = default;

// Starts again at the beginning of the file, with no head yet; the caller follows with ReadHead. A
// file that no longer opens becomes Done, so the other files play on without it.
bool RecordingPlayer::Reopen(Source& source) {
    std::string error;
    source.reader = OpenRecordingFile(source.path, error);
    source.hasHead = false;
    if (!source.reader) {
        if (!source.problemLogged) LogInfo("Replay: " + error, 1);
        source.problemLogged = true;
        source.state = Source::State::Done;
        return false;
    }
    source.state = Source::State::Active;
    return true;
}

void RecordingPlayer::Close(Source& source, bool reachedEnd) {
    source.reader.reset();
    source.hasHead = false;
    source.state = reachedEnd ? Source::State::Done : Source::State::Pending;
}

// Moves to the next record addressed to the status port. At the end, or on a read problem, it
// closes the source as Done, so after false there is no reader left.
bool RecordingPlayer::ReadHead(Source& source) {
    if (!source.reader) return false;
    RecordedDatagram datagram;
    for (;;) {
        const RecordingReader::Result result = source.reader->Next(datagram);
        if (result == RecordingReader::Result::Datagram) {
            if (datagram.datagram.destination.port != statusPort_) continue;
            source.head = std::move(datagram);
            source.hasHead = true;
            return true;
        }
        if (result != RecordingReader::Result::End) {
            // Copied now, as Close below destroys the reader that holds the text.
            source.problem = source.reader->Problem();
            // A recording cut by a crash plays up to the cut; the line says where it stopped.
            if (!source.problemLogged) LogInfo("Replay: " + source.path + ": " + source.problem, 0);
            source.problemLogged = true;
        }
        Close(source, true);
        return false;
    }
}

bool RecordingPlayer::Open(const std::vector<std::string>& paths, std::vector<std::string>& problems) {
    sources_.clear();
    finished_ = false;
    playing_ = false;
    for (const std::string& path : paths) {
        auto source = std::make_unique<Source>();
        source->path = path;
        std::string error;
        source->reader = OpenRecordingFile(path, error);
        if (!source->reader) {
            problems.push_back(error);
            continue;
        }
        source->problemLogged = true;  // reported here, not again while playing
        if (!ReadHead(*source)) {
            problems.push_back(path + ": " + (source->problem.empty() ? "no status record" : source->problem));
            continue;
        }
        source->problemLogged = false;
        source->firstUs = source->lastUs = source->head.utcUs;
        const std::size_t slash = path.rfind('/');
        RecordingName name;
        // The name alone is not enough: a renamed file could hold another hour, and a seek past
        // its supposed end would then skip its records.
        if (ParseRecordingFileName(slash == std::string::npos ? path : path.substr(slash + 1), name) &&
            RecordingHourOf(source->firstUs) == name.hour) {
            // The last microsecond of the hour: for hour 1 this is 7199999999. It is an upper
            // limit, replaced by the real last time once Advance has played the file to its end.
            source->lastUs = (name.hour + 1) * kRecordingHourUs - 1;
        } else {
            // Not one of the recorder's hours: read it through once to learn its span.
            while (ReadHead(*source)) source->lastUs = std::max(source->lastUs, source->head.utcUs);
            source->problemLogged = false;
        }
        // Back to Pending, so opening many recordings does not keep as many files open; the span
        // just learned stays.
        Close(*source, false);
        sources_.push_back(std::move(source));
    }
    if (sources_.empty()) return false;
    startUs_ = std::numeric_limits<int64_t>::max();
    endUs_ = std::numeric_limits<int64_t>::min();
    for (const auto& source : sources_) {
        startUs_ = std::min(startUs_, source->firstUs);
        endUs_ = std::max(endUs_, source->lastUs);
    }
    Anchor(startUs_);
    return true;
}

std::vector<std::string> RecordingPlayer::Paths() const {
    std::vector<std::string> paths;
    for (const auto& source : sources_) paths.push_back(source->path);
    return paths;
}

void RecordingPlayer::Anchor(int64_t replayUs) {
    anchorReplayUs_ = replayUs;
    anchorSteadyUs_ = steadyUs_();
}

// With the anchor at replay time 1000000 and clock 500000, a clock of 700000 at speed 10 gives
// 1000000 + 200000 * 10 = 3000000. The value can run past the last record until Advance notices
// the end.
int64_t RecordingPlayer::NowUs() const {
    if (!playing_) return anchorReplayUs_;
    return anchorReplayUs_ + (steadyUs_() - anchorSteadyUs_) * speed_;
}

void RecordingPlayer::Play() {
    if (playing_ || finished_ || sources_.empty()) return;
    // Sets the clock half of the anchor anew, so that the time spent paused does not count.
    Anchor(anchorReplayUs_);
    playing_ = true;
}

void RecordingPlayer::Pause() {
    if (!playing_) return;
    // Must come before playing_ is cleared, since NowUs returns the old anchor once the player is
    // paused.
    Anchor(NowUs());
    playing_ = false;
    ++generation_;
}

void RecordingPlayer::SetSpeed(int speed) {
    // Fixes the position at the old speed first; otherwise the time already elapsed would be
    // counted again at the new one and the replay would jump.
    Anchor(NowUs());
    speed_ = std::clamp(speed, kReplayMinSpeed, kReplayMaxSpeed);
}

void RecordingPlayer::Seek(int64_t utcUs) {
    if (sources_.empty()) return;
    const int64_t target = std::clamp(utcUs, startUs_, endUs_);
    ++generation_;
    finished_ = false;
    for (const auto& owned : sources_) {
        Source& source = *owned;
        // Its first record is already at or after the target, so the file can wait closed until
        // NextDue reaches it.
        if (source.firstUs >= target) {
            Close(source, false);
            continue;
        }
        if (source.lastUs < target) {
            Close(source, true);
            continue;
        }
        // Read on from where the file is when that lies before the time sought, else from its start.
        if (!(source.state == Source::State::Active && source.hasHead && source.head.utcUs < target)) {
            if (!Reopen(source) || !ReadHead(source)) continue;
        }
        while (source.hasHead && source.head.utcUs < target) ReadHead(source);
    }
    // Anchored last, so that the time spent reading files does not move the replay past the
    // target.
    Anchor(target);
}

RecordingPlayer::Source* RecordingPlayer::NextDue(int64_t nowUs) {
    Source* next = nullptr;
    for (const auto& owned : sources_) {
        Source& source = *owned;
        if (source.state == Source::State::Pending && source.firstUs <= nowUs) {
            if (Reopen(source)) ReadHead(source);
        }
        if (source.state != Source::State::Active || !source.hasHead) continue;
        // The strict comparison gives records of equal time to the file that was opened first.
        if (!next || source.head.utcUs < next->head.utcUs) next = &source;
    }
    return next && next->head.utcUs <= nowUs ? next : nullptr;
}

std::size_t RecordingPlayer::Advance() {
    if (finished_ || sources_.empty()) return 0;
    // Taken once, so a slow receiver cannot keep this loop running by making ever more records
    // due.
    const int64_t now = NowUs();
    const uint64_t generation = generation_;
    std::size_t handed = 0;
    while (Source* source = NextDue(now)) {
        const RecordedDatagram record = std::move(source->head);
        source->hasHead = false;
        const int64_t recordUs = record.utcUs;
        // The next head is read before the delivery, because the receiver may seek and thereby
        // close or reposition this source.
        if (!ReadHead(*source)) source->lastUs = recordUs;  // its end is known now
        ++handed;
        deliver_(record);
        // The receiver sought or paused meanwhile: the rest waits for the next call.
        if (generation != generation_) return handed;
    }
    const bool done = std::all_of(sources_.begin(), sources_.end(),
                                  [](const auto& source) { return source->state == Source::State::Done; });
    if (done) {
        // Computed again because the ends taken from file names were upper limits.
        endUs_ = std::numeric_limits<int64_t>::min();
        for (const auto& source : sources_) endUs_ = std::max(endUs_, source->lastUs);
        finished_ = true;
        playing_ = false;
        Anchor(std::min(now, endUs_));
    }
    return handed;
}

int64_t RecordingPlayer::WaitUs() const {
    if (!playing_ || finished_) return -1;
    int64_t due = std::numeric_limits<int64_t>::max();
    for (const auto& source : sources_) {
        if (source->state == Source::State::Active && source->hasHead) due = std::min(due, source->head.utcUs);
        if (source->state == Source::State::Pending) due = std::min(due, source->firstUs);
    }
    // All files are Done but the end is not yet marked: 0 makes the caller run Advance at once,
    // which does that.
    if (due == std::numeric_limits<int64_t>::max()) return 0;
    const int64_t now = NowUs();
    // Rounded up so the caller does not wake early: 25 us of replay at speed 10 gives (25 + 9) /
    // 10 = 3, while 2 would cover just 20.
    return due <= now ? 0 : (due - now + speed_ - 1) / speed_;
}
