// The floor of a batch: the least a client can do for one. One libcurl easy handle for the whole
// run, the same form POST to the kind's endpoint as the window sends (mobile numbers), the
// stand-in's CA trusted as the program trusts it, each reply appended to the result file as one
// line, then a sleep to the reply's time plus the pause that ends as close to that time as a
// program can: the thread's timer slack at its minimum (1 ns) for a clock_nanosleep to shortly
// before the end, then a spin on the clock for the last stretch (--spin-us, 0 for none). Nothing
// else: no event loop, no window, no parsing. The batch benchmark runs it interleaved with the
// real window.
//
// Usage: bench_floor ORIGIN CA_FILE ITEM_FILE RESULT_FILE PAUSE_MS [--mobile M --password P]
//                    [--spin-us S] [--slack-ns N]
// Prints: floor items=N pause=P total_ms=T first_beyond_us=F last_beyond_us=L ratio=R
//         cpu_us_per_item=C peak_rss_mb=M lines=K answered=A
// Exit status: 0 when every item was answered with a success and written, 1 otherwise.
#include "bench/PerfWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

double cpuUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval &tv) { return double(tv.tv_sec) * 1e6 + double(tv.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

size_t appendTo(char *data, size_t size, size_t count, void *text)
{
    static_cast<std::string *>(text)->append(data, size * count);
    return size * count;
}

// The lines of the item file, without their line ends; blank lines skipped.
std::vector<std::string> readItems(const char *path)
{
    std::vector<std::string> items;
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return items;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        std::string item(line);
        while (!item.empty() && (item.back() == '\n' || item.back() == '\r'))
            item.pop_back();
        if (!item.empty())
            items.push_back(item);
    }
    std::fclose(file);
    return items;
}

// Mean time per item beyond the pause over the item intervals [from, to).
double beyondPauseUs(const std::vector<long long> &stamps, size_t from, size_t to, int pauseMs)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < stamps.size(); ++i, ++n)
        sum += double(stamps[i] - stamps[i - 1]) / 1e3 - pauseMs * 1e3;
    return n ? sum / double(n) : 0.0;
}

timespec plusNs(timespec t, long long ns)
{
    const long long total = (long long)t.tv_sec * 1000000000LL + t.tv_nsec + ns;
    t.tv_sec = time_t(total / 1000000000LL);
    t.tv_nsec = long(total % 1000000000LL);
    return t;
}

// Sleeps until `wake`: the kernel's sleep to `spinNs` before it, then the clock read until it has
// passed. A sleep's wake-up comes some tens of microseconds after its time on this machine however
// small the slack; the spin takes that off, at the cost of a core busy for the last stretch.
// Returns how late it ended, in ns.
long long sleepUntil(const timespec &wake, long long spinNs)
{
    const timespec early = plusNs(wake, -spinNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &early, nullptr) == EINTR) {
    }
    const long long end = (long long)wake.tv_sec * 1000000000LL + wake.tv_nsec;
    long long now = monotonicNs();
    while (now < end)
        now = monotonicNs();
    return now - end;
}

const char *option(int argc, char **argv, const char *name, const char *fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<const char *> pos;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0)
            ++i;
        else
            pos.push_back(argv[i]);
    }
    if (pos.size() != 5) {
        std::fprintf(stderr, "usage: bench_floor ORIGIN CA_FILE ITEM_FILE RESULT_FILE PAUSE_MS "
                             "[--mobile M --password P]\n");
        return 2;
    }
    const std::string origin = pos[0];
    const char *ca = pos[1];
    const std::vector<std::string> items = readItems(pos[2]);
    const char *resultPath = pos[3];
    const int pauseMs = std::atoi(pos[4]);
    const std::string mobile = option(argc, argv, "--mobile", "13700137000");
    const std::string password = option(argc, argv, "--password", "zelvar-bench");
    const long long spinNs = std::atoll(option(argc, argv, "--spin-us", "200")) * 1000;
    // The default slack (50 µs) lets every sleep end up to that much late; 1 ns is the least.
    const long slackNs = std::atol(option(argc, argv, "--slack-ns", "1"));
    if (prctl(PR_SET_TIMERSLACK, slackNs, 0, 0, 0) != 0)
        std::fprintf(stderr, "bench_floor: timer slack not set: %s\n", std::strerror(errno));
    if (items.empty()) {
        std::fprintf(stderr, "bench_floor: no items in %s\n", pos[2]);
        return 2;
    }
    const int result = open(resultPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (result < 0) {
        std::fprintf(stderr, "bench_floor: cannot open %s: %s\n", resultPath, std::strerror(errno));
        return 2;
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "CONTENT-TYPE: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // the session cookie of the sign-in
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zelvar/2.0");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, 4L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);

    const std::string signIn = "user=" + mobile + "&pass=" + password;
    const std::string signInUrl = origin + "/pcbatch/pclogin.php";
    curl_easy_setopt(curl, CURLOPT_URL, signInUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, signIn.c_str());
    if (curl_easy_perform(curl) != CURLE_OK || reply.rfind("LoginSuccess|", 0) != 0) {
        std::fprintf(stderr, "bench_floor: sign-in refused: %s\n", reply.c_str());
        return 1;
    }

    const std::string url = origin + "/pcbatch/query_mob.php";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    std::vector<std::string> bodies;
    bodies.reserve(items.size());
    for (const std::string &item : items)
        bodies.push_back("mob=" + item); // digits only: nothing to encode
    std::vector<long long> stamps;
    stamps.reserve(items.size());
    reply.reserve(4096);

    zelvar::bench::PerfWindow perf;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    perf.enable();
    const double cpuStart = cpuUs();
    const long long start = monotonicNs();
    bool failed = false;
    long long lateNs = 0; // the pauses' ends beyond their times
    for (const std::string &body : bodies) {
        reply.clear();
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        const CURLcode code = curl_easy_perform(curl);
        timespec answered{};
        clock_gettime(CLOCK_MONOTONIC, &answered);
        reply += "\r\n";
        if (code != CURLE_OK || write(result, reply.data(), reply.size()) != ssize_t(reply.size())) {
            failed = true;
            break;
        }
        stamps.push_back(monotonicNs());
        lateNs += sleepUntil(plusNs(answered, (long long)pauseMs * 1000000LL), spinNs);
    }
    const long long end = monotonicNs();
    const double cpu = cpuUs() - cpuStart;
    perf.disable();
    close(result);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    // Checked after the clock stopped: every line written must be an answered lookup.
    size_t lines = 0, answered = 0;
    if (FILE *file = std::fopen(resultPath, "rb")) {
        std::string line;
        for (int c; (c = std::fgetc(file)) != EOF;) {
            line.push_back(char(c));
            if (c == '\n') {
                ++lines;
                if (line.find("\"RESULT\":\"1\"") != std::string::npos)
                    ++answered;
                line.clear();
            }
        }
        std::fclose(file);
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const size_t n = stamps.size();
    const long switches = (usage.ru_nvcsw + usage.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw);
    const size_t span = std::min<size_t>(1000, n / 2);
    const double first = beyondPauseUs(stamps, 1, 1 + span, pauseMs);
    const double last = beyondPauseUs(stamps, n - span, n, pauseMs);
    std::printf("floor items=%zu pause=%d total_ms=%.1f first_beyond_us=%.1f last_beyond_us=%.1f "
                "ratio=%.3f cpu_us_per_item=%.1f peak_rss_mb=%.1f lines=%zu answered=%zu "
                "pause_late_us=%.1f switches_per_item=%.2f\n",
                items.size(), pauseMs, double(end - start) / 1e6, first, last, first > 0 ? last / first : 0.0,
                n ? cpu / double(n) : 0.0, double(usage.ru_maxrss) / 1024.0, lines, answered,
                n ? double(lateNs) / 1e3 / double(n) : 0.0, n ? double(switches) / double(n) : 0.0);
    const bool ok = !failed && n == items.size() && answered == items.size();
    if (!ok)
        std::fprintf(stderr, "bench_floor: %zu of %zu items written, %zu answered\n", n, items.size(),
                     answered);
    return ok ? 0 : 1;
}
