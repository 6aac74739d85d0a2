#include "search/content_jobs.h"

#include <algorithm>
#include <system_error>

#include "platform/read_cache.h"

namespace {
std::atomic<unsigned> threadsAsked{0};
}  // namespace

bool SearchOpenedData(recovery::RecordDataReader& reader, const ContentMatcher& matcher,
                      const std::atomic<bool>* stop) {
    ContentWindow window(matcher);
    // The reader hands over each unit's bytes that belong to the file, the last unit cut at the
    // file's size; the window stops the walk at the first occurrence.
    reader.ReadAll([&](const uint8_t* data, size_t length) {
        return !window.Add(data, length) && !(stop && stop->load(std::memory_order_relaxed));
    });
    return window.found();
}

void SetSearchThreads(unsigned n) { threadsAsked.store(n); }

unsigned SearchThreads() {
    if (const unsigned n = threadsAsked.load()) return n;
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxSearchThreads);
}

ContentJobs::ContentJobs(const ContentMatcher& matcher, unsigned workers) : matcher_(matcher), wanted_(workers) {}

ContentJobs::~ContentJobs() {
    Stop();
    for (std::thread& t : workers_) t.join();
}

void ContentJobs::StartWorkers() {
    // A thread that cannot be had leaves its share to the others and to Found.
    try {
        while (workers_.size() < wanted_) workers_.emplace_back(&ContentJobs::Work, this);
    } catch (const std::system_error&) {
    }
}

ContentJobs::Place ContentJobs::Add(std::unique_ptr<recovery::RecordDataReader> reader) {
    if (!gathering_) {
        gathering_ = std::make_unique<Job>();
        gatheredBytes_ = 0;
    }
    const uint64_t bytes = reader->dataSize();
    gathering_->readers.push_back(std::move(reader));
    // Batches are numbered in the order they are begun; the one gathered is begun next.
    const Place place{firstTicket_ + jobs_.size(), gathering_->readers.size() - 1};
    gatheredBytes_ += std::min(bytes, kBatchBytes);
    if (gatheredBytes_ >= kBatchBytes || gathering_->readers.size() >= kBatchReaders) Flush();
    return place;
}

void ContentJobs::Flush() {
    if (!gathering_ || gathering_->readers.empty()) return;
    if (workers_.empty()) StartWorkers();
    gathering_->found.assign(gathering_->readers.size(), 0);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(gathering_));
    }
    queued_.notify_one();
}

void ContentJobs::Run(Job& job) {
    for (size_t i = 0; i < job.readers.size() && !stop_.load(std::memory_order_relaxed); ++i) {
        job.found[i] = SearchOpenedData(*job.readers[i], matcher_, &stop_);
        job.readers[i].reset();   // its buffer goes as soon as it is read
    }
}

bool ContentJobs::Found(Place place) {
    if (place.batch != takenTicket_) {
        if (gathering_ && place.batch == firstTicket_ + jobs_.size()) Flush();
        std::unique_lock<std::mutex> lock(mutex_);
        if (jobs_.empty() || place.batch != firstTicket_) return false;
        Job& job = *jobs_.front();
        if (nextToRun_ == firstTicket_) {
            // No worker has begun it: the walk's thread runs it rather than wait.
            ++nextToRun_;
            lock.unlock();
            Run(job);
            lock.lock();
            job.done = true;
        }
        ended_.wait(lock, [&] { return job.done; });
        taken_ = std::move(job.found);
        takenTicket_ = firstTicket_;
        std::unique_ptr<Job> gone = std::move(jobs_.front());
        jobs_.pop_front();
        ++firstTicket_;
        lock.unlock();
    }
    return place.index < taken_.size() && taken_[place.index] != 0;
}

void ContentJobs::Stop() {
    stop_.store(true);
    { const std::lock_guard<std::mutex> lock(mutex_); }
    queued_.notify_all();
}

void ContentJobs::Work() {
    // Each worker reads its own files once: the device's cache stays the walk's.
    plat::ReadStraightOnThisThread(true);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stop_.load() || nextToRun_ < firstTicket_ + jobs_.size(); });
        if (stop_.load()) return;
        Job& job = *jobs_[nextToRun_ - firstTicket_];
        ++nextToRun_;
        lock.unlock();
        Run(job);
        lock.lock();
        job.done = true;
        ended_.notify_all();
    }
}
