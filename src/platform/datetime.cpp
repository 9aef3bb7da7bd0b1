#include "platform/datetime.h"

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace morvalen::platform {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// Days since 1970-01-01 in the proleptic Gregorian calendar. A day or a month past
// the end runs on into the next ones, as a damaged DOS date can ask.
int64_t daynumber(int y, int m, int d) {
    using namespace std::chrono;
    const year_month month = year{y} / January + months{m - 1};
    return (sys_days{month / 1} + days{d - 1}).time_since_epoch().count();
}

std::chrono::year_month_day dateof(int64_t daynumber) {
    return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{daynumber}}};
}

const int64_t kEpoch18991230 = daynumber(1899, 12, 30);

// Splits a value into whole days and milliseconds, rounding to the millisecond as
// the classic decoder does (negative values count their fraction away from zero).
void splitvalue(TDateTime value, int64_t& days, int64_t& ms) {
    const int64_t total = std::llround(value * kMsPerDay);
    if (value >= 0) {
        days = total / kMsPerDay;
        ms = total % kMsPerDay;
    } else {
        days = -((-total) / kMsPerDay);
        ms = (-total) % kMsPerDay;
    }
}

// The C library guards its time-zone state with a lock the thread checker cannot
// see; this one, around every call that reads that state, makes the guard visible.
std::mutex timezonelock;

std::tm localparts(std::time_t t) {
    std::tm tm{};
    std::lock_guard lock(timezonelock);
    localtime_r(&t, &tm);
    return tm;
}

std::tm tmof(TDateTime value) {
    const DateTimeParts p = decodedatetime(value);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    tm.tm_isdst = -1;
    return tm;
}

std::string formattm(const char* fmt, const std::tm& tm) {
    char buf[128];
    std::unique_lock lock(timezonelock);  // a zone name reads the time-zone state
    const size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    lock.unlock();
    return std::string(buf, n);
}

}  // namespace

TDateTime encodedatetime(const DateTimeParts& p) {
    const int64_t days = daynumber(p.year, p.month, p.day) - kEpoch18991230;
    const double frac =
        ((p.hour * 3600.0 + p.minute * 60.0 + p.second) * 1000.0 + p.millisecond) / kMsPerDay;
    // Before the epoch the fraction still counts forward in time, away from zero.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

DateTimeParts decodedatetime(TDateTime value) {
    int64_t days = 0, ms = 0;
    splitvalue(value, days, ms);
    DateTimeParts p;
    const std::chrono::year_month_day date = dateof(days + kEpoch18991230);
    p.year = static_cast<int>(date.year());
    p.month = static_cast<int>(static_cast<unsigned>(date.month()));
    p.day = static_cast<int>(static_cast<unsigned>(date.day()));
    p.hour = static_cast<int>(ms / 3'600'000);
    p.minute = static_cast<int>(ms / 60'000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    return p;
}

TDateTime nowdatetime() {
    const auto now = std::chrono::system_clock::now();
    const auto since = now.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return datetimefromunix(static_cast<std::time_t>(secs.count()), static_cast<long>(ns.count()));
}

TDateTime datetimefromunix(std::time_t seconds, long nanoseconds) {
    const std::tm tm = localparts(seconds);
    DateTimeParts p;
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    p.second = tm.tm_sec;
    p.millisecond = static_cast<int>(nanoseconds / 1'000'000);
    return encodedatetime(p);
}

std::time_t unixfromdatetime(TDateTime value) {
    std::tm tm = tmof(value);
    std::lock_guard lock(timezonelock);
    return std::mktime(&tm);
}

TimeStamp datetimetotimestamp(TDateTime value) {
    int64_t days = 0, ms = 0;
    splitvalue(value, days, ms);
    TimeStamp ts;
    ts.time = static_cast<int32_t>(ms);
    ts.date = static_cast<int32_t>(days + kEpoch18991230 - daynumber(1, 1, 1) + 1);
    return ts;
}

// The C locale's own date format has a two-digit year; use a four-digit one there.
// "C.UTF-8" is the C locale with UTF-8 text: its dates are the C locale's.
static bool clocale() {
    const char* name = std::setlocale(LC_TIME, nullptr);
    if (name == nullptr) return true;
    for (const char* c : {"C", "POSIX", "C.UTF-8", "C.utf8"}) {
        if (std::strcmp(name, c) == 0) return true;
    }
    return false;
}

std::string shortdatetext(TDateTime value) {
    return formattm(clocale() ? "%d/%m/%Y" : "%x", tmof(value));
}

std::string longtimetext(TDateTime value) {
    return formattm(clocale() ? "%H:%M:%S" : "%X", tmof(value));
}

std::string datetimetext(TDateTime value) {
    const DateTimeParts p = decodedatetime(value);
    if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0) {
        return shortdatetext(value);
    }
    return shortdatetext(value) + " " + longtimetext(value);
}

}  // namespace morvalen::platform
