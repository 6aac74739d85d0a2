// The content tests of a search run on worker threads, ahead of the walk that takes their
// results in order. Each test reads one file through its own opened data reader; only readers
// that read concurrently (RecordDataReader::ReadsConcurrently) are handed over, every other one
// is read on the walk's thread as before.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "reader/data_reader.h"
#include "search/content.h"

// Whether the data of an opened reader holds any pattern of `matcher`: its bytes in file order
// through a ContentWindow, up to the first find, a failed read, or (when given) `stop` set.
bool SearchOpenedData(recovery::RecordDataReader& reader, const ContentMatcher& matcher,
                      const std::atomic<bool>* stop = nullptr);

// The threads a search runs its content tests on, besides the walk's own: SetSearchThreads(n)
// with n > 1 asks for n, 1 for none (every test on the walk's thread), 0 (the default) for as
// many as the processor has, at most kMaxSearchThreads.
constexpr unsigned kMaxSearchThreads = 8;
void SetSearchThreads(unsigned n);
unsigned SearchThreads();

class ContentJobs {
public:
    // Up to `workers` threads, started with the first job.
    ContentJobs(const ContentMatcher& matcher, unsigned workers);
    ~ContentJobs();
    ContentJobs(const ContentJobs&) = delete;
    ContentJobs& operator=(const ContentJobs&) = delete;

    // Queues the test of `reader` (opened, reading concurrently); the ticket names it to Take.
    size_t Start(std::unique_ptr<recovery::RecordDataReader> reader);
    // The result of the oldest job not taken yet (`ticket`): run here when no worker has begun
    // it, else waited for.
    bool Take(size_t ticket);
    // Jobs not taken yet are given up: running ones stop at their next piece of data.
    void Stop();

private:
    struct Job {
        std::unique_ptr<recovery::RecordDataReader> reader;
        bool done = false;
        bool found = false;
    };
    void Work();
    void StartWorkers();

    const ContentMatcher& matcher_;
    const unsigned wanted_;
    std::mutex mutex_;
    std::condition_variable queued_;   // a job to run, or stop
    std::condition_variable ended_;    // a job is done
    std::deque<std::unique_ptr<Job>> jobs_;   // started and not taken, oldest first
    size_t firstTicket_ = 0;                  // the ticket of jobs_.front()
    size_t nextToRun_ = 0;                    // the ticket of the next job no one has begun
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};
