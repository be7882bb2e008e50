/*
 * Reads the process's own CPU time, start time, memory and descriptor figures from procfs and
 * system calls. ReadProcessMetrics gathers the clock constants and the boot time first, because
 * ParseProcStat needs them to turn ticks and pages into seconds and bytes. The parsers work on
 * plain text, and a figure that cannot be read is left out without stopping the others.
 */
#include "Common/metrics/ProcessMetrics.h"

#include <charconv>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Accepts an unsigned decimal that fills the whole text: "42" gives 42, while "-1", "12x" and an
// empty text give nothing.
std::optional<double> Number(std::string_view text)
{
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return static_cast<double>(value);
}

// Splits at blanks and line ends, and a run of them makes no empty field. The views point into
// text, which must outlive them.
std::vector<std::string_view> Fields(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \n", at);
        if (start == std::string_view::npos) break;
        const std::size_t stop = text.find_first_of(" \n", start);
        fields.push_back(text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
        at = stop == std::string_view::npos ? text.size() : stop;
    }
    return fields;
}

// A file that cannot be opened reads as empty, which the parsers take as "nothing known".
std::string ReadSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ProcessMetrics ParseProcStat(std::string_view statText, const ProcClock& clock)
{
    ProcessMetrics out;
    // The command name may itself hold blanks and brackets, so the last bracket is the one that
    // ends it: in "7 (a) b) S 1" the fields start at "S".
    const std::size_t close = statText.rfind(')');
    if (close == std::string_view::npos) return out;
    // Field 3 (the state) is the first after the command name; utime and stime are fields 14
    // and 15, starttime 22, vsize 23, rss 24 (proc(5)).
    const std::vector<std::string_view> fields = Fields(statText.substr(close + 1));
    const auto field = [&fields](std::size_t number) -> std::optional<double> {
        // Field 14 is element 11 here. A line that is too short gives no value.
        return number - 3 < fields.size() ? Number(fields[number - 3]) : std::nullopt;
    };
    const auto utime = field(14);
    const auto stime = field(15);
    // 250 user and 50 system ticks at 100 ticks per second make 3 s.
    if (utime && stime && clock.ticksPerSecond > 0) out.cpuSeconds = (*utime + *stime) / clock.ticksPerSecond;
    const auto start = field(22);
    if (start && clock.bootTimeSeconds && clock.ticksPerSecond > 0) {
        // Field 22 counts ticks since boot: with a boot time of 1000 s, 5000 ticks at 100 per
        // second give 1050 s.
        out.startTimeSeconds = *clock.bootTimeSeconds + *start / clock.ticksPerSecond;
    }
    out.virtualBytes = field(23);
    // The resident size is counted in pages: 200 pages of 4096 bytes are 819,200 bytes.
    if (const auto pages = field(24)) out.residentBytes = *pages * clock.pageBytes;
    return out;
}

std::optional<double> ParseBootTime(std::string_view procStatText)
{
    std::size_t at = 0;
    while (at < procStatText.size()) {
        std::size_t end = procStatText.find('\n', at);
        if (end == std::string_view::npos) end = procStatText.size();
        const std::string_view line = procStatText.substr(at, end - at);
        // The blank is part of the match, so a longer key that begins the same way is passed over.
        if (line.substr(0, 6) == "btime ") {
            const std::vector<std::string_view> fields = Fields(line);
            return fields.size() == 2 ? Number(fields[1]) : std::nullopt;
        }
        at = end + 1;
    }
    return std::nullopt;
}

ProcessMetrics ReadProcessMetrics(const std::string& procRoot)
{
    ProcClock clock;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const long page = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure; the value ProcClock starts with then stands.
    if (ticks > 0) clock.ticksPerSecond = static_cast<double>(ticks);
    if (page > 0) clock.pageBytes = static_cast<double>(page);
    clock.bootTimeSeconds = ParseBootTime(ReadSmallFile(procRoot + "/stat"));
    ProcessMetrics out = ParseProcStat(ReadSmallFile(procRoot + "/self/stat"), clock);

    if (DIR* folder = ::opendir((procRoot + "/self/fd").c_str())) {
        // The folder's own descriptor is counted too, as the client libraries count it.
        double count = 0;
        while (const dirent* entry = ::readdir(folder)) {
            // Leaves out the "." and ".." entries, which are not descriptors.
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(folder);
        out.openFds = count;
    }
    rlimit limit{};
    // An unlimited setting is not reported, since RLIM_INFINITY would look like a real, huge
    // number.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        out.maxFds = static_cast<double>(limit.rlim_cur);
    }
    return out;
}
