#include "search/content_jobs.h"

#include <algorithm>
#include <system_error>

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
    // A thread that cannot be had leaves its share to the others and to Take.
    try {
        while (workers_.size() < wanted_) workers_.emplace_back(&ContentJobs::Work, this);
    } catch (const std::system_error&) {
    }
}

size_t ContentJobs::Start(std::unique_ptr<recovery::RecordDataReader> reader) {
    if (workers_.empty()) StartWorkers();
    auto job = std::make_unique<Job>();
    job->reader = std::move(reader);
    size_t ticket;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ticket = firstTicket_ + jobs_.size();
        jobs_.push_back(std::move(job));
    }
    queued_.notify_one();
    return ticket;
}

bool ContentJobs::Take(size_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (jobs_.empty() || ticket != firstTicket_) return false;
    Job& job = *jobs_.front();
    if (nextToRun_ == ticket) {
        // No worker has begun it: the walk's thread runs it rather than wait.
        ++nextToRun_;
        lock.unlock();
        job.found = SearchOpenedData(*job.reader, matcher_, &stop_);
        lock.lock();
        job.done = true;
    }
    ended_.wait(lock, [&] { return job.done; });
    const bool found = job.found;
    // The reader goes here, on the walk's thread, as it came.
    std::unique_ptr<Job> taken = std::move(jobs_.front());
    jobs_.pop_front();
    ++firstTicket_;
    lock.unlock();
    return found;
}

void ContentJobs::Stop() {
    stop_.store(true);
    { const std::lock_guard<std::mutex> lock(mutex_); }
    queued_.notify_all();
}

void ContentJobs::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stop_.load() || nextToRun_ < firstTicket_ + jobs_.size(); });
        if (stop_.load()) return;
        Job& job = *jobs_[nextToRun_ - firstTicket_];
        ++nextToRun_;
        lock.unlock();
        const bool found = SearchOpenedData(*job.reader, matcher_, &stop_);
        lock.lock();
        job.found = found;
        job.done = true;
        ended_.notify_all();
    }
}
