// The reader's run: the archive opened, then every entry extracted or tested in
// order, on one thread or with jobs preparing entries ahead of the one finished.
#include "engine/xipper_reader.h"

#include <algorithm>
#include <cctype>

#include "engine/parallel_deflate.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace morvalen::engine {
namespace {

// Entries made ready ahead of the one being finished, per job.
constexpr size_t kExtractAheadPerJob = 8;
// Below these, in all or on average per entry, the files are written by one thread.
constexpr int64_t kParallelBytes = 8 << 20;
constexpr int64_t kParallelFileBytes = 8 << 10;

}  // namespace

bool isinvalidname(const std::string& name) {
    return name.empty() || name.find('\0') != std::string::npos;
}

bool isoutsidename(const std::string& name) {
    // A NUL would cut the path short where the system reads it.
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return true;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
        return true;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

TUnXipper::TUnXipper(EngineHost& host, bool flat) : host_(host), flat_(flat) {}

TUnXipper::~TUnXipper() = default;

void TUnXipper::setfilename(const std::string& name) {
    if (unzipping_) raisezip(msg::serrfilechange);
    filename_ = name;
}

void TUnXipper::setoutputpath(const std::string& path) {
    if (unzipping_) raisezip(msg::serrfilechange);
    outputpath_ = platform::withslash(path);
}

void TUnXipper::raisecorrupt() const {
    raisezip(msg::serrcorruptzip, {filename_});
}

void TUnXipper::openzipinput() {
    if (archive_) return;
    archive_ = std::make_unique<TFileStream>(host_, filename_, fmOpenRead | fmShareDenyWrite);
    const int64_t size = archive_->size();
    parts_ = TArchiveParts::openseries(filename_, archive_->handle(), size);
    if (!parts_) parts_ = std::make_unique<TArchiveParts>(archive_->handle(), size);
    input_ = std::make_unique<TPartStream>(*parts_);
    archivesize_ = parts_->size();
}

void TUnXipper::closezipinput() {
    std::vector<uint8_t>().swap(headerwindow_);
    input_.reset();
    parts_.reset();
    archive_.reset();
}

unsigned TUnXipper::jobsthatpay(unsigned most) const {
    // A second thread pays for itself only on enough data, and in files large enough
    // that writing them outweighs handing them over: many small files are written
    // faster, for less processor time, by one.
    int64_t bytes = 0;
    for (size_t i = 0; i < entries_.count(); ++i) bytes = addsaturated(bytes, entries_.size(i));
    const auto count = static_cast<int64_t>(std::max<size_t>(entries_.count(), 1));
    if (entries_.count() < 2 || bytes < kParallelBytes || bytes / count < kParallelFileBytes)
        return 1;
    return most;
}

void TUnXipper::unzipallfiles() {
    Terminated = false;
    unzipping_ = true;
    struct Finally {
        TUnXipper& u;
        ~Finally() {
            std::vector<LocalRecord>().swap(u.localrecords_);
            u.closezipinput();
            u.applyfolderattributes();
            u.unzipping_ = false;
        }
    } finally{*this};
    stopped_ = false;
    extractedfiles_ = 0;
    extractedbytes_ = 0;
    renamedfiles_ = 0;
    failedentries_.clear();
    pendingfolders_.clear();
    openzipinput();
    readcentraldir();
    // Nothing is written for an archive whose entries share their bytes.
    checkentryranges();
    for (const std::string& what : mended_) host_.log(LogChannel::user, "archive mended : " + what);
    if (inconsistentcount()) {
        reportfailure("inconsistent archive : the end record counts " +
                      std::to_string(declaredcount_) + " entries, the central directory holds " +
                      std::to_string(entries_.count()));
    }
    if (!TestOnly) {
        if (const int err = outfolder_.open(outputpath_); err != 0) {
            raisezip(msg::serroutputfolder, {outputpath_, platform::errortext(err)});
        }
        // Refused whole rather than ending in a full volume halfway.
        checkfreespace();
    }
    const size_t count = entries_.count();
    host_.filecount(static_cast<int32_t>(count));

    // Files are written on the job pool while the entries after them are made ready
    // (local header read, file created, in entry order); each entry's outcomes are
    // told when its turn comes, so that logs and progress read as for one thread.
    const unsigned jobs = Jobs ? Jobs : jobsthatpay(defaultjobs());
    pool_ = std::make_unique<TJobPool>(jobs, TJobPool::Caller::works);
    cancelled_ = false;
    const size_t ahead = jobs > 1 ? kExtractAheadPerJob * jobs : 1;
    std::deque<Prepared> slots;  // entries made ready from index i on
    size_t prepared = 0;
    struct EndJobs {
        TUnXipper& u;
        std::deque<Prepared>& slots;
        ~EndJobs() {
            u.cancelled_ = true;
            for (Prepared& slot : slots) u.discard(slot);
            u.pool_->finish();
            u.HelperTimes = u.pool_->times();
            u.pool_.reset();
        }
    } endjobs{*this, slots};

    for (size_t i = 0; i < count && !Terminated;) {
        host_.progress(SubPhase::startentry);
        host_.currentfile(static_cast<int32_t>(i));
        if (host_.wants(LogChannel::progress)) {
            host_.log(LogChannel::progress,
                      "13**pulsing start entry for file : " + std::to_string(i));
        }
        const bool stopbefore = host_.stoprequested();
        // A link is made only in its turn: nothing after it is made ready before it,
        // so that taken names are numbered as in entry order.
        while (prepared < count && prepared < i + ahead) {
            slots.emplace_back();
            slots.back().entry = entries_[prepared];
            if (prepared != i && slots.back().entry.islink()) {
                slots.pop_back();
                break;
            }
            prepare(prepared, slots.back(), prepared > i);
            ++prepared;
        }
        const TFullZipFileEntry& entry = slots.front().entry;
        try {
            finish(slots.front(), stopbefore);
        } catch (const std::exception& e) {
            host_.log(LogChannel::error,
                      std::string("error in unzipallfiles (line 3132) : ") + e.what());
            reportfailure("unable to extract : " + printablename(entry.ArchiveFileName()) + " ; " +
                          e.what());
            failedentries_.push_back({std::string(entry.ArchiveFileName()), e.what()});
        }
        slots.pop_front();
        host_.progress(SubPhase::endentry);
        if (host_.wants(LogChannel::progress)) {
            host_.log(LogChannel::progress,
                      "14**pulsing end entry for file : " + std::to_string(i));
        }
        ++i;
        if (host_.stoprequested()) {
            host_.log(LogChannel::debug, "break in unzipallfiles line 3159");
            break;
        }
    }
}

void TUnXipper::tell(std::function<void()> call) {
    if (told_) {
        told_->push_back(std::move(call));
    } else {
        call();
    }
}

void TUnXipper::prepare(size_t index, Prepared& slot, bool ahead) {
    if (!selected(slot.entry)) return;
    preparing_ = &slot;
    preparingindex_ = index;
    told_ = ahead ? &slot.told : nullptr;
    try {
        unziponefile(slot.entry);
    } catch (...) {
        slot.error = std::current_exception();
    }
    preparing_ = nullptr;
    preparingindex_ = SIZE_MAX;
    told_ = nullptr;
}

void TUnXipper::finish(Prepared& slot, bool stopbefore) {
    for (auto& call : slot.told) call();
    slot.told.clear();
    if (slot.error) std::rethrow_exception(slot.error);
    if (!slot.job) return;
    if (slot.done.valid()) {
        // Later files are written here rather than waited beside.
        while (slot.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               pool_->runqueued()) {
        }
        slot.done.wait();
    }
    OutputJob& job = *slot.job;
    // Written ahead, before a stop that came before its turn: one thread would have
    // cut it (stored data excepted, copied whole), so it goes.
    if (stopbefore && !job.cut && !job.writefailed && job.local.method != kMethodStored) {
        if (job.ondisk) ::unlinkat(job.created.parent->get(), job.created.leaf.c_str(), 0);
        job.ondisk = false;
        job.cut = true;
        job.error = nullptr;
    }
    reportoutput(job);
}

void TUnXipper::discard(Prepared& slot) {
    if (!slot.job) return;
    if (slot.done.valid()) slot.done.wait();
    OutputJob& job = *slot.job;
    if (job.ondisk) ::unlinkat(job.created.parent->get(), job.created.leaf.c_str(), 0);
    job.ondisk = false;
}

}  // namespace morvalen::engine
